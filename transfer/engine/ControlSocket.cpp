#include "transfer/engine/ControlSocket.h"

#include "platform/core/AsyncSocket.h"
#include "platform/core/MainWindow.h"
#include "platform/core/TextUtil.h"
#include "transfer/engine/MainThread.h"
#include "transfer/engine/SpeedLimit.h"

CControlSocket::CControlSocket(CMainThread* owner) : m_pOwner(owner) {}

CControlSocket::~CControlSocket() = default;

void CControlSocket::Close() {
    m_pDirectoryListing.reset();
}

void CControlSocket::SetCurrentServer(const ServerRecord& server) {
    m_CurrentServer = server;
    AddSecret(server.password);
    AddSecret(server.account);
    if (m_pOwner)
        m_pOwner->NoteCurrentServer(server);
}

void CControlSocket::SetDirectoryListing(const DirectoryListing* listing, bool post) {
    if (!listing)
        return;
    m_pDirectoryListing = std::make_unique<DirectoryListing>(*listing);
    SetCurrentServer(listing->server);
    if (post && m_pOwner)
        m_pOwner->SetDirectoryListing(listing);
}

void CControlSocket::ShowStatus(UINT id, int) const {
    PostMessage(GetMainWindowTarget(), WM_KB_ENGINE_STATUS, id, 0);
}

void CControlSocket::ShowStatus(const std::wstring& text, int type) const {
    LogText(type, text);
}

std::wstring CControlSocket::ConvertDomainName(const std::wstring& host) {
    return ConvertDomainNameToAscii(host);
}

void CControlSocket::ReportOperationDone(int result) {
    int id = m_Operation.nOpMode != CSMODE_NONE && m_pOwner ? m_pOwner->GetCurrentCommand().id : 0;
    if (!m_pOwner)
        return;
    // Not busy before the reply goes: its receiver may hand over the next command at once.
    m_pOwner->SetBusy(false);
    m_pOwner->PostReply(FTE_REPLY_DONE, id, result);
}
