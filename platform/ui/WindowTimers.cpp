/*
 * Keeps one wxTimer per id in a map and sends their ticks to a single handler. The object is
 * itself the event handler of its timers, so OnTick gets the id from the event and goes through
 * Fire, the same way a test steps time.
 */
#include "platform/ui/WindowTimers.h"

CWindowTimers::CWindowTimers(std::function<void(UINT)> onTimer) : m_onTimer(std::move(onTimer)) {
    Bind(wxEVT_TIMER, &CWindowTimers::OnTick, this);
}

CWindowTimers::~CWindowTimers() {
    KillAll();
}

UINT CWindowTimers::SetTimer(UINT id, UINT intervalMs) {
    // Zero is the failure answer and so cannot be an id; the upper limit is the largest int, the
    // type wxTimer takes its id in.
    if (id == 0 || id > 0x7FFFFFFFu || intervalMs == 0)
        return 0;
    auto& t = m_timers[id];
    if (!t)
        t = std::make_unique<wxTimer>(this, static_cast<int>(id));
    if (!t->Start(static_cast<int>(intervalMs), wxTIMER_CONTINUOUS)) {
        // A timer that fails to restart is dropped as well, so its id no longer counts as set.
        m_timers.erase(id);
        return 0;
    }
    return id;
}

bool CWindowTimers::KillTimer(UINT id) {
    auto it = m_timers.find(id);
    if (it == m_timers.end())
        return false;
    it->second->Stop();
    m_timers.erase(it);
    return true;
}

void CWindowTimers::KillAll() {
    for (auto& [id, t] : m_timers) t->Stop();
    m_timers.clear();
}

bool CWindowTimers::IsRunning(UINT id) const {
    auto it = m_timers.find(id);
    return it != m_timers.end() && it->second->IsRunning();
}

UINT CWindowTimers::Interval(UINT id) const {
    // A running id is surely in the map, so at() below cannot throw.
    if (!IsRunning(id))
        return 0;
    return static_cast<UINT>(m_timers.at(id)->GetInterval());
}

std::vector<UINT> CWindowTimers::RunningIds() const {
    std::vector<UINT> ids;
    for (auto& [id, t] : m_timers)
        if (t->IsRunning())
            ids.push_back(id);
    return ids;
}

void CWindowTimers::Fire(UINT id) {
    if (m_onTimer)
        m_onTimer(id);
}

void CWindowTimers::OnTick(wxTimerEvent& event) {
    Fire(static_cast<UINT>(event.GetId()));
}
