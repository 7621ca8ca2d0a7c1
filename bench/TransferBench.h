// What the transfer benchmarks share: the size of their one large file (1 GiB; VK_BENCH_MIB sets it
// in MiB), the file itself made of seeded random bytes, and a reporter that keeps each finished
// run's rate for the ratio table printed after the benchmark table.
#pragma once
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <random>
#include <string>

namespace vkbench {

inline std::int64_t FileBytes() {
    const char* mib = std::getenv("VK_BENCH_MIB");
    return (mib ? std::atoll(mib) : 1024) << 20;
}

// Writes size seeded random bytes to path.
inline void WriteRandomFile(const std::string& path, std::int64_t size) {
    std::ofstream out(path, std::ios::binary);
    std::mt19937_64 gen(1);
    std::string block(1 << 20, '\0');
    for (std::int64_t done = 0; done < size; done += static_cast<std::int64_t>(block.size())) {
        for (size_t i = 0; i < block.size(); i += 8) {
            const std::uint64_t v = gen();
            std::memcpy(&block[i], &v, 8);
        }
        out.write(block.data(),
                  static_cast<std::streamsize>(std::min<std::int64_t>(block.size(), size - done)));
    }
}

// Bytes per second of each finished run, by benchmark name.
class RateReporter : public benchmark::ConsoleReporter {
  public:
    explicit RateReporter(std::int64_t fileBytes) : m_bytes(fileBytes) {}
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs)
            if (r.real_accumulated_time > 0 && r.error_message.empty())
                m_rates[r.benchmark_name()] = static_cast<double>(m_bytes) *
                                              static_cast<double>(r.iterations) / r.real_accumulated_time;
        ConsoleReporter::ReportRuns(runs);
    }
    // The rate of a run of one iteration with manual time; 0 when it did not run.
    double Rate(const std::string& name) const {
        const auto it = m_rates.find(name + "/iterations:1/manual_time");
        return it == m_rates.end() ? 0.0 : it->second;
    }

  private:
    std::int64_t m_bytes;
    std::map<std::string, double> m_rates;
};

}  // namespace vkbench
