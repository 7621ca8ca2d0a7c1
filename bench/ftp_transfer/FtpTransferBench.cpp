// Throughput and CPU cost of the engine's downloads and uploads of one large file (1 GiB;
// VK_BENCH_MIB sets the size in MiB) through vsftpd, plain and with implicit TLS, next to curl and
// lftp against the same server in the same run. Every client is timed from its connect to the end
// of the transfer; the rounds (VK_BENCH_ROUNDS, default 5) interleave the three clients so that a
// busy machine weighs on all of them alike. CPU seconds are the client's own (the engine's process,
// the curl or lftp child), per GiB moved. The file is made in a temporary folder at start and
// removed at the end. After the benchmark table comes the table of medians with the engine's ratio
// to the better of curl and lftp. Before each transfer the disk is synced, untimed.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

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

double CpuSeconds(int who) {
    rusage u{};
    getrusage(who, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Writes out what earlier transfers left dirty in the page cache, outside the timed part, so that a
// client never pays for the write-back of the one before it.
void SettleDisk() {
    ::sync();
}

void Finish(benchmark::State& state, double seconds, double cpu) {
    state.SetIterationTime(seconds);
    state.counters["cpu_s_per_GiB"] = cpu / (static_cast<double>(Data().size) / (1 << 30));
}

void Engine(benchmark::State& state, bool tls, bool download) {
    Server server(tls);
    vktest::TempDir program("vk_bench_program");
    std::filesystem::copy_file(vktest::Certificates().caFile, program.Path() + "/cacert.pem");
    SetModuleFilePathForTests(Utf8ToWide(program.Path() + "/VelkorKm_Client"));
    ServerRecord s;
    s.host = L"127.0.0.1";
    s.port = server.vsftpd.Port();
    s.user = Utf8ToWide(VsftpdServer::kUser);
    s.password = Utf8ToWide(VsftpdServer::kPassword);
    s.serverType = tls ? 0x1100 : 0x1000;
    const std::string target = Data().dir.Path() + "/down.bin";
    for (auto _ : state) {
        std::filesystem::remove(target);
        std::filesystem::remove(server.pub + "/up.bin");
        vktest::FtpEngineHarness engine;
        SettleDisk();
        const double cpu0 = CpuSeconds(RUSAGE_SELF);
        const auto start = std::chrono::steady_clock::now();
        engine.Connect(s);
        if (engine.WaitDone() != FTE_OK) {
            state.SkipWithError("logon failed");
            break;
        }
        CommandRecord c;
        c.id = FTE_CMD_FILETRANSFER;
        c.transfer.download = download;
        c.transfer.localFile = Utf8ToWide(download ? target : Data().source);
        c.transfer.remotePath = CServerPath(download ? L"/" : L"/pub", 0x1000);
        c.transfer.remoteFile = download ? L"big.bin" : L"up.bin";
        c.transfer.size = Data().size;
        engine.Command(c);
        if (engine.WaitDone(600000) != FTE_OK) {
            state.SkipWithError("transfer failed");
            break;
        }
        Finish(state, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
               CpuSeconds(RUSAGE_SELF) - cpu0);
    }
    std::filesystem::remove(target);
    state.SetBytesProcessed(state.iterations() * Data().size);
    SetModuleFilePathForTests(L"");
}

// Runs an outside client's command line once per iteration, timed and with its CPU seconds.
void RunClient(benchmark::State& state, Server& server, const std::function<std::string()>& command) {
    const std::string target = Data().dir.Path() + "/down.bin";
    for (auto _ : state) {
        std::filesystem::remove(target);
        std::filesystem::remove(server.pub + "/up.bin");
        const std::string cmd = command();
        SettleDisk();
        const double cpu0 = CpuSeconds(RUSAGE_CHILDREN);
        const auto start = std::chrono::steady_clock::now();
        if (!vktest::RunCommand(cmd)) {
            state.SkipWithError("client failed");
            break;
        }
        Finish(state, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
               CpuSeconds(RUSAGE_CHILDREN) - cpu0);
    }
    std::filesystem::remove(target);
    state.SetBytesProcessed(state.iterations() * Data().size);
}

void Curl(benchmark::State& state, bool tls, bool download) {
    Server server(tls);
    const std::string base =
        std::string(tls ? "ftps" : "ftp") + "://127.0.0.1:" + std::to_string(server.vsftpd.Port());
    const std::string auth = std::string(" --user ") + VsftpdServer::kUser + ":" + VsftpdServer::kPassword;
    const std::string tlsArgs = tls ? " --cacert " + vktest::Certificates().caFile : "";
    const std::string target = Data().dir.Path() + "/down.bin";  // written like the engine's
    RunClient(state, server, [&] {
        return "curl -s -S" + auth + tlsArgs +
               (download ? " -o " + target + " " + base + "/big.bin"
                         : " -T " + Data().source + " " + base + "/pub/up.bin");
    });
}

void Lftp(benchmark::State& state, bool tls, bool download) {
    Server server(tls);
    const std::string url =
        std::string(tls ? "ftps" : "ftp") + "://127.0.0.1:" + std::to_string(server.vsftpd.Port());
    std::string settings = "set net:max-retries 1; set xfer:clobber on; set xfer:use-temp-file no; ";
    if (tls)
        settings += "set ssl:ca-file " + vktest::Certificates().caFile + "; set ftp:ssl-protect-data yes; ";
    const std::string target = Data().dir.Path() + "/down.bin";
    RunClient(state, server, [&] {
        const std::string transfer =
            download ? "get big.bin -o " + target : "put " + Data().source + " -o pub/up.bin";
        return std::string("lftp -u ") + VsftpdServer::kUser + "," + VsftpdServer::kPassword + " -e '" +
               settings + transfer + "; quit' " + url + " >/dev/null";
    });
}

std::string Name(bool tls, bool download) {
    return std::string(tls ? "ImplicitTls" : "Plain") + (download ? "/Download" : "/Upload");
}

// Keeps the rate and CPU cost of every finished run for the table of medians.
class Collector : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs) {
            if (r.real_accumulated_time <= 0 || !r.error_message.empty())
                continue;
            // "Engine/Plain/Download/round:2/..." -> "Engine/Plain/Download"
            std::string name = r.benchmark_name();
            name = name.substr(0, name.find("/round:"));
            Sample& s = m_samples[name];
            s.rates.push_back(static_cast<double>(Data().size) * static_cast<double>(r.iterations) /
                              r.real_accumulated_time);
            const auto cpu = r.counters.find("cpu_s_per_GiB");
            if (cpu != r.counters.end())
                s.cpu.push_back(cpu->second.value);
        }
        ConsoleReporter::ReportRuns(runs);
    }
    // Median rate in bytes per second and median CPU seconds per GiB; 0 when it did not run.
    double Rate(const std::string& name) const { return Median(name, &Sample::rates); }
    double Cpu(const std::string& name) const { return Median(name, &Sample::cpu); }

  private:
    struct Sample {
        std::vector<double> rates, cpu;
    };
    double Median(const std::string& name, std::vector<double> Sample::*field) const {
        const auto it = m_samples.find(name);
        if (it == m_samples.end() || (it->second.*field).empty())
            return 0;
        std::vector<double> v = it->second.*field;
        std::sort(v.begin(), v.end());
        return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
    }
    std::map<std::string, Sample> m_samples;
};

}  // namespace

int main(int argc, char** argv) {
    const char* roundsText = std::getenv("VK_BENCH_ROUNDS");
    const int rounds = std::max(1, roundsText ? std::atoi(roundsText) : 5);
    using Client = void (*)(benchmark::State&, bool, bool);
    const std::pair<const char*, Client> clients[] = {{"Engine", Engine}, {"Curl", Curl}, {"Lftp", Lftp}};
    for (int round = 0; round < rounds; ++round)
        for (bool tls : {false, true})
            for (bool download : {true, false})
                for (const auto& [who, run] : clients)
                    benchmark::RegisterBenchmark(
                        (std::string(who) + "/" + Name(tls, download) + "/round:" + std::to_string(round))
                            .c_str(),
                        run, tls, download)
                        ->UseManualTime()
                        ->Iterations(1)
                        ->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    Data();
    Collector collector;
    benchmark::RunSpecifiedBenchmarks(&collector);
    std::printf("\nFile size %lld MiB, medians of %d rounds\n%-22s %9s %9s %9s %7s %9s %9s %9s\n",
                static_cast<long long>(Data().size >> 20), rounds, "case", "engine", "curl", "lftp", "ratio",
                "engine", "curl", "lftp");
    std::printf("%-22s %9s %9s %9s %7s %9s %9s %9s\n", "", "MB/s", "MB/s", "MB/s", "/best", "CPU s/GiB",
                "CPU s/GiB", "CPU s/GiB");
    for (bool tls : {false, true})
        for (bool download : {true, false}) {
            const std::string n = Name(tls, download);
            const double e = collector.Rate("Engine/" + n), c = collector.Rate("Curl/" + n),
                         l = collector.Rate("Lftp/" + n);
            const double best = std::max(c, l);
            std::printf("%-22s %9.1f %9.1f %9.1f %7.2f %9.2f %9.2f %9.2f\n", n.c_str(), e / 1e6, c / 1e6,
                        l / 1e6, best > 0 ? e / best : 0.0, collector.Cpu("Engine/" + n),
                        collector.Cpu("Curl/" + n), collector.Cpu("Lftp/" + n));
        }
    benchmark::Shutdown();
    return 0;
}
