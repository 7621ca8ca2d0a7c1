// Speed limits: the rules kept in options 90 and 91 and the per-second bookkeeping that every
// transfer connection asks before it reads or writes. The limit in force is fixed at 10^12 bytes per
// second, so the bookkeeping only caps block sizes and tracks the active connections.
#pragma once
#include <cstdint>
#include <ctime>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

// One rule of a speed-limit option text.
struct CSpeedLimit {
    bool dateFlag = false;
    std::tm date{};  // tm_mday, tm_mon (0-based), tm_year (since 1900)
    bool fromTimeFlag = false;
    std::tm fromTime{};  // on 1 January 2001
    bool toTimeFlag = false;
    std::tm toTime{};
    int speed = 8;
    bool weekday[7] = {};  // digits 1 to 7

    // Parses one rule ("S50;D135;F080000;T173000"); false when an A, F or T field has the wrong length.
    bool Parse(const std::wstring& text);
};

// Rules of an option text, separated by "|"; rules that do not parse are dropped.
std::vector<CSpeedLimit> ParseSpeedLimitRules(const std::wstring& text);

// The rule lists loaded at start-up: 0 download (option 90), 1 upload (option 91).
std::vector<CSpeedLimit>& SpeedLimitRules(int direction);

class CSpeedLimiter {
  public:
    static constexpr std::int64_t kLimit = 1000000000000LL;
    static constexpr std::int64_t kDefaultBlock = 16384;

    static CSpeedLimiter& Instance();

    // Bytes the connection may move now in a direction (0 download, 1 upload), at most maxBlock
    // (16384 for 0). Registers the connection on first use. Waits in 100 ms slices while its allowance
    // of this second is spent; gives up early (returning 0) once messageWaiting says its engine has a
    // thread message queued.
    std::int64_t TransferSize(const void* connection, int direction, bool& waited, std::int64_t maxBlock,
                              const std::function<bool()>& messageWaiting = {});
    // Counts bytes moved; false when the connection is not registered in that direction.
    bool Spent(const void* connection, int direction, std::int64_t bytes);
    // Takes the connection out of both directions (at close and at the end of a transfer).
    void Remove(const void* connection);
    static std::int64_t Limit(int direction, std::time_t when);

    // Test seams: the calendar clock and the 100 ms sleep.
    void SetClock(std::function<std::time_t()> clock);
    void SetSleep(std::function<void()> sleep);
    size_t ActiveCount(int direction) const;

  private:
    CSpeedLimiter();
    struct Entry {
        const void* connection;
        std::int64_t allowance;
        std::int64_t moved;
    };
    struct Direction {
        std::vector<Entry> active;
        std::time_t lastShare = 0;
        std::int64_t limit = kLimit;
    };
    Entry* Find(int direction, const void* connection);
    void ShareOut(int direction, std::time_t now);
    std::time_t Now() const;

    mutable std::mutex m_mutex;
    Direction m_dir[2];
    std::function<std::time_t()> m_clock;
    std::function<void()> m_sleep;
};
