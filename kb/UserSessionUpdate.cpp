// The user session's part of the daily update check: started by the login result, run on a thread
// of its own, and the client's close once the updater runs.
#include "kb/UserSession.h"
#include "platform/core/TextUtil.h"

UINT CUserSession::UpdateCheckDoneMessageId() {
    static const UINT id = RegisterWindowMessage(L"VelkorKmUpdateCheckDone");
    return id;
}

void CUserSession::PostUpdateCheck() {
    m_context.Post(WM_KB_UPDATE_CHECK);
}

void CUserSession::OnKbUpdateCheck() {
    wchar_t version[16] = {};
    if (AnsiToWide(kClientVersionText, version, 16, CP_ACP))
        CheckForUpdate(version);
}

bool CUserSession::CheckForUpdate(const std::wstring& version) {
    return m_updateCheck.Start(m_context.target, UpdateCheckDoneMessageId(), WideToUtf8(version));
}

void CUserSession::OnUpdateCheckDone(UpdateCheckOutcome::Result result) {
    // The thread has posted its last act; joining it now takes no time.
    m_updateCheck.Wait();
    if (result == UpdateCheckOutcome::Result::UpdaterStarted)
        m_context.Views().CloseForUpdate();
}
