// The whole Transfer job against the stand-in server, beside curl uploading the
// same photographs (one invocation, active mode) to the same server, in one run
// (bench/transfer/compare.sh starts the server and prints the ratio).
//
// Environment: TEVRAK_FTP_PORT (server on 127.0.0.1), TEVRAK_BENCH_DIR holding
// photos/ (the photographs) and server/ (the server's root). The job runs with
// a private drive C: below TEVRAK_BENCH_DIR/C.
#include <benchmark/benchmark.h>

#include "exchange/forms/CopyfU.h"
#include "platform/core/ProgramValues.h"
#include "transfer/forms/TransferForms.h"
#include "platform/widgets/Dialogs.h"
#include "platform/core/DriveC.h"
#include "records/tables/ClaimDatabase.h"
#include "records/tables/EmptyTables.h"
#include "startup/RegisterF2U.h"
#include "transfer/forms/TransferRun.h"
#include "transfer/forms/ZipfU.h"

#include <QApplication>
#include <QWidget>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace tevrak;

std::string env(const char* name)
{
    const char* value = std::getenv(name);
    if (!value || !*value)
        throw std::runtime_error(std::string(name) + " is not set (run bench/transfer/compare.sh)");
    return value;
}

fs::path benchDir()
{
    return env("TEVRAK_BENCH_DIR");
}
fs::path photos()
{
    return benchDir() / "photos";
}
fs::path serverFolder()
{
    return benchDir() / "server" / "Claim" / "Bench";
}

std::vector<fs::path> photoFiles()
{
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(photos()))
        files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

void emptyServerFolder()
{
    std::error_code ignored;
    fs::remove_all(serverFolder(), ignored);
    fs::create_directories(serverFolder());
}

std::uintmax_t serverBytes()
{
    std::uintmax_t total = 0;
    for (const auto& entry : fs::directory_iterator(serverFolder()))
        if (entry.is_regular_file())
            total += entry.file_size();
    return total;
}

// A system call that bench/transfer/trace.sh finds in strace's output: where
// the timed job starts and ends (a look-up of a name that does not exist).
void markForTrace(const char* what)
{
    ::access((std::string("/nonexistent/tevrak-bench-") + what).c_str(), F_OK);
}

// Answers the final message box without a person.
class SilentDialogs final : public platform::Dialogs {
public:
    void showMessage(const platform::Message& message) override { last = message.text; }
    int showModal(QWidget&) override { return 0; }
    void openDocument(const QString&, const QString&) override {}
    QString last;
};

void TransferJob_Tevrak(benchmark::State& state)
{
    const fs::path outbox = platform::localPath(platform::paths::outbox).toStdString();
    records::ClaimDatabase database;
    database.openForStartUp();
    ProgramValues values;
    values.GarageName = QStringLiteral("Bench");
    TCopyf copyf;
    TZipf zipf;
    TRegisterF2 branchForm;
    transfer::TransferForms forms;
    forms.Copyf = &copyf;
    forms.Zipf = &zipf;
    forms.RegisterF2 = &branchForm;
    QWidget mainWindow;
    SilentDialogs dialogs;
    platform::setDialogs(&dialogs);
    const auto files = photoFiles();
    std::uintmax_t expected = 0;
    for (const auto& file : files)
        expected += fs::file_size(file);
    int seq = database.ExpenseT.recordCount(); // rows of earlier rounds are 1..n

    for (auto _ : state) {
        // Outside the timing: a fresh server folder, the photographs in the outbox, two new rows.
        emptyServerFolder();
        for (const auto& file : files)
            fs::create_hard_link(file, outbox / file.filename());
        ++seq;
        database.TevrakT.append();
        database.TevrakT.setText("Claimno", "12345678");
        database.TevrakT.setInteger("Seq", seq);
        database.TevrakT.setBoolean("Send", false);
        database.TevrakT.post();
        database.ExpenseT.append();
        database.ExpenseT.setText("Claimno", "12345678");
        database.ExpenseT.setInteger("Seq", seq);
        database.ExpenseT.setBoolean("Send", false);
        database.ExpenseT.post();

        const auto start = std::chrono::steady_clock::now();
        markForTrace("job-start");
        transfer::TransferRun job(database, values, forms, &mainWindow);
        job.run();
        markForTrace("job-end");
        const auto end = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
        if (dialogs.last != QStringLiteral("Transfer Complete"))
            state.SkipWithError(("transfer failed: " + job.exchangeFailure().toStdString()).c_str());
    }
    platform::setDialogs(nullptr);
    // 100 photographs and the four export files.
    if (serverBytes() < expected)
        state.SkipWithError("the server did not receive every photograph");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * expected));
}

void Upload100_Curl(benchmark::State& state)
{
    const auto files = photoFiles();
    std::uintmax_t expected = 0;
    std::string list = "{";
    for (const auto& file : files) {
        expected += fs::file_size(file);
        list += (list.size() > 1 ? "," : "") + file.string();
    }
    list += "}";
    const std::string url = "ftp://online:tuvorplex@127.0.0.1:" + env("TEVRAK_FTP_PORT") + "/Claim/Bench/";
    std::vector<std::string> all = {"curl", "-s", "-S", "--disable-eprt", "-P", "127.0.0.1", "--append",
                                    "-T",   list, url};
    std::vector<char*> argv;
    for (auto& a : all)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    for (auto _ : state) {
        emptyServerFolder();
        const auto start = std::chrono::steady_clock::now();
        pid_t pid;
        if (posix_spawnp(&pid, "curl", nullptr, nullptr, argv.data(), environ) != 0)
            throw std::runtime_error("cannot start curl");
        int status = 0;
        waitpid(pid, &status, 0);
        const auto end = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
            state.SkipWithError("curl failed");
    }
    if (serverBytes() != expected)
        state.SkipWithError("the server did not receive every photograph");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * expected));
}

BENCHMARK(TransferJob_Tevrak)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(Upload100_Curl)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char** argv)
{
    const fs::path base = benchDir();
    ::setenv("TEVRAK_ROOT", (base / "C").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (base / "data").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (base / "config").c_str(), 1);
    ::setenv("TEVRAK_FTP_HOST", "127.0.0.1", 1);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    fs::create_directories(platform::localPath(platform::paths::outbox).toStdString());
    records::createEmptyTables(platform::localPath(platform::paths::database));
    // The branch file (plain ASCII branch for the bench); its folder is empty, so the download half is quick.
    {
        const fs::path branchFile = platform::localPath(platform::paths::branchFile).toStdString();
        fs::create_directories(branchFile.parent_path());
        std::FILE* f = std::fopen(branchFile.c_str(), "wb");
        std::fputs("BenchBranch", f);
        std::fclose(f);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
