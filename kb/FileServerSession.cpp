/*
 * Ties the open library to its file server: it derives the local cache roots from the remote base
 * folder, connects through the command queue, and turns engine replies and status ids into session
 * state. SetRemoteBaseFolder has to run before ConnectFileServer, which refuses to connect until
 * the folder has passed its check. The tree is built when the connected status arrives, not when
 * the connect call returns. Listings go to the views first and then to the library's listing step.
 * Transfers are checked and queued by AddTransferToQueue, and StartTransferQueue sets them going.
 */
#include "kb/FileServerSession.h"

#include <algorithm>
#include <cwchar>
#include <cwctype>
#include <filesystem>

#include "kb/LibrarySession.h"
#include "kb/UserSession.h"
#include "platform/core/ResourceStrings.h"
#include "platform/core/TextUtil.h"
#include "transfer/engine/EngineMessages.h"
#include "transfer/engine/FileStatus.h"
#include "transfer/engine/OptionsStore.h"
#include "transfer/engine/TransferApi.h"
#include "transfer/queue/TransferQueue.h"

namespace {

constexpr UINT IDS_CONNECTED = 5000;
constexpr UINT IDS_DISCONNECTED = 5006;
constexpr UINT IDS_CANT_CONNECT = 5100;
constexpr UINT IDS_CANT_GET_LIST = 5105;
constexpr wchar_t kConnectRefused[] = L"连接知识库文件服务器失败,无法获取有效文件!";
constexpr wchar_t kStampFile[] = L"fileconfig.xcng";
constexpr wchar_t kUnsafeName[] = L"文件名或路径不安全，未加入传输队列: ";

enum : int {
    OPTION_LAST_PATH = 23,
    OPTION_ASCII_FILES = 29,
    OPTION_LAST_TYPE = 60,
};

// Error texts the transfer queue retries on its own: the status bar only.
bool IsErrorBoxStatus(UINT id) {
    // Both ends of the range count as errors, so 5100 and 5105 give a box while 5000 and 5006 do
    // not. The five ids excluded below lie inside the range and still reach the status bar.
    if (id < 5100 || id > 5162)
        return false;
    return id != 5121 && id != 5122 && id != 5128 && id != 5154 && id != 5155;
}

bool HasControlCharacter(const std::wstring& s) {
    return std::any_of(s.begin(), s.end(), [](wchar_t c) { return c < 0x20 || c == 0x7F; });
}

// One name of a path: not empty, not "." or "..", no separator, no control character.
bool IsSafeSegment(const std::wstring& s) {
    return !s.empty() && s != L"." && s != L".." && s.find_first_of(L"/\\") == std::wstring::npos &&
           !HasControlCharacter(s);
}

// Also catches a drive with no separator after it, such as "C:notes", which IsSafeSegment lets
// through because a colon is not a separator.
bool HasDrivePrefix(const std::wstring& s) {
    return s.size() >= 2 && s[1] == L':' && std::iswalpha(s[0]);
}

// The names of a relative folder text ("\" or "/" between them); false when one is unsafe or the
// text is absolute or names a drive.
bool SplitRelativeFolder(const std::wstring& text, std::vector<std::wstring>& out) {
    out.clear();
    if (text.empty())
        return true;
    if (text[0] == L'/' || text[0] == L'\\' || HasDrivePrefix(text))
        return false;
    std::wstring segment;
    // Runs one step past the end so that the last name is stored without needing a closing
    // separator; the size test comes first, so that index is not read. "a//b\c" gives a, b, c, as
    // empty pieces are skipped.
    for (size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == L'/' || text[i] == L'\\') {
            if (!segment.empty()) {
                // On refusal, out still holds the names found before the bad one, so callers may
                // use it only after a true result.
                if (!IsSafeSegment(segment))
                    return false;
                out.push_back(segment);
            }
            segment.clear();
        } else {
            segment += text[i];
        }
    }
    return true;
}

std::wstring Upper(std::wstring s) {
    for (wchar_t& c : s) c = static_cast<wchar_t>(std::towupper(c));
    return s;
}

}  // namespace

// ---- views' defaults

bool CFileServerViews::FillTransferInfo(TransferFileRecord& transfer) const {
    const DirectoryListing* listing = ShownListing();
    if (!listing)
        return false;
    transfer.server = listing->server;
    // -1 stays when the listing has no file of that name; a folder with the same name does not
    // count. Uploads get their real size from the caller afterwards.
    transfer.size = -1;
    for (const DirectoryEntry& e : listing->entries)
        if (!e.folder && e.name == transfer.remoteFile)
            transfer.size = e.size;
    return true;
}

void CFileServerViews::AskEngineQuestion(std::unique_ptr<CAsyncRequestData> request, CTransferApi* api) {
    // Nobody to ask: a file-exists question skips the file, any other question is refused.
    if (!request || !api)
        return;
    const int answer = request->nRequestType == FTE_ASYNCREQUEST_OVERWRITE ? FILEEXISTS_SKIP : 0;
    api->SetAsyncRequestResult(answer, std::move(request));
}

std::wstring CFileServerViews::TemporaryFolder() const {
    std::error_code ec;
    // The error_code form returns an empty path on failure instead of throwing, which is why the
    // text is tested for empty before back() is read.
    std::wstring folder = std::filesystem::temp_directory_path(ec).wstring();
    if (folder.empty() || folder.back() != L'/')
        folder += L'/';
    return folder;
}

// ---- session

CFileServerSession::CFileServerSession(KbSessionContext& context, CUserSession& user,
                                       CLibrarySession& library)
    : m_context(context), m_user(user), m_library(library) {}

// Null pointers are accepted: without a queue the connect calls do nothing, and without a transfer
// queue nothing is queued. The queue gets its owner and transfer link here, before it is asked to
// connect.
void CFileServerSession::SetEngine(CTransferApi* api, CCommandQueue* queue, CTransferQueue* transfers) {
    m_pApi = api;
    m_pQueue = queue;
    m_pTransfers = transfers;
    if (m_pQueue) {
        m_pQueue->SetOwner(this);
        m_pQueue->SetTransferLink(transfers);
    }
}

std::wstring CFileServerSession::SystemTitle() const {
    return m_user.m_strAppTitle;
}

std::wstring CFileServerSession::FileServerPassword() const {
    return m_library.m_fileServerAccount.password;
}

bool CFileServerSession::OnWindowMessage(UINT msg, WPARAM wParam, LPARAM) {
    if (msg == WM_KB_CONNECT_FILE_SERVER) {
        OnKbConnectFileServer();
        return true;
    }
    if (msg == WM_KB_ENGINE_STATUS) {
        OnKbEngineStatus(static_cast<UINT>(wParam));
        return true;
    }
    return false;
}

// ---- the connection

bool CFileServerSession::NormaliseRemoteBaseFolder(std::wstring& folder) {
    // Rewrites the text in place to start and end with "/": " docs/kb " becomes "/docs/kb/" and
    // empty text becomes "/". The rewriting stands even when the result is then refused.
    folder = TrimW(folder);
    if (folder.empty()) {
        folder = L"/";
        return true;
    }
    if (folder.front() != L'/')
        folder.insert(folder.begin(), L'/');
    if (folder.back() != L'/')
        folder += L'/';
    // The folder comes from the server and becomes part of every local cache path.
    if (HasControlCharacter(folder) || folder.find(L'\\') != std::wstring::npos)
        return false;
    size_t start = 1;
    while (start < folder.size()) {
        // The closing "/" added above means find always succeeds here. In "/docs/kb/" the names
        // are cut at 1 to 5 and 6 to 8, and start reaches 9, the size. A doubled "/" gives an
        // empty name and is refused.
        const size_t end = folder.find(L'/', start);
        const std::wstring segment = folder.substr(start, end - start);
        if (!IsSafeSegment(segment))
            return false;
        start = end + 1;
    }
    return true;
}

// Needs the account, user name and library id filled in beforehand. With map path "/cache", user
// "ann", library 7 and remote folder "docs", the cache root is "/cache/ann_7" and the local
// library root "/cache/ann_7/docs/". A refused folder leaves the local library root empty and
// blocks ConnectFileServer.
void CFileServerSession::SetRemoteBaseFolder() {
    // A reference, so the account itself keeps the normalised folder.
    std::wstring& folder = m_library.m_fileServerAccount.remoteFolder;
    m_bBaseFolderValid = NormaliseRemoteBaseFolder(folder);
    std::wstring mapPath = m_pViews->LocalMapPath();
    if (!mapPath.empty() && mapPath.back() != L'/')
        mapPath += L'/';
    m_library.m_strLibraryCacheRoot =
        mapPath + m_user.m_strUserName + L"_" + std::to_wstring(m_library.m_nLibraryId);
    // The roots are local paths, "/" between names already.
    m_library.m_strLocalLibraryRoot = m_bBaseFolderValid ? m_library.m_strLibraryCacheRoot + folder : L"";
}

void CFileServerSession::OnKbConnectFileServer() {
    if (!m_pQueue)
        return;  // a session without an engine (a test of the library session alone) has no file server
    if (!ConnectFileServer())
        m_context.Error(kConnectRefused);
}

int CFileServerSession::ConnectFileServer() {
    if (!m_bBaseFolderValid)
        return 0;
    const libraryservice::FileServerAccount& a = m_library.m_fileServerAccount;
    return SetUpFileServer(a.host, a.userName, a.password, a.port);
}

int CFileServerSession::SetUpFileServer(const std::wstring& host, const std::wstring& user,
                                        const std::wstring& password, std::uint16_t port) {
    // Starts from a fresh record so that nothing of the previous library's server carries over.
    m_server = ServerRecord();
    m_server.host = host;
    m_server.port = port;
    m_server.user = user;
    m_server.password = password;
    m_server.firewallBypass = 0;
    m_server.dontSavePassword = 0;
    m_server.serverType = SERVER_TYPE_FILE_SERVER;
    m_server.name = L"10";
    m_server.transferMode = 0;
    m_server.timeZoneOffset = 0;
    // A result of 1 means only that the queue took the connect command; m_bFileServerConnected is
    // set later, when OnKbEngineStatus receives IDS_CONNECTED.
    return m_pQueue && m_pQueue->Connect(m_server) ? 1 : 0;
}

void CFileServerSession::OnLibraryClosing() {
    if (m_pQueue && (m_pQueue->IsBusy() || m_pQueue->IsConnected())) {
        m_pQueue->Cancel();
        m_pQueue->Disconnect();
    }
    // Cleared even without a live connection, since OnKbEngineStatus builds the library tree only
    // while this flag is 0.
    m_bFileServerConnected = 0;
}

// Closes the connection before emptying the library's data, and tells the file views last, when
// the id is already -1.
void CFileServerSession::ClearLibrary() {
    OnLibraryClosing();
    m_library.m_bBeginMaintenanceEnabled = 0;
    m_library.m_bEndMaintenanceEnabled = 0;
    m_library.ClearDocumentLists();
    m_library.m_libraryItems.Clear();
    m_library.CloseKnowledgeService();
    m_library.m_nLibraryId = -1;
    m_library.Views().ClearTree();
    m_library.Views().ClearDocumentRows();
    m_pViews->OnLibraryCleared();
}

// ---- engine replies and status texts

void CFileServerSession::OnTransferReply(WPARAM wParam, LPARAM lParam) {
    // The packed wParam holds the reply type and a value; lParam is a plain number or a posted
    // object, depending on the type. Out-of-range replies are dropped before lParam is
    // interpreted.
    if (wParam >= FTE_REPLY_WPARAM_LIMIT)
        return;
    switch (FteReplyType(wParam)) {
        case FTE_REPLY_DONE:
            if (!m_bClosing && m_pQueue)
                m_pQueue->OnEngineReply(static_cast<int>(lParam), FteReplyValue(wParam));
            break;
        case FTE_REPLY_LISTING: {
            std::unique_ptr<DirectoryListing> listing = AdoptPosted<DirectoryListing>(lParam);
            if (!listing)
                break;
            // Everything needed from the listing is read before ShowListing takes ownership of it.
            if (m_pQueue)
                m_pQueue->SetCurrentPath(listing->folder);
            OptionsStore::SetOptionString(OPTION_LAST_PATH, listing->folder.GetSafePath());
            OptionsStore::SetOptionNumber(OPTION_LAST_TYPE, listing->server.serverType);
            m_pViews->ShowListing(std::move(listing));
            // The local pointer is empty after the move, so the step works on the listing the
            // views now hold, and is skipped if they hold none.
            if (const DirectoryListing* shown = m_pViews->ShownListing())
                m_library.RunListingStep(*shown);
            break;
        }
        case FTE_REPLY_ASYNC_REQUEST: {
            // Owned from here on every path: answered, queued for the user, or freed.
            std::unique_ptr<CAsyncRequestData> request = AdoptPosted<CAsyncRequestData>(lParam);
            if (m_bClosing || !request)
                break;
            // TakeSilentOverwrite is reached only for overwrite questions; the order of the tests
            // keeps other requests from calling it.
            if (FteReplyValue(wParam) == FTE_ASYNCREQUEST_OVERWRITE && m_pTransfers &&
                m_pTransfers->TakeSilentOverwrite()) {
                // The row that runs this transfer has shown progress: its own partial file resumes.
                if (m_pApi)
                    m_pApi->SetAsyncRequestResult(FILEEXISTS_RESUME, std::move(request));
                break;
            }
            m_pViews->AskEngineQuestion(std::move(request), m_pApi);
            break;
        }
        case FTE_REPLY_STATUS_TEXT:
            // Adopted only to be freed: the returned owner is a temporary and dies at once. The
            // same holds for the transfer status below.
            AdoptPosted<EngineStatusMessage>(lParam);
            break;
        case FTE_REPLY_TRANSFER_STATUS:
            AdoptPosted<FileTransferStatus>(lParam);
            break;
        case FTE_REPLY_QUIT:
            m_pViews->CloseMainWindow();
            break;
        default:
            break;
    }
}

void CFileServerSession::OnKbEngineStatus(UINT id) {
    const std::wstring text = LoadResourceString(id);
    m_context.Views().ShowMessageText(text);
    if (IsErrorBoxStatus(id)) {
        // A failed connection drops the whole library, while a failed listing only ends the
        // pending operation and gives the commands back. Both resets come before the error box.
        if (id == IDS_CANT_CONNECT) {
            ClearLibrary();
            m_library.m_nRequestedCode = 0;
            m_library.m_nCurrentCode = 0;
        } else if (id == IDS_CANT_GET_LIST) {
            m_library.m_currentDocument.documentId = L"-1";
            m_library.m_nRequestedCode = 0;
            m_library.m_nCurrentCode = 0;
            m_library.RestoreCommandStates();
        }
        if (!text.empty())
            m_context.Error(text);
    }
    // A repeated connected status does not rebuild the tree; that takes an OnLibraryClosing in
    // between.
    if (id == IDS_CONNECTED && !m_bFileServerConnected) {
        m_bFileServerConnected = 1;
        m_library.BuildLibraryTree();
    } else if (id == IDS_DISCONNECTED) {
        // Blanks the disconnect text that was put up at the top of this method.
        m_context.Views().ShowMessageText(L"");
    }
}

// Offers to send back a file that was downloaded for opening and has since changed. The same
// record is reused with its direction flipped, so local file, remote folder and server stay as
// they were. Only download rows with open mode 1 or 2 qualify.
void CFileServerSession::OnQueueFileChanged(std::unique_ptr<QueueItem> row) {
    if (!row || !row->transfer.download || (row->openMode != 1 && row->openMode != 2))
        return;
    row->transfer.download = 0;
    std::wstring text = LoadResourceString(5412);  // "\"%s\"已经被改动过。..."
    const size_t at = text.find(L"%s");
    if (at != std::wstring::npos)
        text.replace(at, 2, row->transfer.localFile);
    if (m_context.Ask(text, LoadResourceString(5413), KbBox::Question) && m_pTransfers) {
        // Queued with open mode 3, which the test at the top does not accept, so the upload row
        // does not raise the question again.
        m_pTransfers->AddItem(row->transfer, 1, 3);
        StartTransferQueue(2);
    }
}

// The gate before an operation, and not a pure query: it can clear the library, start a library
// switch or drop the requested code. The connection is tested before the pending listing because
// ClearLibrary makes the later questions pointless.
bool CFileServerSession::CanStartOperation() {
    if (m_library.m_bBusy) {
        m_context.Ask(L"请等待资料窗口中的资料加载完成再继续操作!", L"提示", KbBox::Error);
        return false;
    }
    if (!m_bFileServerConnected) {
        m_library.m_nRequestedCode = 0;
        ClearLibrary();
        if (m_context.Ask(L"后台服务连接存在异常，需要重新连接吗!", L"错误", KbBox::Question))
            m_library.SwitchLibrary();
        // False even when the user agrees to reconnect; the operation has to be started again
        // afterwards.
        return false;
    }
    if (m_library.m_nRequestedCode != 0) {
        if (!m_context.Ask(L"网络文件列表切换尚未完成，如果需要打断请按确定!", L"网络忙", KbBox::Question))
            return false;
        m_library.m_nRequestedCode = 0;
    }
    if (!m_pTransfers || m_pTransfers->IsEmpty())
        return true;
    m_pViews->ShowPendingTransfersNotice();
    return false;
}

// ---- the transfer-queue feed

int CFileServerSession::TransferTypeOf(const std::wstring& name) {
    // Returns 1 for a name on the option's list and 2 otherwise, ignoring case. Each list entry
    // must be followed by ";": with "txt;htm;", "Readme.TXT" matches the suffix ".TXT" and gives
    // 1.
    const std::wstring upper = Upper(name);
    const std::wstring list = OptionsStore::GetOptionString(OPTION_ASCII_FILES);
    const bool hasDot = upper.find(L'.') != std::wstring::npos;
    size_t start = 0;
    for (size_t end; (end = list.find(L';', start)) != std::wstring::npos; start = end + 1) {
        const std::wstring entry = Upper(list.substr(start, end - start));
        // A name without a dot, such as "Makefile", can match only the entry "."; ordinary entries
        // are compared as suffixes with their dot, so "txt" does not match "mytxt".
        if (!hasDot) {
            if (entry == L".")
                return 1;
        } else if (!entry.empty()) {
            const std::wstring suffix = L"." + entry;
            if (upper.size() >= suffix.size() &&
                upper.compare(upper.size() - suffix.size(), suffix.size(), suffix) == 0)
                return 1;
        }
    }
    return 2;
}

void CFileServerSession::RefuseName(const std::wstring& name) {
    m_strLastRefusal = name;
    m_context.Views().ShowMessageText(kUnsafeName + name);
}

// Checks one file, works out its local and remote ends and adds a row without starting the queue.
// An unsafe name is reported through RefuseName; the other early exits leave without a message.
void CFileServerSession::AddTransferToQueue(int download, const std::wstring& name,
                                            const std::wstring& remoteSubfolder,
                                            const std::wstring& localFolder, const CServerPath* remotePath,
                                            int queueClass, const std::wstring& user,
                                            const std::wstring& password, int openMode,
                                            const std::wstring& localNameGiven) {
    // The folder stamp is bookkeeping of the local cache and is not transferred in either
    // direction.
    if (name == kStampFile || !m_pTransfers)
        return;
    if (download) {
        const DirectoryListing* shown = m_pViews->ShownListing();
        if (!shown || shown->entries.empty())
            return;
    } else if (!m_bUploadPermitted && !m_library.IsMaintenanceInProgress() && !m_pViews->UploadPermitted()) {
        return;
    }
    // Names come from listings, the clipboard and drops: each must be one plain name, and the folder
    // between the local root and it plain names only.
    std::vector<std::wstring> subdirs;
    // The drive test is for uploads only, because a download's local name gets its colon replaced
    // below: "C:notes" is saved as "C_notes". SplitRelativeFolder fills subdirs as it checks, so
    // they are complete only once the whole test has passed.
    if (!IsSafeSegment(name) || (!download && HasDrivePrefix(name)) ||
        (!localNameGiven.empty() && !IsSafeSegment(localNameGiven)) ||
        !SplitRelativeFolder(remoteSubfolder, subdirs)) {
        RefuseName(remoteSubfolder.empty() ? name : remoteSubfolder + L"/" + name);
        return;
    }

    TransferFileRecord t;
    t.download = download ? 1 : 0;
    t.remoteFile = name;
    t.transferType = TransferTypeOf(name);

    // The local file.
    std::wstring localName = localNameGiven.empty() ? name : localNameGiven;
    // Only the local name changes: "a?b.txt" is stored as "a_b.txt" while remoteFile keeps the
    // server's spelling. wcschr would also match a null character, but IsSafeSegment has already
    // refused those.
    if (download)
        for (wchar_t& c : localName)
            if (std::wcschr(L"/:*?<>|", c))
                c = L'_';
    // A download to be opened goes straight into the temporary folder, ignoring localFolder and
    // the sub-folders.
    if (openMode != 0 && download) {
        t.localFile = m_pViews->TemporaryFolder() + localName;
    } else {
        // Trailing separators go first so that joining does not double them: "/home/ann/" with
        // sub-folders a and b and "x.txt" gives "/home/ann/a/b/x.txt".
        std::wstring folder = localFolder.empty() ? m_pViews->LocalBrowserFolder() : localFolder;
        while (!folder.empty() && (folder.back() == L'/' || folder.back() == L'\\')) folder.pop_back();
        std::wstring path = folder;
        for (const std::wstring& s : subdirs) path += L"/" + s;
        t.localFile = path + L"/" + localName;
    }

    // The remote folder: the one given (a listing's, or a batch's own folder); else the drop target
    // or the shown folder, with the sub-folders.
    if (remotePath && !remotePath->IsEmpty()) {
        t.remotePath = *remotePath;
    } else {
        CServerPath base;
        // A drop target that cannot be parsed falls back to the shown folder, just like an empty
        // one.
        if (m_strDropTargetPath.empty() || !base.SetSafePath(m_strDropTargetPath)) {
            const DirectoryListing* shown = m_pViews->ShownListing();
            base = shown ? shown->folder : CServerPath();
        }
        for (const std::wstring& s : subdirs) base.AddSubdir(s);
        t.remotePath = base;
    }
    if (t.remotePath.IsEmpty())
        return;

    // Has to follow the setting of remoteFile, which it looks up, and precede the size and account
    // changes below, because it overwrites both server and size.
    if (!m_pViews->FillTransferInfo(t))
        return;
    if (!download) {
        std::int64_t size = 0;
        // An upload's size comes from the disk, not the listing; a local file whose size cannot be
        // read is not queued.
        if (!GetFileSize64(t.localFile, size))
            return;
        t.size = size;
    }
    // A given user replaces name and password together, so the listing's password is not paired
    // with another account.
    if (!user.empty()) {
        t.server.user = user;
        t.server.password = password;
    }
    m_pTransfers->AddItem(t, queueClass, openMode);
    m_nTransferKind = download ? 0 : 1;
    m_pViews->ShowTransferPane();
}

void CFileServerSession::StartTransferQueue(int mode) {
    if (!m_pTransfers)
        return;
    m_pTransfers->GetProcessMode();
    m_pTransfers->StartProcessing(mode);
}
