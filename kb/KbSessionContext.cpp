/*
 * Gives the session code null-tolerant access to its owner's views, prompts and message target,
 * and supplies the connect time-out and the retired-sockets message number.
 */
#include "kb/KbSessionContext.h"

#include "platform/core/Registry.h"

namespace {

CSessionViews g_noViews;

}  // namespace

CSessionViews& KbSessionContext::Views() const {
    return views ? *views : g_noViews;
}

bool KbSessionContext::Ask(const std::wstring& text, const std::wstring& caption, KbBox kind) const {
    return prompts && prompts->ShowMessageBox(text, caption, kind);
}

bool KbSessionContext::Post(UINT msg, WPARAM wParam, LPARAM lParam) const {
    return target && PostMessage(target, msg, wParam, lParam);
}

int KbConnectTimeoutMs() {
    const int seconds = CProfile::Instance().GetInt(L"Settings", L"ConnectTimeout", 10);
    // A value out of range falls back to 10, not to the nearest bound: 300 gives 10000 ms.
    return (seconds >= 1 && seconds <= 120 ? seconds : 10) * 1000;
}

UINT KbRetiredSocketsMessageId() {
    static const UINT id = RegisterWindowMessage(L"VelkorKmRetiredSockets");
    return id;
}
