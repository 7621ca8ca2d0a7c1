// Lines per second of the listing parser over a large Unix listing and a listing that mixes every
// style, fed in 64 KiB chunks as a data connection delivers them. The per-line cost must not grow
// with the size of the listing (see the complexity line of the Unix runs). The Taken runs add the
// cost of handing every entry over with its texts made.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "transfer/engine/FtpListResult.h"

namespace {

std::string UnixListing(int lines) {
    static const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                    "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::string out;
    out.reserve(static_cast<size_t>(lines) * 72);
    char buf[160];
    for (int i = 0; i < lines; ++i) {
        const bool dir = i % 10 == 0;
        if (i % 3 == 0)
            snprintf(buf, sizeof buf, "%s 1 owner%d staff %d %s %d %02d:%02d %s%07d.dat\r\n",
                     dir ? "drwxr-xr-x" : "-rw-r--r--", i % 50, i * 37 % 1000000, kMonths[i % 12], 1 + i % 28,
                     i % 24, i % 60, dir ? "folder" : "file", i);
        else
            snprintf(buf, sizeof buf, "%s 1 owner%d staff %d %s %d %d report %07d.txt\r\n",
                     dir ? "drwxr-xr-x" : "-rw-r--r--", i % 50, i * 37 % 1000000, kMonths[i % 12], 1 + i % 28,
                     1995 + i % 10, i);
        out += buf;
    }
    return out;
}

std::string MixedListing(int lines) {
    static const char* kTemplates[] = {
        "-rw-r--r-- 1 owner group %d Jan 15 10:30 unix%d.txt\r\n",
        "lrwxrwxrwx 1 root root %d Jan 1 2004 lib%d -> usr/lib\r\n",
        "01-15-04 10:30AM %d dos%d.txt\r\n",
        "+i8388621.44468,m839956783,r,s%d,\teplf%d\r\n",
        "FILE%d.TXT;1 %d 15-JAN-2004 10:30 [SYSTEM] (RWED,RWED,RE,)\r\n",
        "%d Jan 15, 2004 10:30 numfirst%d.txt\r\n",
        "WORK01 3390 2004/01/15 %d 15 FB 80 3120 PS USER.DATA%d\r\n",
        "USER1 %d 01/15/04 10:30:00 *STMF owner%d.txt\r\n",
        "name%d.txt %d 01-15-04 Thu. 10:30\r\n",
    };
    std::string out;
    out.reserve(static_cast<size_t>(lines) * 60);
    char buf[160];
    for (int i = 0; i < lines; ++i) {
        snprintf(buf, sizeof buf, kTemplates[i % 9], 1 + i % 1000, i);
        out += buf;
    }
    return out;
}

// take: the entries are handed over as DirectoryEntry records (every text made); otherwise the
// parser keeps them as it stores them and only their count is read.
void Parse(benchmark::State& state, const std::string& listing, bool take) {
    ServerRecord server;
    server.serverType = 0x1000;
    for (auto _ : state) {
        bool utf8 = true;
        CFtpListResult parser(server, &utf8);
        constexpr size_t kChunk = 65536;
        for (size_t at = 0; at < listing.size(); at += kChunk)
            parser.FeedData(std::string_view(listing).substr(at, kChunk));
        if (take) {
            auto entries = parser.TakeEntries(0);
            benchmark::DoNotOptimize(entries.data());
        } else {
            benchmark::DoNotOptimize(parser.EntryCount());
        }
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(listing.size()));
    state.SetComplexityN(state.range(0));
}

void BM_UnixListing(benchmark::State& state) {
    const std::string listing = UnixListing(static_cast<int>(state.range(0)));
    Parse(state, listing, false);
}

void BM_UnixListingTaken(benchmark::State& state) {
    const std::string listing = UnixListing(static_cast<int>(state.range(0)));
    Parse(state, listing, true);
}

void BM_MixedListing(benchmark::State& state) {
    const std::string listing = MixedListing(static_cast<int>(state.range(0)));
    Parse(state, listing, false);
}

}  // namespace

BENCHMARK(BM_UnixListing)
    ->Arg(10000)
    ->Arg(100000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);
BENCHMARK(BM_UnixListingTaken)
    ->Arg(100000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);
BENCHMARK(BM_MixedListing)
    ->Arg(100000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

BENCHMARK_MAIN();
