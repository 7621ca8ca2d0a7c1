// The application's main window as a message target, for code without a GUI (the transfer engine
// posts its status texts there). The GUI sets it once its main frame exists and clears it before
// the frame goes.
#pragma once
#include "platform/core/WindowMessage.h"

void SetMainWindowTarget(HWND window);
// The main window, or null when none is set.
HWND GetMainWindowTarget();
