// What every engine harness shares: the engine's calendar clock as a test clock moved by hand, the
// status ids the engine posts to the main window, and the replies held while a test waits for
// another kind.
#pragma once
#include <ctime>
#include <vector>

#include "platform/core/WindowMessage.h"

namespace vktest {

class EngineHarnessBase {
  public:
    // Status ids posted to the main window so far (taken out of the queue).
    std::vector<UINT> TakeStatuses();
    // Waits until status id was posted (true), at most ms; statuses seen meanwhile are kept.
    bool WaitStatus(UINT id, int ms = 5000);

    // The engine's calendar clock, one for every harness of the process.
    static std::time_t Now();
    static void Advance(int seconds);

  protected:
    // Sets the test clock and the main-window target; the destructor takes both back.
    EngineHarnessBase();
    ~EngineHarnessBase();
    EngineHarnessBase(const EngineHarnessBase&) = delete;
    EngineHarnessBase& operator=(const EngineHarnessBase&) = delete;

    // Moves the oldest held reply of type into out; false when none is held.
    bool TakeHeld(int type, PostedMessage& out);

    std::vector<PostedMessage> m_held;  // replies taken while waiting for another kind

  private:
    MessageQueueTarget m_status;
    std::vector<UINT> m_statuses;  // taken while waiting for one
};

}  // namespace vktest
