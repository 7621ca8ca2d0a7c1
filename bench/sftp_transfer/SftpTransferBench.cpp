// Throughput of the engine's SFTP downloads and uploads of one large file (1 GiB; VK_BENCH_MIB sets
// the size in MiB) through sshd on loopback, with the helper program relaying through the engine,
// next to OpenSSH's sftp client and curl against the same server in the same run. Prints the ratio
// of the engine to each of them after the benchmark table.
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "bench/TransferBench.h"
#include "platform/core/TextUtil.h"
#include "tests/integration/support/PeerSupport.h"
#include "tests/integration/support/SftpEngineHarness.h"
#include "tests/integration/support/SshdServer.h"

namespace {

using vktest::SftpEngineHarness;
using vktest::SshdServer;

// The file, the server and the paths shared by the three clients. `dir` is declared before `sshd`,
// so it is destroyed after it and the folder outlasts the server. `ok` stays false when sshd did
// not start.
struct Setup {
    vktest::TempDir dir{"vk_bench_sftp"};
    std::string source;
    std::string askpass;
    std::int64_t size = 0;
    SshdServer sshd;
    bool ok = false;
    Setup() {
        size = vkbench::FileBytes();
        source = dir.Path() + "/big.bin";
        vkbench::WriteRandomFile(source, size);
        // OpenSSH's client reads the password from an askpass program.
        askpass = dir.Path() + "/askpass.sh";
        // The password stands between single quotes in the script, so it must not contain one
        // itself. The script needs its execute bit because ssh runs it as a program.
        vktest::WriteFile(askpass, std::string("#!/bin/sh\necho '") + SshdServer::kPassword + "'\n");
        chmod(askpass.c_str(), 0700);
        ok = sshd.Start();
        chmod(source.c_str(), 0644);
        // The link offers the file for download without a second copy of its data. It needs both
        // folders on one file system, and the mode set above holds for both names because they
        // share one inode.
        std::filesystem::create_hard_link(source, sshd.Home() + "/big.bin");
    }
    std::string Target() const { return dir.Path() + "/down.bin"; }
    std::string Uploaded() const { return sshd.Home() + "/up.bin"; }
    // Removing a file that does not exist is no error here, so this also works before the first
    // transfer and after a failed one.
    void Clean() const {
        std::filesystem::remove(Target());
        std::filesystem::remove(Uploaded());
    }
};

Setup& Data() {
    static Setup s;
    return s;
}

// Times `run`, which returns whether its transfer succeeded. The clean-up before it is untimed and
// makes each transfer create its file anew. The measured time counts because the benchmarks are
// registered with UseManualTime.
template <class F>
void Timed(benchmark::State& state, F run) {
    for (auto _ : state) {
        Data().Clean();
        const auto start = std::chrono::steady_clock::now();
        if (!run()) {
            state.SkipWithError("transfer failed");
            // SkipWithError does not leave the loop by itself.
            break;
        }
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    Data().Clean();
    state.SetBytesProcessed(state.iterations() * Data().size);
}

void Engine(benchmark::State& state, bool download) {
    if (!Data().ok) {
        state.SkipWithError("sshd did not start");
        return;
    }
    SftpEngineHarness engine;
    const ServerRecord server =
        SftpEngineHarness::Server(Data().sshd.Port(), SshdServer::kUser, SshdServer::kPassword);
    // The session is opened before Timed, so the engine's figure covers the transfer without the
    // logon.
    if (engine.Connect(server) != FTE_OK) {
        state.SkipWithError("logon failed");
        return;
    }
    Timed(state, [&] {
        TransferFileRecord t;
        t.download = download;
        t.localFile = Utf8ToWide(download ? Data().Target() : Data().source);
        t.remotePath = CServerPath(Utf8ToWide(Data().sshd.Home()), SERVER_FTP | SERVER_SFTP);
        t.remoteFile = download ? L"big.bin" : L"up.bin";
        t.size = Data().size;
        t.server = server;
        // WaitDone is reached only when the command was accepted; otherwise the run counts as
        // failed at once.
        return engine.Api().FileTransfer(t) == FTE_ACCEPTED && engine.WaitDone(1200000) == FTE_OK;
    });
}

void OpenSsh(benchmark::State& state, bool download) {
    const std::string home = Data().sshd.Home();
    Timed(state, [&] {
        const std::string batch = Data().dir.Path() + "/batch.txt";
        // The commands go in through standard input instead of `-b`, since sftp's batch mode rules
        // out asking for a password.
        vktest::WriteFile(batch, download ? "get " + home + "/big.bin " + Data().Target() + "\n"
                                          : "put " + Data().source + " " + home + "/up.bin\n");
        // SSH_ASKPASS_REQUIRE=force makes ssh call the script even without a display, and setsid
        // detaches it from the terminal. Public keys are turned off so that the password is used,
        // and the null known-hosts file keeps the server's key from being recorded.
        const std::string cmd = "SSH_ASKPASS=" + Data().askpass +
                                " SSH_ASKPASS_REQUIRE=force setsid sftp -q -o StrictHostKeyChecking=no"
                                " -o UserKnownHostsFile=/dev/null -o PubkeyAuthentication=no -P " +
                                std::to_string(Data().sshd.Port()) + " " + SshdServer::kUser +
                                "@127.0.0.1 < " + batch + " > /dev/null 2>&1";
        // Fed this way, sftp can exit with 0 although a command failed, so the size of the
        // resulting file is compared too.
        return vktest::RunCommand(cmd) &&
               std::filesystem::file_size(download ? Data().Target() : Data().Uploaded()) ==
                   static_cast<std::uintmax_t>(Data().size);
    });
}

void Curl(benchmark::State& state, bool download) {
    const std::string base = "sftp://127.0.0.1:" + std::to_string(Data().sshd.Port()) + Data().sshd.Home();
    Timed(state, [&] {
        const std::string cmd = std::string("curl -s -S -k --user ") + SshdServer::kUser + ":" +
                                SshdServer::kPassword +
                                (download ? " -o " + Data().Target() + " " + base + "/big.bin"
                                          : " -T " + Data().source + " " + base + "/up.bin");
        return vktest::RunCommand(cmd);
    });
}

}  // namespace

int main(int argc, char** argv) {
    for (bool download : {true, false}) {
        const std::string dir = download ? "/Download" : "/Upload";
        // The name, here "Engine/Download", is what the summary at the end asks the reporter for,
        // so both places must change together. One iteration means one whole transfer per
        // benchmark.
        benchmark::RegisterBenchmark(("Engine" + dir).c_str(), Engine, download)
            ->UseManualTime()
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("OpenSsh" + dir).c_str(), OpenSsh, download)
            ->UseManualTime()
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("Curl" + dir).c_str(), Curl, download)
            ->UseManualTime()
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::Initialize(&argc, argv);
    // Builds the file and starts the server now, ahead of the first benchmark.
    Data();
    vkbench::RateReporter reporter(Data().size);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nFile size %lld MiB\n%-10s %12s %12s %12s %10s %10s\n",
                static_cast<long long>(Data().size >> 20), "case", "engine MB/s", "sftp MB/s", "curl MB/s",
                "eng/sftp", "eng/curl");
    for (const char* dir : {"Download", "Upload"}) {
        auto rate = [&](const char* who) { return reporter.Rate(std::string(who) + "/" + dir); };
        const double e = rate("Engine"), o = rate("OpenSsh"), c = rate("Curl");
        // Rates are in units of 1,000,000 bytes, while the file size above is in MiB: 1 GiB in 2
        // seconds shows as 536.9. A ratio above 1 means the engine was faster, as 500 against 400
        // gives 1.25; a client without a positive rate gets 0 instead of a division by zero.
        std::printf("%-10s %12.1f %12.1f %12.1f %10.2f %10.2f\n", dir, e / 1e6, o / 1e6, c / 1e6,
                    o > 0 ? e / o : 0, c > 0 ? e / c : 0);
    }
    benchmark::Shutdown();
    return 0;
}
