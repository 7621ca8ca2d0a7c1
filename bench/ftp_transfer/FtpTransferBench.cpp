// Throughput of the engine's downloads and uploads of one large file (1 GiB; VK_BENCH_MIB sets the
// size in MiB) through vsftpd, plain and with implicit TLS, next to curl against the same server in
// the same run. The file is made in a temporary folder at start and removed at the end. Prints the
// ratio engine / curl for each case after the benchmark table.
#include <benchmark/benchmark.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "bench/TransferBench.h"
#include "platform/core/ProgramPath.h"
#include "platform/core/TextUtil.h"
#include "tests/integration/support/FtpEngineHarness.h"
#include "tests/integration/support/PeerSupport.h"
#include "transfer/engine/EngineMessages.h"

namespace {

using vktest::VsftpdServer;

struct Setup {
    vktest::TempDir dir{"vk_bench_ftp"};
    std::string source;
    std::int64_t size = 0;
    Setup() {
        size = vkbench::FileBytes();
        source = dir.Path() + "/big.bin";
        vkbench::WriteRandomFile(source, size);
    }
};

Setup& Data() {
    static Setup s;
    return s;
}

struct Server {
    VsftpdServer vsftpd;
    std::string pub;
    explicit Server(bool tls) {
        vsftpd.Start(tls ? VsftpdServer::Mode::ImplicitTls : VsftpdServer::Mode::Plain,
                     {"write_enable=YES", "anon_upload_enable=YES", "anon_other_write_enable=YES",
                      "require_ssl_reuse=YES", std::string("force_anon_data_ssl=") + (tls ? "YES" : "NO")});
        pub = vsftpd.Root() + "/pub";
        mkdir(pub.c_str(), 0777);
        chmod(pub.c_str(), 0777);
        std::filesystem::create_hard_link(Data().source, vsftpd.Root() + "/big.bin");
    }
};

void Engine(benchmark::State& state, bool tls, bool download) {
    Server server(tls);
    vktest::TempDir program("vk_bench_program");
    std::filesystem::copy_file(vktest::Certificates().caFile, program.Path() + "/cacert.pem");
    SetModuleFilePathForTests(Utf8ToWide(program.Path() + "/VelkorKm_Client"));
    vktest::FtpEngineHarness engine;
    ServerRecord s;
    s.host = L"127.0.0.1";
    s.port = server.vsftpd.Port();
    s.user = Utf8ToWide(VsftpdServer::kUser);
    s.password = Utf8ToWide(VsftpdServer::kPassword);
    s.serverType = tls ? 0x1100 : 0x1000;
    engine.Connect(s);
    if (engine.WaitDone() != FTE_OK) {
        state.SkipWithError("logon failed");
        return;
    }
    const std::string target = Data().dir.Path() + "/down.bin";
    for (auto _ : state) {
        std::filesystem::remove(target);
        std::filesystem::remove(server.pub + "/up.bin");
        CommandRecord c;
        c.id = FTE_CMD_FILETRANSFER;
        c.transfer.download = download;
        c.transfer.localFile = Utf8ToWide(download ? target : Data().source);
        c.transfer.remotePath = CServerPath(download ? L"/" : L"/pub", 0x1000);
        c.transfer.remoteFile = download ? L"big.bin" : L"up.bin";
        c.transfer.size = Data().size;
        const auto start = std::chrono::steady_clock::now();
        engine.Command(c);
        if (engine.WaitDone(600000) != FTE_OK) {
            state.SkipWithError("transfer failed");
            break;
        }
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    std::filesystem::remove(target);
    state.SetBytesProcessed(state.iterations() * Data().size);
    SetModuleFilePathForTests(L"");
}

void Curl(benchmark::State& state, bool tls, bool download) {
    Server server(tls);
    const std::string base =
        std::string(tls ? "ftps" : "ftp") + "://127.0.0.1:" + std::to_string(server.vsftpd.Port());
    const std::string auth = std::string(" --user ") + VsftpdServer::kUser + ":" + VsftpdServer::kPassword;
    const std::string tlsArgs = tls ? " --cacert " + vktest::Certificates().caFile : "";
    const std::string target = Data().dir.Path() + "/down.bin";  // written like the engine's
    for (auto _ : state) {
        std::filesystem::remove(target);
        std::filesystem::remove(server.pub + "/up.bin");
        const std::string cmd = "curl -s -S" + auth + tlsArgs +
                                (download ? " -o " + target + " " + base + "/big.bin"
                                          : " -T " + Data().source + " " + base + "/pub/up.bin");
        const auto start = std::chrono::steady_clock::now();
        if (!vktest::RunCommand(cmd)) {
            state.SkipWithError("curl failed");
            break;
        }
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    state.SetBytesProcessed(state.iterations() * Data().size);
}

std::string Name(bool tls, bool download) {
    return std::string(tls ? "ImplicitTls" : "Plain") + (download ? "/Download" : "/Upload");
}

}  // namespace

int main(int argc, char** argv) {
    for (bool tls : {false, true})
        for (bool download : {true, false}) {
            benchmark::RegisterBenchmark(("Engine/" + Name(tls, download)).c_str(), Engine, tls, download)
                ->UseManualTime()
                ->Iterations(1)
                ->Unit(benchmark::kMillisecond);
            benchmark::RegisterBenchmark(("Curl/" + Name(tls, download)).c_str(), Curl, tls, download)
                ->UseManualTime()
                ->Iterations(1)
                ->Unit(benchmark::kMillisecond);
        }
    benchmark::Initialize(&argc, argv);
    Data();
    vkbench::RateReporter reporter(Data().size);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nFile size %lld MiB\n%-24s %12s %12s %8s\n", static_cast<long long>(Data().size >> 20),
                "case", "engine MB/s", "curl MB/s", "ratio");
    for (bool tls : {false, true})
        for (bool download : {true, false}) {
            const std::string n = Name(tls, download);
            const double e = reporter.Rate("Engine/" + n), c = reporter.Rate("Curl/" + n);
            if (e <= 0 || c <= 0)
                continue;
            std::printf("%-24s %12.1f %12.1f %8.2f\n", n.c_str(), e / 1e6, c / 1e6, e / c);
        }
    benchmark::Shutdown();
    return 0;
}
