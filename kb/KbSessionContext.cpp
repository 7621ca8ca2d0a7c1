#include "kb/KbSessionContext.h"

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

UINT KbRetiredSocketsMessageId() {
    static const UINT id = RegisterWindowMessage(L"VelkorKmRetiredSockets");
    return id;
}
