// The start-up steps that the original platform needed before a window could open (rich-edit library,
// socket library, Winsock version, OLE, control container, DPI awareness, common controls). Here most
// have nothing to do and succeed; each can be made to fail by a test so that the refusals the
// start-up shows are tested for real.
#pragma once
#include "platform/core/WinTypes.h"

enum class SystemInitStep {
    RichEdit,
    Sockets,
    ControlContainer,
    DpiAwareness,
    Ole,
    Winsock,         // the socket library does not start
    WinsockVersion,  // it starts but offers another version than asked
    CommonControls,
};

bool InitRichEditLibrary();
// Prepares the process for sockets (a peer that closes never kills the process with SIGPIPE).
bool InitSockets();
void EnableControlContainer();
void SetProcessDpiAware();
bool InitOle();
void EnableThreeDControls();
// Starts the socket library asking for a version (low byte major, high byte minor); 0 when it
// started, with the version it offers in *offered.
int StartWinsock(WORD requested, WORD* offered);
void CleanupWinsock();
void InitCommonControls();
void UninitializeCom();

constexpr WORD MAKEWORD(unsigned lo, unsigned hi) {
    return static_cast<WORD>((lo & 0xFFu) | ((hi & 0xFFu) << 8));
}

// Tests: makes one step fail until cleared (ClearSystemInitFaults).
void FailSystemInitStepForTests(SystemInitStep step);
void ClearSystemInitFaults();
int WinsockStartCount();  // started and not yet cleaned up
