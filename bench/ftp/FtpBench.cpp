// FTP transfers over loopback against one running server, ours beside curl
// doing the same work, in one run (bench/ftp/compare.sh prepares the server
// and the files and prints the ratios).
//
// Environment: TEVRAK_FTP_PORT (server on 127.0.0.1, user online), TEVRAK_BENCH_DIR
// holding local/big.bin (uploaded), local/small/f000..f199 (50 KiB each) and
// server/ (the server's root, where Claim/Bench/big.bin is downloaded from).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <vector>

#include "ftp/FtpLink.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr int SmallFiles = 200;

std::string env(const char* name)
{
    const char* value = std::getenv(name);
    if (!value || !*value)
        throw std::runtime_error(std::string(name) + " is not set (run bench/ftp/compare.sh)");
    return value;
}

int port()
{
    return std::stoi(env("TEVRAK_FTP_PORT"));
}
fs::path benchDir()
{
    return env("TEVRAK_BENCH_DIR");
}
fs::path bigFile()
{
    return benchDir() / "local" / "big.bin";
}
fs::path serverFolder()
{
    return benchDir() / "server" / "Claim" / "Bench";
}

std::string smallName(int i)
{
    char name[8];
    std::snprintf(name, sizeof name, "f%03d", i);
    return name;
}

double peakResidentMegabytes()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stod(line.substr(6)) / 1024.0;
    return 0;
}

void runCurl(const std::vector<std::string>& arguments, const fs::path& folder = {})
{
    std::vector<std::string> all = {"curl", "-s", "-S", "--disable-eprt", "-P", "127.0.0.1"};
    all.insert(all.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& a : all)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!folder.empty())
        posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    pid_t pid;
    if (posix_spawnp(&pid, "curl", &actions, nullptr, argv.data(), environ) != 0)
        throw std::runtime_error("cannot start curl");
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error("curl failed");
}

std::string url(const std::string& path)
{
    return "ftp://online:tuvorplex@127.0.0.1:" + std::to_string(port()) + "/" + path;
}

void openLink(tevrak::TFtpLink& link, const std::string& folder)
{
    link.Host = "127.0.0.1";
    link.Port = port();
    link.Username = "online";
    link.Password = "tuvorplex";
    link.ReadTimeout = 60000;
    link.OpenControl(true);
    link.ChangeDirectory(folder);
}

void removeQuietly(const fs::path& path)
{
    std::error_code ignored;
    fs::remove_all(path, ignored);
}

void reportMemory(benchmark::State& state)
{
    state.counters["peak_rss_MB"] = peakResidentMegabytes();
}

// Upload of the big file with APPE on a fresh control connection (login included).
void Upload_Tevrak(benchmark::State& state)
{
    const auto size = fs::file_size(bigFile());
    for (auto _ : state) {
        state.PauseTiming();
        removeQuietly(serverFolder() / "up-tevrak.bin");
        state.ResumeTiming();
        tevrak::TFtpLink link;
        openLink(link, "Claim/Bench");
        link.StoreFile(bigFile().string(), "up-tevrak.bin", true);
        link.CloseControl();
    }
    if (fs::file_size(serverFolder() / "up-tevrak.bin") != size)
        state.SkipWithError("uploaded file has the wrong size");
    removeQuietly(serverFolder() / "up-tevrak.bin");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
    reportMemory(state);
}

void Upload_Curl(benchmark::State& state)
{
    const auto size = fs::file_size(bigFile());
    for (auto _ : state) {
        state.PauseTiming();
        removeQuietly(serverFolder() / "up-curl.bin");
        state.ResumeTiming();
        runCurl({"--append", "-T", bigFile().string(), url("Claim/Bench/up-curl.bin")});
    }
    if (fs::file_size(serverFolder() / "up-curl.bin") != size)
        state.SkipWithError("uploaded file has the wrong size");
    removeQuietly(serverFolder() / "up-curl.bin");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}

// Download of the big file with RETR into a local file.
void Download_Tevrak(benchmark::State& state)
{
    const auto size = fs::file_size(serverFolder() / "big.bin");
    const fs::path target = benchDir() / "local" / "down-tevrak.bin";
    for (auto _ : state) {
        tevrak::TFtpLink link;
        openLink(link, "Claim/Bench");
        link.RetrieveFile("big.bin", target.string(), true, false);
        link.CloseControl();
    }
    if (fs::file_size(target) != size)
        state.SkipWithError("downloaded file has the wrong size");
    removeQuietly(target);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
    reportMemory(state);
}

void Download_Curl(benchmark::State& state)
{
    const auto size = fs::file_size(serverFolder() / "big.bin");
    const fs::path target = benchDir() / "local" / "down-curl.bin";
    for (auto _ : state)
        runCurl({"-o", target.string(), url("Claim/Bench/big.bin")});
    if (fs::file_size(target) != size)
        state.SkipWithError("downloaded file has the wrong size");
    removeQuietly(target);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}

// 200 files of 50 KiB appended on one control connection.
void Append200_Tevrak(benchmark::State& state)
{
    const fs::path small = benchDir() / "local" / "small";
    for (auto _ : state) {
        state.PauseTiming();
        removeQuietly(serverFolder() / "small-tevrak");
        state.ResumeTiming();
        tevrak::TFtpLink link;
        openLink(link, "Claim/Bench/small-tevrak");
        for (int i = 0; i < SmallFiles; ++i)
            link.StoreFile((small / smallName(i)).string(), smallName(i), true);
        link.CloseControl();
    }
    state.counters["files"] = benchmark::Counter(static_cast<double>(state.iterations() * SmallFiles),
                                                 benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    reportMemory(state);
}

void Append200_Curl(benchmark::State& state)
{
    const fs::path small = benchDir() / "local" / "small";
    std::string glob = "{";
    for (int i = 0; i < SmallFiles; ++i)
        glob += (i ? "," : "") + smallName(i);
    glob += "}";
    for (auto _ : state) {
        state.PauseTiming();
        removeQuietly(serverFolder() / "small-curl");
        fs::create_directories(serverFolder() / "small-curl");
        state.ResumeTiming();
        runCurl({"--append", "-T", glob, url("Claim/Bench/small-curl/")}, small);
    }
    state.counters["files"] = benchmark::Counter(static_cast<double>(state.iterations() * SmallFiles),
                                                 benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

BENCHMARK(Upload_Tevrak)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(Upload_Curl)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(Download_Tevrak)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(Download_Curl)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(Append200_Tevrak)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(Append200_Curl)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

} // namespace

BENCHMARK_MAIN();
