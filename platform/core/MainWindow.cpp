/*
 * Keeps the window in one atomic that threads share without a mutex.
 */
#include "platform/core/MainWindow.h"

#include <atomic>

namespace {
std::atomic<HWND> g_mainWindow{nullptr};
}

void SetMainWindowTarget(HWND window) {
    g_mainWindow.store(window);
}

HWND GetMainWindowTarget() {
    return g_mainWindow.load();
}
