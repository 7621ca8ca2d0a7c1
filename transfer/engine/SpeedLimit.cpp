/*
 * Turns speed-limit option texts into rule lists, and shares a per-second byte budget among the
 * connections that move data. A connection asks TransferSize how much it may move, reports the
 * amount through Spent, and leaves through Remove. The first caller to notice a new second runs
 * ShareOut, which refills the allowances of that direction. One mutex guards the entries and is
 * released while a connection sleeps. The parsed rules do not feed Limit, which returns a
 * constant.
 */
#include "transfer/engine/SpeedLimit.h"

#include <chrono>
#include <thread>

namespace {

// A text that is too short also gives false, so a range accepted here can be indexed by Num
// without another length check.
bool Digits(const std::wstring& s, size_t from, size_t count) {
    if (s.size() < from + count)
        return false;
    for (size_t i = from; i < from + count; ++i)
        if (s[i] < L'0' || s[i] > L'9')
            return false;
    return true;
}

// Call only on a range that Digits has accepted, since characters are converted unchecked. The
// longest field read here has four digits, so the int cannot overflow.
int Num(const std::wstring& s, size_t from, size_t count) {
    int v = 0;
    for (size_t i = from; i < from + count; ++i) v = v * 10 + (s[i] - L'0');
    return v;
}

// hhmmss on 1 January 2001.
bool ParseTime(const std::wstring& f, std::tm& out) {
    // The first character is the field letter: "F173000" gives hour 17, minute 30, second 0.
    if (f.size() != 7 || !Digits(f, 1, 6))
        return false;
    out = std::tm{};
    // tm_year counts from 1900, so 101 is 2001. The fixed day leaves the time of day as the only
    // difference between two parsed values.
    out.tm_year = 101;
    out.tm_mday = 1;
    out.tm_hour = Num(f, 1, 2);
    out.tm_min = Num(f, 3, 2);
    out.tm_sec = Num(f, 5, 2);
    return true;
}

// Empty pieces are kept: "a;;b" gives three parts, and an empty text gives one empty part.
std::vector<std::wstring> Split(const std::wstring& s, wchar_t sep) {
    std::vector<std::wstring> parts;
    size_t start = 0;
    for (size_t pos; (pos = s.find(sep, start)) != std::wstring::npos; start = pos + 1)
        parts.push_back(s.substr(start, pos - start));
    parts.push_back(s.substr(start));
    return parts;
}

}  // namespace

// Starts from the defaults, so a reused object carries nothing over. On false, the fields read
// before the bad one stay set and the object should be dropped.
bool CSpeedLimit::Parse(const std::wstring& text) {
    *this = CSpeedLimit{};
    for (const std::wstring& f : Split(text, L';')) {
        if (f.empty())
            continue;
        switch (f[0]) {
            case L'A':
                if (f.size() != 9 || !Digits(f, 1, 8))
                    return false;
                // "A05032024" becomes tm_mday 5, tm_mon 2 and tm_year 124.
                date = std::tm{};
                date.tm_mday = Num(f, 1, 2);
                date.tm_mon = Num(f, 3, 2) - 1;
                date.tm_year = Num(f, 5, 4) - 1900;
                dateFlag = true;
                break;
            case L'D':
                // "D135" sets indexes 0, 2 and 4; other characters are passed over without failing
                // the rule.
                for (size_t i = 1; i < f.size(); ++i)
                    if (f[i] >= L'1' && f[i] <= L'7')
                        weekday[f[i] - L'1'] = true;
                break;
            case L'F':
                if (!ParseTime(f, fromTime))
                    return false;
                fromTimeFlag = true;
                break;
            case L'T':
                if (!ParseTime(f, toTime))
                    return false;
                toTimeFlag = true;
                break;
            case L'S': {
                long long v = 0;
                // Reading stops at the first character that is not a digit. A bare "S" stores 0,
                // not the default of 8.
                for (size_t i = 1; i < f.size() && f[i] >= L'0' && f[i] <= L'9' && v < 1000000000; ++i)
                    v = v * 10 + (f[i] - L'0');
                speed = static_cast<int>(v);
                break;
            }
            default:
                break;
        }
    }
    return true;
}

std::vector<CSpeedLimit> ParseSpeedLimitRules(const std::wstring& text) {
    std::vector<CSpeedLimit> rules;
    // Without this check Split would return one empty piece, which parses successfully into a
    // default rule.
    if (text.empty())
        return rules;
    for (const std::wstring& piece : Split(text, L'|')) {
        CSpeedLimit rule;
        if (rule.Parse(piece))
            rules.push_back(rule);
    }
    return rules;
}

// The rule lists and the bookkeeping are never destroyed: the transfer connections of an engine
// thread that outlives the bounded wait of its stop still ask and report while the program exits.
// FreeSpeedLimitRules empties the lists at exit.
std::vector<CSpeedLimit>& SpeedLimitRules(int direction) {
    static auto* lists = new std::vector<CSpeedLimit>[2];
    return lists[direction ? 1 : 0];
}

CSpeedLimiter& CSpeedLimiter::Instance() {
    static auto* instance = new CSpeedLimiter;
    return *instance;
}

CSpeedLimiter::CSpeedLimiter() {
    const std::time_t start = std::time(nullptr);
    for (auto& d : m_dir) d.lastShare = start;
}

// Reads m_clock without locking; TransferSize calls it with the mutex held.
std::time_t CSpeedLimiter::Now() const {
    return m_clock ? m_clock() : std::time(nullptr);
}

std::int64_t CSpeedLimiter::Limit(int, std::time_t) {
    return kLimit;
}

// The result points into the vector, so it is valid only until an entry is added or erased. Hold
// the mutex, and search again after releasing it. The direction is used as an index and must
// already be 0 or 1.
CSpeedLimiter::Entry* CSpeedLimiter::Find(int direction, const void* connection) {
    for (Entry& e : m_dir[direction].active)
        if (e.connection == connection)
            return &e;
    return nullptr;
}

// Starts a new second: each connection gets an equal share, and what was left unused goes in equal
// parts to those that had spent everything.
void CSpeedLimiter::ShareOut(int direction, std::time_t now) {
    Direction& d = m_dir[direction];
    d.lastShare = now;
    d.limit = Limit(direction, now);
    if (d.active.empty())
        return;
    const std::int64_t share = d.limit / static_cast<std::int64_t>(d.active.size());
    std::int64_t leftover = 0;
    size_t usedUp = 0;
    for (Entry& e : d.active) {
        if (e.allowance > 0) {
            leftover += e.allowance;
            e.moved = -1;  // had allowance left this second
        } else {
            ++usedUp;
        }
    }
    const std::int64_t extra = (usedUp && leftover) ? leftover / static_cast<std::int64_t>(usedUp) : 0;
    for (Entry& e : d.active) {
        // With a limit of 10^12 and two connections the share is 5*10^11. If one had 2*10^11 left
        // and the other nothing, the second now gets 7*10^11 and the first 5*10^11.
        e.allowance = share + (e.moved == -1 ? 0 : extra);
        e.moved = 0;
    }
}

std::int64_t CSpeedLimiter::TransferSize(const void* connection, int direction, bool& waited,
                                         std::int64_t maxBlock, const std::function<bool()>& messageWaiting) {
    direction = direction ? 1 : 0;
    std::unique_lock lock(m_mutex);
    Direction& d = m_dir[direction];
    Entry* e = Find(direction, connection);
    if (!e) {
        d.active.push_back(Entry{connection, 0, 0});
        // The divisor already counts the new entry. The others keep their allowances until the
        // next ShareOut.
        d.active.back().allowance = d.limit / static_cast<std::int64_t>(d.active.size());
        e = &d.active.back();
    }
    waited = false;
    std::time_t now = Now();
    if (now == d.lastShare && e->allowance <= 0) {
        while (true) {
            // Asked only after one sleep, and with the mutex held, so the callback must not call
            // back into the limiter.
            if (waited && messageWaiting && messageWaiting())
                return 0;
            lock.unlock();
            if (m_sleep)
                m_sleep();
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            lock.lock();
            waited = true;
            // Other threads may have changed the vector during the sleep, so the old pointer
            // cannot be used. A missing entry means Remove ran meanwhile.
            e = Find(direction, connection);
            if (!e)
                return 0;
            now = Now();
            if (now != d.lastShare || e->allowance > 0)
                break;
        }
    }
    // Another waiting connection may have shared out this second already; then lastShare equals
    // now and the refill is not repeated.
    if (now != d.lastShare)
        ShareOut(direction, now);
    e = Find(direction, connection);
    const std::int64_t cap = maxBlock > 0 ? maxBlock : kDefaultBlock;
    return e->allowance < cap ? e->allowance : cap;
}

bool CSpeedLimiter::Spent(const void* connection, int direction, std::int64_t bytes) {
    std::lock_guard lock(m_mutex);
    Entry* e = Find(direction ? 1 : 0, connection);
    if (!e)
        return false;
    // Stops at 0, so moving more than was allowed creates no debt for the next second.
    e->allowance = bytes >= e->allowance ? 0 : e->allowance - bytes;
    e->moved += bytes;
    return true;
}

void CSpeedLimiter::Remove(const void* connection) {
    std::lock_guard lock(m_mutex);
    for (Direction& d : m_dir)
        std::erase_if(d.active, [&](const Entry& e) { return e.connection == connection; });
}

void CSpeedLimiter::SetClock(std::function<std::time_t()> clock) {
    std::lock_guard lock(m_mutex);
    m_clock = std::move(clock);
}

void CSpeedLimiter::SetSleep(std::function<void()> sleep) {
    std::lock_guard lock(m_mutex);
    m_sleep = std::move(sleep);
}

size_t CSpeedLimiter::ActiveCount(int direction) const {
    std::lock_guard lock(m_mutex);
    return m_dir[direction ? 1 : 0].active.size();
}
