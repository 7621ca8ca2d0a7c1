// The library-service connection with its send rule and reconnect question, the busy guard, the
// library combo, the choice of the last-used library, the library login with its confirmation, the
// requests that follow by right level, the forwarded item rights and the file-server account.
#include "kb/LibrarySession.h"

#include <cerrno>
#include <climits>
#include <cwchar>

#include "kb/FileServerSession.h"
#include "kb/KbFraming.h"
#include "kb/UserSession.h"
#include "platform/core/Registry.h"

namespace {

const wchar_t* const kConnectFailed = L"连接知识库服务器失败!";
// A failed send of the confirmation or of the item-tree request shows this text; the next one
// belongs to the report to the user service, so the message tells which of the two services
// failed.
const wchar_t* const kLibraryServiceFailed = L"连接网络知识库服务器失败!";
const wchar_t* const kUserServiceFailed = L"连接网络知识库服务失败!";
const wchar_t* const kNoLibraryRight = L"您没有打开该知识库的权限，无法打开该知识库!";
// CheckRequestAnswered shows this text for the first refusal and the longer notice below for later
// ones.
const wchar_t* const kBusyText = L"您对知识库请求尚未回应，请稍后再试!";
const wchar_t* const kBusyNoticeCaption = L"用户操作提示";
const wchar_t* const kBusyNoticeText =
    L"   您现在不能继续进行操作，原因是向后台服务发送的请求未能回复，可能因为超时造成的网络通讯中断，"
    L"请重新刷新知识库，具体操作请点击【查看处理方法】按钮，系统将帮助您处理当前情况。";

}  // namespace

// The search runs from the end because a library name may itself contain "[". For "Lib(h:80) [12]"
// the bracket is at 10 and the size is 14, so two characters from 11 are taken: "12". The last
// character is dropped without checking that it is "]".
std::optional<int> LibraryIdOfComboEntry(std::wstring_view entry) {
    const std::size_t open = entry.rfind(L'[');
    // An entry that ends in "[" has no final character to drop, and the length computed below
    // would wrap around; "[]" passes here and is refused as empty text.
    if (open == std::wstring_view::npos || open + 2 > entry.size()) {
        return std::nullopt;
    }
    const std::wstring text(entry.substr(open + 1, entry.size() - open - 2));
    if (text.empty()) {
        return std::nullopt;
    }
    wchar_t* end = nullptr;
    // wcstol sets errno on overflow but never resets it, so an old error would otherwise refuse a
    // good number.
    errno = 0;
    const long value = std::wcstol(text.c_str(), &end, 10);
    // The end pointer must reach the terminator, so "12x" is refused instead of being read as 12.
    if (errno != 0 || end == text.c_str() || *end != L'\0' || value < INT_MIN || value > INT_MAX) {
        return std::nullopt;
    }
    return static_cast<int>(value);
}

// The dock station's callback captures the constructor parameter, not m_context: members are
// initialised in declaration order and m_dockStation is declared before m_context. The context
// must outlive the session.
CLibrarySession::CLibrarySession(KbSessionContext& context, CUserSession& user, CLibraryViews& views)
    : m_dockStation([&context](const std::wstring& text) { context.Error(text); }),
      m_context(context),
      m_user(user),
      m_pViews(&views) {}

CLibrarySession::~CLibrarySession() = default;

bool CLibrarySession::OnWindowMessage(UINT msg, WPARAM, LPARAM) {
    if (msg == WM_KB_SELECT_LAST_LIBRARY) {
        OnKbSelectLastLibrary();
        return true;
    }
    if (msg == KbRetiredSocketsMessageId()) {
        m_retired.Sweep();
        return true;
    }
    return false;
}

// False means either a failed connect or a connection that is already open, so a caller that wants
// a new connection closes the old one first, as SwitchLibrary does through CloseOpenLibrary.
bool CLibrarySession::ConnectKnowledgeService() {
    if (m_bLibraryServiceOpen) {
        return false;
    }
    if (!m_pLibrarySocket) {
        // The value is stored before the confirmation is built, because BuildConfirm must carry
        // the session just received. The socket and its handlers are set up only when there is no
        // socket.
        m_pLibrarySocket = std::make_unique<CResourceClientSocket>(
            [this](std::uint32_t value) {
                m_dwLibrarySession = value;
                OnLibrarySessionValue();
            },
            m_context.watches);
        InstallLibraryServiceHandlers(m_pLibrarySocket->Table());
    }
    if (!Link().Connect(*m_pLibrarySocket, m_strLibraryServerAddr, m_nLibraryServerPort))
        return false;
    // Answers are matched to these requests oldest first, so an entry left from an earlier
    // connection would shift every later match.
    m_accessRequests.clear();
    return true;
}

bool CLibrarySession::CloseKnowledgeService() {
    m_accessRequests.clear();  // their answers cannot come on another connection
    return Link().Close(m_pLibrarySocket);
}

// A new link object is made for each call, so whatever must last between calls lives in the
// session's own flags and in m_retired.
KbServiceLink CLibrarySession::Link() {
    return {m_bLibraryServiceOpen, m_bLibraryServiceLost, m_bBusy, m_context, m_retired};
}

bool CLibrarySession::SendToKnowledgeService(const void* data, std::size_t size) {
    return Link().Send(
        m_pLibrarySocket.get(), data, size, [this] { CloseKnowledgeService(); },
        L"知识库服务连接已经断开，确定重连吗?",
        [this] {
            // A new connection carries no login, so the current library is logged in again at
            // once; with m_nLibraryId at -1 nothing is sent. True says that the connection stands,
            // not that the login was accepted.
            if (!ConnectKnowledgeService()) {
                m_context.Error(L"无法连接知识库服务!");
                return false;
            }
            LoginCurrentLibrary();
            return true;
        });
}

bool CLibrarySession::SendToKnowledgeService(const CKbPacket& packet) {
    return SendToKnowledgeService(packet.Data(), packet.Size());
}

// This goes straight to the socket, past the send rule and its reconnect question. A failed send
// marks the service lost and closes it.
void CLibrarySession::SendLibraryServiceKeepAlive() {
    if (!m_bLibraryServiceOpen) {
        return;
    }
    const CKbPacket packet = KbSessionPacket(kb::KB_KEEP_ALIVE, m_dwLibrarySession);
    if (!m_pLibrarySocket || !m_pLibrarySocket->Send(packet.Data(), packet.Size())) {
        m_bLibraryServiceLost = 1;
        CloseKnowledgeService();
    }
}

bool CLibrarySession::CheckRequestAnswered() {
    if (!m_bBusy) {
        return true;
    }
    // With m_nRefusals at 0 the user gets the short error; from the second refusal on, the notice.
    // The count is not reset here.
    if (m_nRefusals < 1) {
        m_context.Error(kBusyText);
    } else {
        m_context.Views().ShowBusyNotice(kBusyNoticeCaption, kBusyNoticeText);
    }
    ++m_nRefusals;
    return false;
}

void CLibrarySession::InstallLibraryServiceHandlers(CKbDispatchTable& table) {
    using H = void (CLibrarySession::*)(const std::uint8_t*, size_t);
    auto on = [&](std::uint16_t code, H handler) {
        // The table hands a handler only the packet pointer, so the length is looked up once per
        // code and captured. The inner lambda takes its values by copy because it outlives this
        // function.
        const size_t length = KbListedLength(KbServerCodes(KbService::Library), code);
        table.SetHandler(code,
                         [this, handler, length](const std::uint8_t* p) { (this->*handler)(p, length); });
    };
    using namespace libraryservice;
    // The reply code equals that of the confirm request, 0x0202; only the direction tells them
    // apart.
    on(kRepAccepted, &CLibrarySession::OnLibraryAccepted);
    on(kRepFileServerAccount, &CLibrarySession::OnFileServerAccount);
    on(kRepItems, &CLibrarySession::OnLibraryItems);
    on(kRepItem, &CLibrarySession::OnLibraryItem);
    on(kRepItemDeleted, &CLibrarySession::OnItemDeleted);
    on(kRepItemMoved, &CLibrarySession::OnItemMoved);
    on(kRepPageCount, &CLibrarySession::OnPageCount);
    on(kRepDocumentRows, &CLibrarySession::OnDocumentRows);
    on(kRepSearchResult, &CLibrarySession::OnSearchResult);
    on(kRepDocumentCreated, &CLibrarySession::OnDocumentCreated);
    on(kRepKeywords, &CLibrarySession::OnDocumentKeywords);
    on(kRepDocumentInfo, &CLibrarySession::OnDocumentInfo);
    on(kRepDocumentModified, &CLibrarySession::OnDocumentModified);
    on(kRepDocumentAccess, &CLibrarySession::OnDocumentAccess);
    on(kRepDocumentMaintained, &CLibrarySession::OnDocumentMaintained);
    on(kRepDocumentGone, &CLibrarySession::OnDocumentGone);
}

// The pointer leads into the user session's library table, so it must not be kept across a change
// of that table. With duplicate ids the first record wins.
const LibraryRecord* CLibrarySession::FindLibraryRecord(int libraryId) const {
    for (const LibraryRecord& r : m_user.m_tables.libraries) {
        if (r.libraryId == libraryId) {
            return &r;
        }
    }
    return nullptr;
}

std::wstring CLibrarySession::GetLibraryName(int libraryId) const {
    const LibraryRecord* r = FindLibraryRecord(libraryId);
    return r ? r->name : std::wstring();
}

void CLibrarySession::FillLibraryCombo() {
    m_pViews->ShowLibraryPane();
    m_pViews->ClearLibraryCombo();
    for (const LibraryRecord& r : m_user.m_tables.libraries) {
        // The id comes last in brackets because LibraryIdOfComboEntry reads it back from there.
        // Entries follow the table's order, which lets OnKbSelectLastLibrary use a table index as
        // the combo index.
        m_pViews->AddLibraryComboEntry(r.name + L"(" + r.serviceAddress + L":" +
                                       std::to_wstring(r.servicePort) + L") [" +
                                       std::to_wstring(r.libraryId) + L"]");
    }
    if (!m_user.m_tables.libraries.empty()) {
        // Posted, not called, so the choice runs as a message of its own after the combo is
        // filled.
        m_context.Post(WM_KB_SELECT_LAST_LIBRARY, 0, 0);
    }
}

void CLibrarySession::OnKbSelectLastLibrary() {
    // The table is checked again because it may have changed between the post and this message.
    if (m_user.m_tables.libraries.empty()) {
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
    // Without a match the index stays 0 and the first library is opened.
    if (serverIp == m_user.m_strUserServerAddr && serverPort == m_user.m_nUserServerPort &&
        userId == m_user.m_nUserId) {
        for (std::size_t i = 0; i < m_user.m_tables.libraries.size(); ++i) {
            if (m_user.m_tables.libraries[i].libraryId == libraryId) {
                index = static_cast<int>(i);
                break;
            }
        }
    }
    m_pViews->SelectLibraryComboEntry(index);
    SwitchLibrary();
}

void CLibrarySession::OpenLibrary(int libraryId) {
    if (m_nDocumentQuery) {
        m_strCurrentItemCode.clear();
    }
    const LibraryRecord* record = FindLibraryRecord(libraryId);
    // LoginLibrary judges the stored right level, so it is set before any login. Address and port
    // are stored further down because a later reconnect uses them again.
    if (record) {
        m_nLibraryRecordValue = record->firstValue;
        m_nLibraryRight = record->rightLevel;
    }
    // A record without address or port ends the opening with no message; the id of -1 keeps
    // LoginCurrentLibrary from logging in.
    if (!record || record->serviceAddress.empty() || record->servicePort == 0) {
        m_nLibraryId = -1;
        return;
    }
    m_strLibraryServerAddr = record->serviceAddress;
    m_nLibraryServerPort = record->servicePort;
    // An access text the login field cannot hold is refused before anything is sent.
    if (!libraryservice::FitsAccessText(record->accessText) || !ConnectKnowledgeService()) {
        m_nLibraryId = -1;
        m_context.Error(kConnectFailed);
        return;
    }
    LoginLibrary(libraryId);
}

bool CLibrarySession::LoginCurrentLibrary() {
    return m_nLibraryId >= 0 && LoginLibrary(m_nLibraryId);
}

// The login runs in steps: this request brings the session value, OnLibrarySessionValue answers
// with the confirmation, and the accepted reply starts OnLibraryLoginAccepted. True therefore
// means only that the login was handed to the send rule.
bool CLibrarySession::LoginLibrary(int libraryId) {
    if (m_nLibraryRight == -1 || m_nLibraryRight == 2) {
        // Nothing can be done on a library the user may not open: the connection goes and the user
        // learns why nothing opens.
        m_nLibraryId = -1;
        CloseKnowledgeService();
        m_context.Ask(kNoLibraryRight, L"提示", KbBox::Information);
        return false;
    }
    const LibraryRecord* record = FindLibraryRecord(libraryId);
    if (!record) {
        m_nLibraryId = -1;
        return false;
    }
    // The id is set before the send because the send may reconnect, and LoginCurrentLibrary then
    // needs it.
    m_nLibraryId = libraryId;
    const CKbPacket login = libraryservice::BuildLogin(static_cast<std::uint32_t>(m_user.m_nUserId),
                                                       m_user.IsCurrentLibraryAdministrator(),
                                                       record->accessText, LoadCredentialKeys().a);
    // An empty packet means that the access text exceeds its field of 35 bytes.
    if (login.Empty()) {
        m_nLibraryId = -1;
        return false;
    }
    SendToKnowledgeService(login);
    return true;
}

void CLibrarySession::OnLibrarySessionValue() {
    ConfirmLibraryLogin();
}

void CLibrarySession::ConfirmLibraryLogin() {
    if (!SendToKnowledgeService(libraryservice::BuildConfirm(m_dwLibrarySession))) {
        m_nLibraryId = -1;
        m_context.Error(kLibraryServiceFailed);
    }
}

void CLibrarySession::OnLibraryAccepted(const std::uint8_t*, size_t) {
    OnLibraryLoginAccepted();
}

bool CLibrarySession::RequestItemTree() {
    // Levels 0 and 1 ask with flag 0, others with 1; level 5, for example, sends 1.
    const std::uint8_t allItems = m_nLibraryRight == 0 || m_nLibraryRight == 1 ? 0 : 1;
    return SendToKnowledgeService(libraryservice::BuildItemTree(m_dwLibrarySession, allItems));
}

// Levels 0 and 1 request the tree and report the library to the user service; levels 3 to 15
// request only the tree. Other levels send neither but still reach the status line and the stored
// id.
void CLibrarySession::OnLibraryLoginAccepted() {
    const bool perItem = m_nLibraryRight == 0 || m_nLibraryRight == 1;
    const bool oneLevel = m_nLibraryRight >= 3 && m_nLibraryRight <= 15;
    if (perItem || oneLevel) {
        if (!RequestItemTree()) {
            m_nLibraryId = -1;
            m_context.Error(kLibraryServiceFailed);
            return;
        }
    }
    if (perItem) {
        // This packet goes to the user service, so it carries the user session value, not the
        // library one. Its code 0x1005 means a sort-key change on the library service.
        const CKbPacket report = libraryservice::BuildReportLibrary(
            m_user.m_dwUserSession, static_cast<std::uint32_t>(m_user.m_nUserId),
            static_cast<std::uint32_t>(m_nLibraryId), static_cast<std::uint32_t>(m_nLibraryRecordValue),
            static_cast<std::uint32_t>(m_nLibraryRight));
        if (!m_user.SendToUserService(report)) {
            m_nLibraryId = -1;
            m_context.Error(kUserServiceFailed);
            return;
        }
    }
    if (m_user.IsCurrentLibraryAdministrator()) {
        m_context.Views().ShowLoginStatus(m_user.m_strStatusText + L"，当前知识库管理员", 360);
    } else {
        m_context.Views().ShowLoginStatus(m_user.m_strStatusText, 240);
    }
    // Written only once the requests have gone out, so a failed one leaves the previously
    // remembered library for OnKbSelectLastLibrary.
    CProfile::Instance().WriteInt(L"LastHistory", L"ResourceID", m_nLibraryId);
}

void CLibrarySession::ForwardItemRights() {
    // 250 rights go out as packets of 100, 100 and 50. The first failed send ends the loop, so the
    // remaining packets do not each run into the send rule.
    for (const CKbPacket& packet :
         libraryservice::BuildItemRights(m_dwLibrarySession, m_user.m_tables.itemRights)) {
        if (!SendToKnowledgeService(packet)) {
            return;
        }
    }
}

void CLibrarySession::OnFileServerAccount(const std::uint8_t* p, size_t n) {
    // Parsing fills a local record, so a reply that fails to parse leaves the stored account
    // untouched.
    libraryservice::FileServerAccount account;
    if (libraryservice::ParseFileServerAccount(p, n, LoadCredentialKeys().b, account)) {
        m_fileServerAccount = std::move(account);
    }
}

void CLibrarySession::SwitchLibrary() {
    const std::wstring entry = m_pViews->SelectedLibraryEntry();
    if (entry.empty()) {
        return;
    }
    const bool reload = entry == m_strOpenLibraryEntry;
    if (reload && !m_context.Ask(L"要刷新当前知识库吗?", L"警告", KbBox::OkCancelQuestion)) {
        return;
    }
    // The entry is checked before anything goes: one that names no library of the session leaves
    // the open library as it is.
    const std::optional<int> id = LibraryIdOfComboEntry(entry);
    if (!id || !FindLibraryRecord(*id)) {
        return;
    }
    // The old connection must be closed before OpenLibrary, since ConnectKnowledgeService answers
    // false while one is open and that would show as a failed connect.
    CloseOpenLibrary();
    m_strOpenLibraryEntry = entry;
    m_pViews->ClearTree();
    m_pViews->ResetTreeState();
    m_pViews->ClearDocumentRows();
    OpenLibrary(*id);
}

void CLibrarySession::CloseOpenLibrary() {
    // The file server's queue goes first, and the next 5000 builds the next library's tree.
    if (m_pFileServer)
        m_pFileServer->OnLibraryClosing();
    m_bBeginMaintenanceEnabled = 0;
    m_bEndMaintenanceEnabled = 0;
    ClearDocumentLists();
    m_libraryItems.Clear();
    m_user.m_tables.itemRights.clear();  // the next library's rights come with its own report
    CloseKnowledgeService();
    // From here until the next login, LoginCurrentLibrary sends nothing.
    m_nLibraryId = -1;
}
