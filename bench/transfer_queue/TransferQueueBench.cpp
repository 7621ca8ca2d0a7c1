// The transfer queue through vsftpd with implicit TLS: a folder of many small files (10,000 of 2 KiB;
// VK_BENCH_FILES sets the count) and one of 4 large files (a quarter of VK_BENCH_MIB each, 1 GiB in
// all by default), downloaded by the queue's two engines and, in the same run, by lftp mirroring the
// same folder with two transfers at once. Prints rows per second, throughput and the ratio queue /
// lftp, and the longest time one delivery of an engine reply (or one timer step) held the thread the
// queue runs on, which is the GUI thread in the client: above 50 ms the window would stall.
#include <benchmark/benchmark.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "bench/TransferBench.h"
#include "platform/core/MainWindow.h"
#include "platform/core/ProgramPath.h"
#include "platform/core/TextUtil.h"
#include "tests/integration/support/PeerSupport.h"
#include "transfer/engine/OptionsStore.h"
#include "transfer/queue/TransferQueue.h"

namespace {

using vktest::VsftpdServer;
using Clock = std::chrono::steady_clock;

// The variable is read on each call, so it must keep one value through the run, or the files
// written and the rows queued would disagree. Text that is not a number gives 0 from atoi, and the
// lower bound turns that, like a negative count, into 1.
int SmallCount() {
    const char* n = std::getenv("VK_BENCH_FILES");
    return n ? std::max(1, std::atoi(n)) : 10000;
}
constexpr int kSmallBytes = 2048;
constexpr int kLargeCount = 4;

// The server and the files both engines download from. The files are written even when the server
// fails to start; ok is what the benchmarks test before they use any of it. The temporary folder
// receives lftp's copies, while the sources lie under the server's own root.
struct Folders {
    vktest::TempDir dir{"vk_bench_queue"};
    VsftpdServer vsftpd;
    bool ok = false;
    Folders() {
        // With require_ssl_reuse off, vsftpd accepts data connections that do not resume the
        // control connection's TLS session, which it refuses by default.
        ok = vsftpd.Start(VsftpdServer::Mode::ImplicitTls,
                          {"force_anon_data_ssl=YES", "require_ssl_reuse=NO"});
        const std::string small = vsftpd.Root() + "/small", large = vsftpd.Root() + "/large";
        mkdir(small.c_str(), 0755);
        mkdir(large.c_str(), 0755);
        const std::string block(kSmallBytes, 's');
        for (int i = 0; i < SmallCount(); ++i)
            vktest::WriteFile(small + "/f" + std::to_string(i) + ".bin", block);
        for (int i = 0; i < kLargeCount; ++i)
            vkbench::WriteRandomFile(large + "/big" + std::to_string(i) + ".bin",
                                     vkbench::FileBytes() / kLargeCount);
    }
    // Dividing before multiplying gives the bytes really on disk, since each large file is rounded
    // down: a total of 10 would make four files of 2 and count as 8. The small product is widened
    // first so that a large count is multiplied in 64 bits.
    std::int64_t Bytes(bool large) const {
        return large ? vkbench::FileBytes() / kLargeCount * kLargeCount
                     : static_cast<std::int64_t>(SmallCount()) * kSmallBytes;
    }
    int Count(bool large) const { return large ? kLargeCount : SmallCount(); }
};

// Built on the first call, which both benchmarks make before they start their clocks, so making
// the files is never part of a measured time. If a filter leaves no benchmark to run, the summary
// in main makes that first call.
Folders& Data() {
    static Folders f;
    return f;
}

struct Result {
    double seconds = 0;
    double longestStallMs = 0;
};
// Filled under keys such as "queue/small" and "lftp/small" and read by main after the runs. A
// further iteration would overwrite the entry of the one before.
std::map<std::string, Result> g_results;

ServerRecord Server() {
    ServerRecord s;
    s.host = L"127.0.0.1";
    s.port = Data().vsftpd.Port();
    s.user = Utf8ToWide(VsftpdServer::kUser);
    s.password = Utf8ToWide(VsftpdServer::kPassword);
    s.serverType = SERVER_TYPE_FILE_SERVER;
    s.name = L"bench";
    return s;
}

// Plays the part of the client's window: it fills the queue, then delivers engine replies and
// timer steps on this one thread until no row is left, timing each call into the queue.
void Queue(benchmark::State& state, bool large) {
    if (!Data().ok) {
        state.SkipWithError("vsftpd did not start");
        return;
    }
    vktest::TempDir program("vk_bench_program");
    std::filesystem::copy_file(vktest::Certificates().caFile, program.Path() + "/cacert.pem");
    // The certificate file, the program path and the settings file are all prepared before the
    // options are reset, so options read from then on belong to this temporary folder.
    SetModuleFilePathForTests(Utf8ToWide(program.Path() + "/VelkorKm_Client"));
    vktest::WriteFile(program.Path() + "/VelkorKmFtp.xml",
                      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<VelkorKmFtp/>\n");
    OptionsStore::ResetForTests();
    MessageQueueTarget status;
    SetMainWindowTarget(&status);
    const std::string folder = large ? "large" : "small";
    for (auto _ : state) {
        const std::string target = program.Path() + "/" + folder;
        // An emptied target means no download meets a file left by an earlier pass. This happens
        // before the clock starts.
        std::filesystem::remove_all(target);
        std::filesystem::create_directories(target);
        // Declared before the queue so that it is destroyed after it: the queue is given its
        // address.
        MessageQueueTarget owner;
        CTransferQueue queue;
        queue.InitQueue(&owner);
        // The clock covers adding the rows as well as the transfers, so rows per second includes
        // the cost of AddItem.
        const auto start = Clock::now();
        for (int i = 0; i < Data().Count(large); ++i) {
            const std::string name = (large ? "big" : "f") + std::to_string(i) + ".bin";
            TransferFileRecord t;
            t.download = 1;
            t.remoteFile = Utf8ToWide(name);
            t.remotePath = CServerPath(Utf8ToWide("/" + folder), SERVER_TYPE_FILE_SERVER);
            t.localFile = Utf8ToWide(target + "/" + name);
            t.size = large ? vkbench::FileBytes() / kLargeCount : kSmallBytes;
            t.server = Server();
            t.transferType = 2;
            queue.AddItem(t, 1, 0);
        }
        queue.StartProcessing(1);
        double longest = 0;
        auto lastTick = Clock::now();
        while (!queue.IsEmpty()) {
            PostedMessage m;
            if (owner.Take(m, 20)) {
                const auto begin = Clock::now();
                DeliverPosted(m, [&](UINT msg, WPARAM w, LPARAM l) { queue.OnEngineMessage(msg, w, l); });
                longest = std::max(longest,
                                   std::chrono::duration<double, std::milli>(Clock::now() - begin).count());
            }
            // Timer steps run between deliveries, at least a second after the previous step ended,
            // because lastTick is set once OnTimer has returned.
            if (Clock::now() - lastTick > std::chrono::seconds(1)) {
                const auto begin = Clock::now();
                queue.OnTimer();
                longest = std::max(longest,
                                   std::chrono::duration<double, std::milli>(Clock::now() - begin).count());
                lastTick = Clock::now();
            }
            // Messages for the main window are thrown away, which keeps them from piling up during
            // the run.
            while (status.Take(m, 0)) {
            }
            // A row in this state would keep the queue from becoming empty and the loop from
            // ending. The scan passes over all rows each time round; it counts in the total time
            // but not in the longest hold.
            bool givenUp = false;
            for (const QueueItem& r : queue.Rows()) givenUp |= r.queueClass == 0;
            if (givenUp) {
                state.SkipWithError("a row was given up");
                break;
            }
        }
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        state.SetIterationTime(seconds);
        g_results["queue/" + folder] = {seconds, longest};
        // Runs after the time is taken, so stopping the queue is not measured.
        queue.Shutdown();
    }
    state.SetBytesProcessed(state.iterations() * Data().Bytes(large));
    // The target and the program folder are locals about to disappear, so the global references to
    // them are cleared before the next benchmark.
    SetMainWindowTarget(nullptr);
    OptionsStore::ResetForTests();
    SetModuleFilePathForTests(L"");
}

void Lftp(benchmark::State& state, bool large) {
    if (!Data().ok) {
        state.SkipWithError("vsftpd did not start");
        return;
    }
    const std::string folder = large ? "large" : "small";
    for (auto _ : state) {
        const std::string target = Data().dir.Path() + "/lftp-" + folder;
        std::filesystem::remove_all(target);
        // The time includes starting the lftp process, connecting and listing the folder. The ftps
        // scheme selects implicit TLS and ssl-protect-data encrypts the file contents too,
        // matching what the server is set up for.
        const std::string cmd = "lftp -c \"set ssl:ca-file " + vktest::Certificates().caFile +
                                "; set ftp:ssl-protect-data true; set net:max-retries 1; open -u " +
                                VsftpdServer::kUser + "," + VsftpdServer::kPassword +
                                " ftps://127.0.0.1:" + std::to_string(Data().vsftpd.Port()) +
                                "; mirror --parallel=2 /" + folder + " " + target + "\" > /dev/null 2>&1";
        const auto start = Clock::now();
        if (!vktest::RunCommand(cmd)) {
            state.SkipWithError("lftp failed");
            break;
        }
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        state.SetIterationTime(seconds);
        // The hold is 0 because lftp runs in its own process and delivers nothing on this thread.
        g_results["lftp/" + folder] = {seconds, 0};
    }
    state.SetBytesProcessed(state.iterations() * Data().Bytes(large));
}

}  // namespace

int main(int argc, char** argv) {
    for (bool large : {false, true}) {
        const std::string name = large ? "LargeFiles" : "SmallFiles";
        // One iteration already moves the whole folder. Manual time makes the library report the
        // seconds the function sets, without its preparation.
        benchmark::RegisterBenchmark(("Queue/" + name).c_str(), Queue, large)
            ->UseManualTime()
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("Lftp/" + name).c_str(), Lftp, large)
            ->UseManualTime()
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    std::printf("\n%-8s %10s %12s %12s %12s %14s %8s\n", "folder", "rows", "queue rows/s", "queue MB/s",
                "lftp MB/s", "longest hold", "ratio");
    for (bool large : {false, true}) {
        const std::string folder = large ? "large" : "small";
        // A run that was filtered out or stored nothing yields a zero Result here, and the tests
        // for zero below then print 0.0 instead of dividing by it.
        const Result q = g_results["queue/" + folder], l = g_results["lftp/" + folder];
        const double mb = static_cast<double>(Data().Bytes(large)) / 1e6;
        // Both sides move the same bytes, so the ratio of times is the ratio of speeds: 12 s for
        // lftp against 10 s for the queue prints 1.20, and above 1 the queue is faster.
        std::printf("%-8s %10d %12.1f %12.2f %12.2f %11.1f ms %8.2f\n", folder.c_str(), Data().Count(large),
                    q.seconds > 0 ? Data().Count(large) / q.seconds : 0.0,
                    q.seconds > 0 ? mb / q.seconds : 0.0, l.seconds > 0 ? mb / l.seconds : 0.0,
                    q.longestStallMs, q.seconds > 0 && l.seconds > 0 ? l.seconds / q.seconds : 0.0);
    }
    benchmark::Shutdown();
    return 0;
}
