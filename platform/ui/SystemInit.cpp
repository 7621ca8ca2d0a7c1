/*
 * Stands in for platform start-up: the steps do little more than succeed, unless a test has put
 * them in g_faults. The fault set and the count of Winsock starts share g_mutex, so both may be
 * used from several threads.
 */
#include "platform/ui/SystemInit.h"

#include <csignal>
#include <mutex>
#include <set>

namespace {
std::mutex g_mutex;
std::set<SystemInitStep> g_faults;
int g_winsockStarted = 0;

bool Fails(SystemInitStep step) {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_faults.count(step) != 0;
}
}  // namespace

bool InitRichEditLibrary() {
    return !Fails(SystemInitStep::RichEdit);
}

bool InitSockets() {
    if (Fails(SystemInitStep::Sockets))
        return false;
    // Writing to a closed socket then gives an error the caller can handle instead of ending the
    // process.
    std::signal(SIGPIPE, SIG_IGN);
    return true;
}

void EnableControlContainer() {}
void SetProcessDpiAware() {}
bool InitOle() {
    return !Fails(SystemInitStep::Ole);
}
void EnableThreeDControls() {}

int StartWinsock(WORD requested, WORD* offered) {
    if (Fails(SystemInitStep::Winsock))
        return 10091;  // the network subsystem is not ready
    // Fails has released the mutex by now. Below, g_faults is read directly, because calling Fails
    // again would lock the same mutex twice.
    std::lock_guard<std::mutex> lock(g_mutex);
    ++g_winsockStarted;
    if (offered)
        *offered = g_faults.count(SystemInitStep::WinsockVersion) ? MAKEWORD(2, 2) : requested;
    return 0;
}

void CleanupWinsock() {
    std::lock_guard<std::mutex> lock(g_mutex);
    // A clean-up without a matching start leaves the count at zero.
    if (g_winsockStarted > 0)
        --g_winsockStarted;
}

void InitCommonControls() {}
void UninitializeCom() {}

void FailSystemInitStepForTests(SystemInitStep step) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_faults.insert(step);
}

void ClearSystemInitFaults() {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_faults.clear();
}

int WinsockStartCount() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_winsockStarted;
}
