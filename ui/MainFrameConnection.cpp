// The two knowledge-base connections of the main frame: connect, close, the send rule with the lost
// flag and the reconnect question, the keep-alives, the busy guard and the credential text routines.
#include <wx/msgdlg.h>

#include "kb/ClientSocket.h"
#include "kb/CredentialCipher.h"
#include "platform/ui/GuiSocketNotifier.h"
#include "platform/ui/MessageBox.h"
#include "ui/MainFrame.h"
#include "ui/NoticeDlg.h"

namespace {

const wchar_t* const kBusyText = L"您对知识库请求尚未回应，请稍后再试!";
const wchar_t* const kBusyNoticeCaption = L"用户操作提示";
const wchar_t* const kBusyNoticeText =
    L"   您现在不能继续进行操作，原因是向后台服务发送的请求未能回复，可能因为超时造成的网络通讯中断，"
    L"请重新刷新知识库，具体操作请点击【查看处理方法】按钮，系统将帮助您处理当前情况。";
constexpr int kHelpPageReconnect = 2;

}  // namespace

// Returns true only when this call opened the connection; false also means that it was open
// already. Callers that want a fresh connection must close the old one first, as ConnectAndGreet
// does.
bool CMainFrame::ConnectUserService() {
    if (m_bUserServiceOpen) {
        return false;
    }
    // A socket object left by a failed attempt is used again, and the handlers are installed once
    // per object. After a close the pointer is null, so the next connect builds a new one.
    if (!m_pUserSocket) {
        m_pUserSocket = std::make_unique<CClientSocket>(
            [this](std::uint32_t value) {
                // The session value is stored before OnUserSessionValue runs, so code called from
                // there already finds the new value.
                m_dwUserSession = value;
                OnUserSessionValue();
            },
            GuiSocketWatches());
        InstallUserServiceHandlers(m_pUserSocket->Table());
    }
    if (!m_pUserSocket->Create() ||
        !m_pUserSocket->Connect(m_strUserServerAddr.ToStdWstring(), m_nUserServerPort)) {
        m_bUserServiceOpen = 0;
        return false;
    }
    m_bUserServiceOpen = 1;
    // One busy flag serves both connections; opening or closing either of them clears it.
    m_bBusy = 0;
    return true;
}

// Follows the same steps as ConnectUserService, with its own socket, session value and handler
// table.
bool CMainFrame::ConnectKnowledgeService() {
    if (m_bLibraryServiceOpen) {
        return false;
    }
    if (!m_pLibrarySocket) {
        m_pLibrarySocket = std::make_unique<CResourceClientSocket>(
            [this](std::uint32_t value) {
                m_dwLibrarySession = value;
                OnLibrarySessionValue();
            },
            GuiSocketWatches());
        InstallLibraryServiceHandlers(m_pLibrarySocket->Table());
    }
    if (!m_pLibrarySocket->Create() ||
        !m_pLibrarySocket->Connect(m_strLibraryServerAddr.ToStdWstring(), m_nLibraryServerPort)) {
        m_bLibraryServiceOpen = 0;
        return false;
    }
    m_bLibraryServiceOpen = 1;
    m_bBusy = 0;
    return true;
}

// Takes ownership of a socket and closes it at once, but delays deletion while the socket is still
// inside its receive loop. The caller's pointer is null after the move.
void CMainFrame::RetireSocket(std::unique_ptr<CKbSocket> socket) {
    if (!socket) {
        return;
    }
    socket->Close();
    if (!socket->InReceive()) {
        return;  // deleted here
    }
    // Closed from inside its own read notification: the framing loop still runs on it, so it is
    // deleted once that notification has returned.
    m_retiredSockets.push_back(std::move(socket));
    // CallAfter runs from the event loop, which may be a nested one, such as that of a message box
    // opened by a handler. Sockets still receiving are therefore kept, and a later retirement
    // sweeps them again.
    CallAfter([this] {
        std::erase_if(m_retiredSockets, [](const std::unique_ptr<CKbSocket>& s) { return !s->InReceive(); });
    });
}

bool CMainFrame::CloseUserService() {
    // The busy flag is cleared even when there is no open connection and the function returns
    // false.
    m_bBusy = 0;
    if (m_bUserServiceOpen != 1) {
        return false;
    }
    RetireSocket(std::move(m_pUserSocket));
    m_bUserServiceOpen = 0;
    return true;
}

bool CMainFrame::CloseKnowledgeService() {
    m_bBusy = 0;
    if (m_bLibraryServiceOpen != 1) {
        return false;
    }
    RetireSocket(std::move(m_pLibrarySocket));
    m_bLibraryServiceOpen = 0;
    return true;
}

// Returns true only when the data was sent. A failed send on an open connection marks it lost and
// closes it; the next send then asks about reconnecting. If the connection is neither open nor
// lost, the call just returns false.
bool CMainFrame::SendToUserService(const void* data, std::size_t size) {
    if (m_bUserServiceOpen) {
        if (m_pUserSocket && m_pUserSocket->Send(static_cast<const std::uint8_t*>(data), size)) {
            return true;
        }
        m_bUserServiceLost = 1;
        CloseUserService();
        return false;
    }
    if (m_bUserServiceLost) {
        // The flag is cleared before the question, so that another send made while the box is open
        // does not ask again. Refusing or failing to reconnect sets it once more, and a later send
        // can repeat the question.
        m_bUserServiceLost = 0;
        const int answer =
            VkMessageBox(L"用户服务连接已经断开，确定重连吗?", L"重连网络", wxYES_NO | wxICON_QUESTION, this);
        if (answer != wxYES || !ConnectAndGreet()) {
            m_bUserServiceLost = 1;
        }
    }
    // This is false even after a successful reconnection: the data is not sent again, so the
    // caller must repeat its request.
    return false;
}

bool CMainFrame::SendToKnowledgeService(const void* data, std::size_t size) {
    if (m_bLibraryServiceOpen) {
        if (m_pLibrarySocket && m_pLibrarySocket->Send(static_cast<const std::uint8_t*>(data), size)) {
            return true;
        }
        m_bLibraryServiceLost = 1;
        CloseKnowledgeService();
        return false;
    }
    if (m_bLibraryServiceLost) {
        m_bLibraryServiceLost = 0;
        // The connection is not flagged open on this path, so the call only clears the busy flag.
        CloseKnowledgeService();
        const int answer = VkMessageBox(L"知识库服务连接已经断开，确定重连吗?", L"重连网络",
                                        wxYES_NO | wxICON_QUESTION, this);
        if (answer != wxYES) {
            m_bLibraryServiceLost = 1;
        } else if (!ConnectKnowledgeService()) {
            VkMessageBox(L"无法连接知识库服务!", L"错误", wxOK | wxICON_EXCLAMATION, this);
            m_bLibraryServiceLost = 1;
        } else {
            // Here a reconnection is followed by a login to the current library, where the user
            // service sends a hello through ConnectAndGreet.
            LoginCurrentLibrary();
        }
    }
    return false;
}

bool CMainFrame::SendToUserService(const CKbPacket& packet) {
    return SendToUserService(packet.Data(), packet.Size());
}

bool CMainFrame::SendToKnowledgeService(const CKbPacket& packet) {
    return SendToKnowledgeService(packet.Data(), packet.Size());
}

// Returns 1 when the connection is open and the hello has been sent, otherwise 0 after an error
// box. An open connection is closed first because ConnectUserService refuses to work on one.
int CMainFrame::ConnectAndGreet() {
    if (m_bUserServiceOpen) {
        CloseUserService();
    }
    if (!ConnectUserService()) {
        VkMessageBox(L"连接网络知识库服务失败!", L"错误", wxOK | wxICON_EXCLAMATION, this);
        // The failed connection object stays, flagged open, so that the next attempt or keep-alive
        // closes and deletes it first.
        m_bUserServiceOpen = 1;
        return 0;
    }
    // The tables are emptied before the hello goes out, so nothing that arrives in answer to it
    // can be wiped. If the hello fails, SendToUserService has already set the lost flag and closed
    // the connection.
    ClearSessionTables();
    if (!SendToUserService(CKbPacket::Request(KbService::User, kb::KB_REQ_HELLO))) {
        VkMessageBox(L"连接网络知识库服务失败!", L"错误", wxOK | wxICON_EXCLAMATION, this);
        return 0;
    }
    return 1;
}

void CMainFrame::SendUserServiceKeepAlive() {
    if (!m_bUserServiceOpen) {
        return;
    }
    const CKbPacket packet = KbSessionPacket(kb::KB_KEEP_ALIVE, m_dwUserSession);
    // The keep-alive writes to the socket directly instead of using SendToUserService. A failure
    // only sets the lost flag and closes; the reconnect question waits until a request is sent.
    if (!m_pUserSocket || !m_pUserSocket->Send(packet.Data(), packet.Size())) {
        m_bUserServiceLost = 1;
        CloseUserService();
    }
}

void CMainFrame::SendLibraryServiceKeepAlive() {
    if (!m_bLibraryServiceOpen) {
        return;
    }
    const CKbPacket packet = KbSessionPacket(kb::KB_KEEP_ALIVE, m_dwLibrarySession);
    if (!m_pLibrarySocket || !m_pLibrarySocket->Send(packet.Data(), packet.Size())) {
        m_bLibraryServiceLost = 1;
        CloseKnowledgeService();
    }
}

// Callers go on only when this returns true. While a request is unanswered, the first refusal
// (m_nRefusals 0) shows a plain message box; from the second on, the notice dialog with its help
// button is shown. The counter is not reset here.
bool CMainFrame::CheckRequestAnswered() {
    if (!m_bBusy) {
        return true;
    }
    if (m_nRefusals < 1) {
        VkMessageBox(kBusyText, L"错误", wxOK | wxICON_EXCLAMATION, this);
    } else {
        if (m_pNoticeDlg == nullptr) {
            new CViewHelpDlg(this);  // registers itself as the current notice dialog
        }
        CViewHelpDlg* dlg = m_pNoticeDlg;
        dlg->SetTitle(kBusyNoticeCaption);
        dlg->Show();
        dlg->CentreOnParent();
        dlg->SetFocus();
        dlg->SetNoticeText(kBusyNoticeText);
        // The face name has to be set before ApplyTextFont, which puts it to use.
        dlg->m_strFaceName = "Verdana";
        dlg->ApplyTextFont();
        m_nHelpPageChoice = kHelpPageReconnect;
    }
    ++m_nRefusals;
    return false;
}

int CMainFrame::EncipherToHexText(std::string_view plain, char* field, std::size_t fieldSize) const {
    // The leading :: selects the free function; without it the name would find this member.
    // Enciphering uses key a of the pair and DecipherHexText uses key b, so the two must not be
    // swapped. The keys are loaded on each call.
    return ::EncipherToHexText(plain, LoadCredentialKeys().a, field, fieldSize);
}

std::size_t CMainFrame::DecipherHexText(const char* hex, std::size_t hexSize, char* out,
                                        std::size_t outSize) const {
    return ::DecipherHexText(hex, hexSize, LoadCredentialKeys().b, out, outSize);
}
