// Numbered timers of a window, as SetTimer/KillTimer give them: each id runs at most one periodic
// timer; its ticks call the owner's handler with the id on the GUI thread. The set-up (which ids run,
// at which interval) can be read back, so tests check timers without waiting for them.
#pragma once
#include <wx/event.h>
#include <wx/timer.h>

#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "platform/core/WinTypes.h"

class CWindowTimers : public wxEvtHandler {
  public:
    explicit CWindowTimers(std::function<void(UINT id)> onTimer);
    ~CWindowTimers() override;

    // Starts (or restarts with the new interval) timer id; answers id, or 0 when it cannot start.
    UINT SetTimer(UINT id, UINT intervalMs);
    bool KillTimer(UINT id);  // false when the id was not running
    void KillAll();

    bool IsRunning(UINT id) const;
    UINT Interval(UINT id) const;  // 0 when not running
    std::vector<UINT> RunningIds() const;

    // Runs the handler for id as a tick would (tests step time this way).
    void Fire(UINT id);

  private:
    void OnTick(wxTimerEvent& event);
    std::function<void(UINT)> m_onTimer;
    std::map<UINT, std::unique_ptr<wxTimer>> m_timers;
};
