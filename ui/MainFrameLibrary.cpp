// The library-service session of the main frame: the library combo, the choice of the last-used
// library, the library login with its confirmation, the requests that follow by right level, the
// forwarded item rights and the file-server account.
#include <wx/msgdlg.h>

#include "kb/KbFraming.h"
#include "kb/LibraryServicePackets.h"
#include "platform/core/Registry.h"
#include "platform/ui/MessageBox.h"
#include "ui/MainFrame.h"

namespace {

const wchar_t* const kConnectFailed = L"连接知识库服务器失败!";
const wchar_t* const kLibraryServiceFailed = L"连接网络知识库服务器失败!";
const wchar_t* const kUserServiceFailed = L"连接网络知识库服务失败!";
const wchar_t* const kNoLibraryRight = L"您没有打开该知识库的权限，无法打开该知识库!";

}  // namespace

// The dispatch table passes a handler just the data pointer, so the listed length of each code is
// looked up once here and captured with it. The lambdas also capture the frame, so the table must
// not dispatch after the frame is gone.
void CMainFrame::InstallLibraryServiceHandlers(CKbDispatchTable& table) {
    using H = void (CMainFrame::*)(const std::uint8_t*, size_t);
    auto on = [&](std::uint16_t code, H handler) {
        const size_t length = KbListedLength(KbServerCodes(KbService::Library), code);
        table.SetHandler(code,
                         [this, handler, length](const std::uint8_t* p) { (this->*handler)(p, length); });
    };
    using namespace libraryservice;
    on(kRepAccepted, &CMainFrame::OnLibraryAccepted);
    on(kRepFileServerAccount, &CMainFrame::OnFileServerAccount);
    on(kRepItems, &CMainFrame::OnLibraryItems);
    on(kRepItem, &CMainFrame::OnLibraryItem);
    on(kRepItemDeleted, &CMainFrame::OnItemDeleted);
    on(kRepItemMoved, &CMainFrame::OnItemMoved);
    on(kRepPageCount, &CMainFrame::OnPageCount);
    on(kRepDocumentRows, &CMainFrame::OnDocumentRows);
    on(kRepSearchResult, &CMainFrame::OnSearchResult);
    on(kRepDocumentCreated, &CMainFrame::OnDocumentCreated);
    on(kRepKeywords, &CMainFrame::OnDocumentKeywords);
    on(kRepDocumentInfo, &CMainFrame::OnDocumentInfo);
    on(kRepDocumentModified, &CMainFrame::OnDocumentModified);
    on(kRepDocumentAccess, &CMainFrame::OnDocumentAccess);
    on(kRepDocumentMaintained, &CMainFrame::OnDocumentMaintained);
    on(kRepDocumentGone, &CMainFrame::OnDocumentGone);
}

// The result points into m_tables.libraries and is valid until that vector changes. An unknown id
// gives null, which callers have to check.
const LibraryRecord* CMainFrame::FindLibraryRecord(int libraryId) const {
    for (const LibraryRecord& r : m_tables.libraries) {
        if (r.libraryId == libraryId) {
            return &r;
        }
    }
    return nullptr;
}

wxString CMainFrame::GetLibraryName(int libraryId) const {
    const LibraryRecord* r = FindLibraryRecord(libraryId);
    return r ? wxString(r->name) : wxString();
}

void CMainFrame::FillLibraryCombo() {
    m_pLibraryViews->ShowLibraryPane();
    m_pLibraryViews->ClearLibraryCombo();
    for (const LibraryRecord& r : m_tables.libraries) {
        // SwitchLibrary reads the id back out of this text, so the entry must end with the id in
        // square brackets: "Name(host:7000) [12]" yields 12. Brackets in the library name do no
        // harm, because the last "[" is the one used.
        m_pLibraryViews->AddLibraryComboEntry(wxString::Format(
            L"%s(%s:%d) [%d]", wxString(r.name), wxString(r.serviceAddress), r.servicePort, r.libraryId));
    }
    if (!m_tables.libraries.empty()) {
        // Posted rather than called, so the choice and the connection it leads to run after the
        // current handler has returned.
        PostMessage(this, WM_KB_SELECT_LAST_LIBRARY, 0, 0);
    }
}

void CMainFrame::OnKbSelectLastLibrary() {
    // The message was queued, so the list is checked again in case it has been emptied meanwhile.
    if (m_tables.libraries.empty()) {
        return;
    }
    const CProfile& profile = CProfile::Instance();
    const std::wstring serverIp = profile.GetString(L"LastHistory", L"ServerIP", L"");
    const int serverPort = profile.GetInt(L"LastHistory", L"ServerPort", 0);
    const int userId = profile.GetInt(L"LastHistory", L"UserID", 0);
    const int libraryId = profile.GetInt(L"LastHistory", L"ResourceID", 0);
    // The remembered library is the last one of this user on this server: all three must match, or a
    // second user of the machine would open the first user's library.
    int index = 0;
    // Index 0, the first library, stands unless the remembered one is found. With ids 5, 8 and 12,
    // a remembered 8 selects index 1, while a remembered 9 falls back to index 0.
    if (serverIp == m_strUserServerAddr.ToStdWstring() && serverPort == m_nUserServerPort &&
        userId == m_nUserId) {
        for (std::size_t i = 0; i < m_tables.libraries.size(); ++i) {
            if (m_tables.libraries[i].libraryId == libraryId) {
                index = static_cast<int>(i);
                break;
            }
        }
    }
    m_pLibraryViews->SelectLibraryComboEntry(index);
    SwitchLibrary();
}

// Takes the library's values from its record, connects to its service and logs in. A failure on
// the way leaves m_nLibraryId at -1, the mark for no open library. SwitchLibrary has closed the
// former connection before it calls this.
void CMainFrame::OpenLibrary(int libraryId) {
    if (m_nDocumentQuery) {
        m_strCurrentItemCode.clear();
    }
    const LibraryRecord* record = FindLibraryRecord(libraryId);
    if (record) {
        m_nLibraryRecordValue = record->firstValue;
        // LoginLibrary and the steps after acceptance decide by this member, so it must be set
        // before the login.
        m_nLibraryRight = record->rightLevel;
    }
    // A library without a service address or port cannot be connected to; it ends here without a
    // message.
    if (!record || record->serviceAddress.empty() || record->servicePort == 0) {
        m_nLibraryId = -1;
        return;
    }
    // ConnectKnowledgeService takes no arguments, so address and port are stored before the call.
    m_strLibraryServerAddr = record->serviceAddress;
    m_nLibraryServerPort = record->servicePort;
    // An access text the login field cannot hold is refused before anything is sent.
    if (!libraryservice::FitsAccessText(record->accessText) || !ConnectKnowledgeService()) {
        m_nLibraryId = -1;
        VkMessageBox(kConnectFailed, L"错误", wxOK | wxICON_EXCLAMATION, this);
        return;
    }
    LoginLibrary(libraryId);
}

// Repeats the login for the library already chosen. With none chosen (-1) it returns false and
// sends nothing.
bool CMainFrame::LoginCurrentLibrary() {
    return m_nLibraryId >= 0 && LoginLibrary(m_nLibraryId);
}

// True means a login was built and passed on, not that it was accepted. ConfirmLibraryLogin
// answers the session value, and OnLibraryAccepted marks the acceptance. Each refusal here sets
// m_nLibraryId to -1.
bool CMainFrame::LoginLibrary(int libraryId) {
    if (m_nLibraryRight == -1 || m_nLibraryRight == 2) {
        // Nothing can be done on a library the user may not open: the connection goes and the user
        // learns why nothing opens.
        m_nLibraryId = -1;
        CloseKnowledgeService();
        VkMessageBox(kNoLibraryRight, L"提示", wxOK | wxICON_INFORMATION, this);
        return false;
    }
    const LibraryRecord* record = FindLibraryRecord(libraryId);
    if (!record) {
        m_nLibraryId = -1;
        return false;
    }
    // Set before the login is built, because IsCurrentLibraryAdministrator takes no id and has to
    // be asked about the library being opened.
    m_nLibraryId = libraryId;
    const CKbPacket login =
        libraryservice::BuildLogin(static_cast<std::uint32_t>(m_nUserId), IsCurrentLibraryAdministrator(),
                                   record->accessText, LoadCredentialKeys().a);
    // An empty packet means the login could not be built, so nothing is sent.
    if (login.Empty()) {
        m_nLibraryId = -1;
        return false;
    }
    SendToKnowledgeService(login);
    return true;
}

void CMainFrame::OnLibrarySessionValue() {
    ConfirmLibraryLogin();
}

// The confirmation carries m_dwLibrarySession, so that value must have been received before this
// runs.
void CMainFrame::ConfirmLibraryLogin() {
    if (!SendToKnowledgeService(libraryservice::BuildConfirm(m_dwLibrarySession))) {
        m_nLibraryId = -1;
        VkMessageBox(kLibraryServiceFailed, L"错误", wxOK | wxICON_EXCLAMATION, this);
    }
}

void CMainFrame::OnLibraryAccepted(const std::uint8_t*, size_t) {
    OnLibraryLoginAccepted();
}

// The flag sent depends on the right level: 0 and 1 send 0, and other levels, such as 5, send 1.
bool CMainFrame::RequestItemTree() {
    const std::uint8_t allItems = m_nLibraryRight == 0 || m_nLibraryRight == 1 ? 0 : 1;
    return SendToKnowledgeService(libraryservice::BuildItemTree(m_dwLibrarySession, allItems));
}

// Levels 0 and 1 request the tree and also report the library to the user service; levels 3 to 15
// request the tree alone. A failed send returns early, so neither the status text nor the
// remembered library changes.
void CMainFrame::OnLibraryLoginAccepted() {
    const bool perItem = m_nLibraryRight == 0 || m_nLibraryRight == 1;
    const bool oneLevel = m_nLibraryRight >= 3 && m_nLibraryRight <= 15;
    if (perItem || oneLevel) {
        if (!RequestItemTree()) {
            m_nLibraryId = -1;
            VkMessageBox(kLibraryServiceFailed, L"错误", wxOK | wxICON_EXCLAMATION, this);
            return;
        }
    }
    if (perItem) {
        // This packet goes to the user service, so it carries m_dwUserSession and not the library
        // session used for the tree request.
        const CKbPacket report = libraryservice::BuildReportLibrary(
            m_dwUserSession, static_cast<std::uint32_t>(m_nUserId), static_cast<std::uint32_t>(m_nLibraryId),
            static_cast<std::uint32_t>(m_nLibraryRecordValue), static_cast<std::uint32_t>(m_nLibraryRight));
        if (!SendToUserService(report)) {
            m_nLibraryId = -1;
            VkMessageBox(kUserServiceFailed, L"错误", wxOK | wxICON_EXCLAMATION, this);
            return;
        }
    }
    if (IsCurrentLibraryAdministrator()) {
        ShowLoginStatus(m_strStatusText + L"，当前知识库管理员", 360);
    } else {
        ShowLoginStatus(m_strStatusText, 240);
    }
    // Written last, so a library whose requests could not be sent is not remembered.
    // OnKbSelectLastLibrary and FillLibraryTree read this value back.
    CProfile::Instance().WriteInt(L"LastHistory", L"ResourceID", m_nLibraryId);
}

// The rights may take several packets. The first failed send stops the loop, and packets already
// sent are not taken back.
void CMainFrame::ForwardItemRights() {
    for (const CKbPacket& packet : libraryservice::BuildItemRights(m_dwLibrarySession, m_tables.itemRights)) {
        if (!SendToKnowledgeService(packet)) {
            return;
        }
    }
}

// Parsed into a local first, so a reply that does not parse leaves the stored account unchanged.
void CMainFrame::OnFileServerAccount(const std::uint8_t* p, size_t n) {
    libraryservice::FileServerAccount account;
    if (libraryservice::ParseFileServerAccount(p, n, LoadCredentialKeys().b, account)) {
        m_fileServerAccount = std::move(account);
    }
}
