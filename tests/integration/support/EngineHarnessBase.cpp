/*
 * Gives the engine a clock that moves only through Advance and collects the status ids it posts to
 * the main window. The constructor installs both and the destructor takes both back, while the
 * time itself carries over to the next harness. Ids that WaitStatus reads while looking for
 * another stay in m_statuses until TakeStatuses hands them out.
 */
#include "tests/integration/support/EngineHarnessBase.h"

#include <atomic>
#include <chrono>

#include "platform/core/MainWindow.h"
#include "transfer/engine/EngineClock.h"
#include "transfer/engine/EngineMessages.h"

namespace vktest {

namespace {
// Atomic, since the engine may read the time on its own thread while a test advances it.
std::atomic<std::time_t> g_now{1800000000};
std::time_t TestNow() {
    return g_now.load();
}
}  // namespace

std::time_t EngineHarnessBase::Now() {
    return g_now.load();
}

void EngineHarnessBase::Advance(int seconds) {
    g_now += seconds;
}

EngineHarnessBase::EngineHarnessBase() {
    SetEngineTimeSource(&TestNow);
    SetMainWindowTarget(&m_status);
}

EngineHarnessBase::~EngineHarnessBase() {
    // What is still held frees its records with the messages.
    m_held.clear();
    SetMainWindowTarget(nullptr);
    SetEngineTimeSource(nullptr);
}

bool EngineHarnessBase::TakeHeld(int type, PostedMessage& out) {
    for (auto it = m_held.begin(); it != m_held.end(); ++it) {
        if (FteReplyType(it->wParam) == type) {
            out = std::move(*it);
            m_held.erase(it);
            return true;
        }
    }
    return false;
}

std::vector<UINT> EngineHarnessBase::TakeStatuses() {
    // Ids kept by WaitStatus were posted before those still queued, so they come first.
    std::vector<UINT> ids = std::move(m_statuses);
    m_statuses.clear();
    PostedMessage m;
    while (m_status.Take(m, 0))
        if (m.msg == WM_KB_ENGINE_STATUS)
            ids.push_back(static_cast<UINT>(m.wParam));
    return ids;
}

bool EngineHarnessBase::WaitStatus(UINT id, int ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    // A match here stays in the list, so waiting again for the same id succeeds at once until
    // TakeStatuses empties it.
    for (UINT seen : m_statuses)
        if (seen == id)
            return true;
    while (std::chrono::steady_clock::now() < end) {
        PostedMessage m;
        if (!m_status.Take(m, 20) || m.msg != WM_KB_ENGINE_STATUS)
            continue;
        m_statuses.push_back(static_cast<UINT>(m.wParam));
        if (m.wParam == id)
            return true;
    }
    return false;
}

}  // namespace vktest
