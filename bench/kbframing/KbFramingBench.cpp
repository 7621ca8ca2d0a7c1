// Framing and dispatch throughput of received knowledge-base packets, in packets per second.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "kb/KbFraming.h"

namespace {

// A stream of the user service's reply packets in table order, zero bodies.
std::vector<std::uint8_t> Stream(std::size_t& packets) {
    std::vector<std::uint8_t> all;
    packets = 0;
    // Four passes over the table, so `packets` ends at four times its number of entries.
    for (int round = 0; round < 4; ++round) {
        for (const KbCodeLength& c : KbServerCodes(KbService::User)) {
            std::vector<std::uint8_t> p(c.length, 0);
            // The code goes into bytes 0 and 1 and the length into bytes 2 to 5. The length counts
            // the whole packet with this header, so a table entry must be at least 6 long.
            KbPutU16(p.data(), c.code);
            KbPutU32(p.data() + 2, c.length);
            all.insert(all.end(), p.begin(), p.end());
            ++packets;
        }
    }
    return all;
}

void RunFraming(benchmark::State& state, std::size_t readSize) {
    std::size_t perStream = 0;
    const std::vector<std::uint8_t> stream = Stream(perStream);
    CKbDispatchTable table(KbServerCodes(KbService::User));
    std::size_t handled = 0;
    for (const KbCodeLength& c : KbServerCodes(KbService::User)) {
        table.SetHandler(c.code, [&handled](const std::uint8_t*) { ++handled; });
    }
    // One buffer serves all iterations: the stream holds whole packets, so a pass ends on a packet
    // boundary.
    CKbFrameBuffer frames;
    const auto dispatch = [&table](const std::uint8_t* p, std::uint32_t n) { return table.Dispatch(p, n); };
    for (auto _ : state) {
        for (std::size_t at = 0; at < stream.size(); at += readSize) {
            // The last piece may be shorter: 250 bytes in reads of 100 give 100, 100 and 50.
            const std::size_t n = std::min(readSize, stream.size() - at);
            std::memcpy(frames.ReadTarget(), stream.data() + at, n);
            frames.Commit(n, dispatch);
        }
    }
    // Keeps the handlers' counting from being optimized away.
    benchmark::DoNotOptimize(handled);
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * perStream));
    state.counters["packets/s"] =
        benchmark::Counter(static_cast<double>(state.iterations() * perStream), benchmark::Counter::kIsRate);
}

void BM_FramingFullReads(benchmark::State& state) {
    RunFraming(state, CKbFrameBuffer::kReadSize);
}
void BM_FramingSmallReads(benchmark::State& state) {
    // Reads of 100 bytes ignore packet boundaries, so a packet may arrive over several commits.
    RunFraming(state, 100);
}

}  // namespace

BENCHMARK(BM_FramingFullReads);
BENCHMARK(BM_FramingSmallReads);
BENCHMARK_MAIN();
