// Helpers shared by the engine-core tests: a settable engine clock and listing builders.
#pragma once
#include <atomic>
#include <ctime>

#include "transfer/engine/DirectoryListing.h"
#include "transfer/engine/EngineClock.h"

namespace enginetest {

// Atomic because several test threads may read the time while they use the cache. The value is not
// reset between tests, so tests should rely on differences and not on the starting time.
inline std::atomic<std::time_t> g_now{1'700'000'000};
inline std::time_t TestNow() {
    return g_now.load();
}

// Moves the engine clock by hand while alive.
struct TestClock {
    TestClock() { SetEngineTimeSource(&TestNow); }
    // A null source gives up the test clock, so code run afterwards does not read g_now.
    ~TestClock() { SetEngineTimeSource(nullptr); }
    void Advance(std::time_t seconds) { g_now += seconds; }
};

inline ServerRecord Server(const wchar_t* host = L"127.0.0.1", const wchar_t* user = L"bob",
                           const wchar_t* password = L"pw") {
    ServerRecord s;
    s.host = host;
    s.port = 21;
    s.user = user;
    s.password = password;
    s.serverType = SERVER_TYPE_FILE_SERVER;
    return s;
}

inline DirectoryEntry Entry(const wchar_t* name, bool folder = false, std::int64_t size = 10) {
    DirectoryEntry e;
    e.name = name;
    // Kept in step with name, since a listing entry carries its lower-case form beside the
    // original.
    e.lowerName = name;
    for (auto& c : e.lowerName) c = static_cast<wchar_t>(towlower(c));
    e.folder = folder;
    e.size = size;
    e.uncertain = 0;
    return e;
}

inline DirectoryListing Listing(const wchar_t* folder, const ServerRecord& server,
                                std::initializer_list<DirectoryEntry> entries = {}) {
    DirectoryListing l;
    // The path takes its style from the server's type, so folder and server agree.
    l.folder = CServerPath(folder, server.serverType);
    l.server = server;
    l.entries = entries;
    return l;
}

}  // namespace enginetest
