// Description files of new documents, the page list and the description pages.
#include <algorithm>
#include <filesystem>

#include "kb/CachePath.h"
#include "kb/DocumentSession.h"
#include "kb/FileServerSession.h"
#include "kb/LibrarySession.h"
#include "kb/UTil.h"
#include "platform/core/PathSafety.h"
#include "platform/core/ProgramPath.h"
#include "platform/core/TextUtil.h"
#include "transfer/queue/CommandQueue.h"

// Prepares the local folder, then branches on flag: zero lists the remote folder for fetching,
// anything else creates the remote folder and lists it for the upload. A description type other
// than "1" has its local folder emptied before that upload; type "1" skips this, which keeps a web
// page saved a moment earlier. The result is -1 only when the fetch listing cannot start; other
// failures answer 0. Command states are restored here on failure, not once a listing has been
// started.
int CDocumentSession::OnKbCreateDescription(WPARAM flag) {
    ClearDocumentLists();
    const DocumentRecord& doc = m_library.m_currentDocument;
    if (!GuardPaths(doc)) {
        RestoreCommandStates();
        return 0;
    }
    // The last character is the slash that lets file names be appended directly; the folder calls
    // below get the path without it.
    const std::wstring folder = LocalDocumentFolder();
    CUTil util;
    if (!util.CreateDirectoryPath(folder.substr(0, folder.size() - 1))) {
        m_context.Error(L"创建" + folder.substr(0, folder.size() - 1) + L"文件夹出错!");
        RestoreCommandStates();
        return 0;
    }
    // A document filed from the current web page: the page is saved into its folder, and the
    // listing step uploads it as the description.
    if (m_library.m_bFromWebPage) {
        // Cleared before the question, so neither a refusal nor a failed save carries the request
        // over to the next document.
        m_library.m_bFromWebPage = 0;
        // Cancelling skips the save and carries on with the description; only a save that was
        // agreed to and failed ends the operation.
        if (m_context.Ask(L"确定保存该网页并上传吗?", L"提示", KbBox::OkCancelQuestion) &&
            !m_pViews->SaveActiveWebPage(folder.substr(0, folder.size() - 1))) {
            m_context.Ask(L"保存当前网页文件失败!", L"提示", KbBox::Error);
            RestoreCommandStates();
            return 0;
        }
    }
    // Set after the web page step, so a failed save leaves the former value.
    m_nNewDocument = static_cast<int>(flag);
    if (flag == 0) {
        if (!ListRemoteFolder(KB_PENDING_FETCH)) {
            RestoreCommandStates();
            return -1;
        }
        return 0;
    }
    // A new document: its remote folder, its first description, then the upload.
    if (doc.descriptionType != L"1" &&
        !util.DeleteFolderContents(folder.substr(0, folder.size() - 1), false)) {
        RestoreCommandStates();
        return 0;
    }
    // A missing queue and a refused MakeDir share one failure path, which also requests a state
    // change for the document, its id read as decimal text.
    CCommandQueue* queue = m_fileServer.CommandQueue();
    if (!queue || !queue->MakeDir(CServerPath(RemoteDocumentFolder(), SERVER_TYPE_FILE_SERVER))) {
        RestoreCommandStates();
        m_library.RequestSetDocumentState(
            static_cast<std::uint32_t>(std::wcstoul(doc.documentId.c_str(), nullptr, 10)), 4, 0);
        m_context.Error(L"由于连接服务异常，无法在远程创建相关的知识文件目录,操作失败");
        return 0;
    }
    // Only type "0" gets a generated description file. It is written after the folder was emptied,
    // or it would be deleted again, and before the listing that leads to the upload.
    if (doc.descriptionType == L"0" && !WriteDescriptionFile(DescriptionFilePath())) {
        m_context.Error(L"创建知识描述文件 '" + DescriptionFilePath() + L"' 失败!");
        RestoreCommandStates();
        return 0;
    }
    if (!ListRemoteFolder(KB_PENDING_UPLOAD_NEW))
        RestoreCommandStates();
    return 0;
}

// Appends to out without clearing it. Empty segments are dropped, so "/a//b/" gives "a" and "b",
// and leading, doubled or trailing slashes make no difference to a comparison.
void CDocumentSession::SplitRemotePath(const std::wstring& path, std::vector<std::wstring>& out) {
    size_t start = 0;
    while (start < path.size()) {
        const size_t end = path.find(L'/', start);
        const std::wstring segment = path.substr(start, end == std::wstring::npos ? end : end - start);
        if (!segment.empty())
            out.push_back(segment);
        if (end == std::wstring::npos)
            break;
        start = end + 1;
    }
}

// Drops the common leading segments, climbs one "../" for each segment left in from, then descends
// into what is left of to. From "/kb/a/b/" to "/kb/c/" the common part is "kb", giving "../../c/".
// Equal paths give an empty text.
std::wstring CDocumentSession::RelativeRemotePath(const std::wstring& from, const std::wstring& to) {
    std::vector<std::wstring> a, b;
    SplitRemotePath(from, a);
    SplitRemotePath(to, b);
    size_t n = 0;
    while (n < a.size() && n < b.size() && a[n] == b[n]) ++n;
    std::wstring relative;
    for (size_t i = n; i < a.size(); ++i) relative += L"../";
    for (size_t i = n; i < b.size(); ++i) relative += b[i] + L"/";
    return relative;
}

// A null listing gives an empty page list. Names must be plain path segments because they are
// later appended to the local document folder.
void CDocumentSession::LoadPageList(const DirectoryListing* listing) {
    std::vector<std::wstring> pages;
    if (listing)
        for (const DirectoryEntry& e : listing->entries)
            if (!e.folder && IsDescriptionPage(e.name) && IsPlainPathSegment(e.name))
                pages.push_back(e.name);
    SetPages(std::move(pages));
}

// Sorting comes first because m_nCurrentPage is an index into the sorted list. An empty list uses
// -1 for "no page", which the paging handlers refuse; otherwise the first page becomes current.
// The view is told last, when list and index agree.
void CDocumentSession::SetPages(std::vector<std::wstring> pages) {
    m_pages = std::move(pages);
    std::sort(m_pages.begin(), m_pages.end());
    if (m_pages.empty()) {
        m_bPreviousPage = m_bNextPage = 0;
        m_nCurrentPage = -1;
    } else {
        m_bPreviousPage = 0;
        m_bNextPage = m_pages.size() >= 2;
        m_nCurrentPage = 0;
    }
    m_pViews->SetPageList(m_pages, m_nCurrentPage);
}

void CDocumentSession::ShowEmptyDescription(const std::wstring& title) {
    // Checked before anything changes, so without a window the current page stays as it was.
    if (!m_pViews->DescriptionWindow()) {
        m_context.Ask(L"创建网页描述类型的资料失败!", L"提示", KbBox::Error);
        return;
    }
    m_pViews->NavigateDescription(GetProgramFolder() + L"Help_Net/EmptyDes.htm", title);
    // With -1 the next and previous handlers do nothing; the first-page handler and the page box
    // set a valid index again.
    m_nCurrentPage = -1;
    m_pViews->SetPageBoxText(L"Empty");
    m_pViews->SetWindowTitle(L"Empty");
}

void CDocumentSession::ShowDescriptionPage() {
    const DocumentRecord& doc = m_library.m_currentDocument;
    const std::wstring folder = LocalDocumentFolder();
    // The index is tested before it is used on m_pages. A page that is not cached falls through to
    // the empty description, which also resets the index.
    if (!m_pages.empty() && m_nCurrentPage >= 0 && m_nCurrentPage < static_cast<int>(m_pages.size()) &&
        !folder.empty() && IsCachedFile(folder + m_pages[m_nCurrentPage])) {
        if (!m_pViews->DescriptionWindow()) {
            m_context.Ask(L"创建网页描述类型的资料失败!", L"提示", KbBox::Error);
            return;
        }
        m_pViews->NavigateDescription(folder + m_pages[m_nCurrentPage], doc.name);
        m_pViews->SetPageBoxText(m_pages[m_nCurrentPage]);
        m_pViews->SetWindowTitle(doc.name);
        return;
    }
    ShowEmptyDescription(doc.name);
}

void CDocumentSession::FetchCurrentPage() {
    const DirectoryListing* listing = CurrentListing();
    if (m_nCurrentPage < 0 || m_nCurrentPage >= static_cast<int>(m_pages.size()) || !listing)
        return;
    // The transfer queue is started only once the download has been accepted; otherwise the
    // refusal is handled for that page name.
    if (QueueDownload(m_pages[m_nCurrentPage], *listing))
        m_fileServer.StartTransferQueue(1);
    else
        OnTransferRefused(m_pages[m_nCurrentPage]);
}

// Needs a valid current index, which each handler below sets first. A cached page shows at once;
// for others the remote folder is listed and the page stays pending.
void CDocumentSession::ShowPage() {
    if (IsCachedFile(LocalDocumentFolder() + m_pages[m_nCurrentPage]))
        ShowDescriptionPage();
    else
        ListRemoteFolder(KB_PENDING_SHOW_PAGE);
}

// As in the other handlers, CanStartOperation is asked before the index moves, so a refusal leaves
// page and buttons unchanged.
void CDocumentSession::OnFirstPage() {
    if (m_pages.empty() || !m_fileServer.CanStartOperation())
        return;
    m_nCurrentPage = 0;
    m_bPreviousPage = 0;
    m_bNextPage = m_pages.size() >= 2;
    ShowPage();
}

void CDocumentSession::OnPreviousPage() {
    const int count = static_cast<int>(m_pages.size());
    if (!(m_nCurrentPage > 0 && m_nCurrentPage < count) || !m_fileServer.CanStartOperation())
        return;
    --m_nCurrentPage;
    m_bPreviousPage = m_nCurrentPage != 0;
    // Having just stepped back, there is certainly a later page.
    m_bNextPage = 1;
    ShowPage();
}

void CDocumentSession::OnNextPage() {
    const int count = static_cast<int>(m_pages.size());
    if (!(m_nCurrentPage >= 0 && m_nCurrentPage < count - 1) || !m_fileServer.CanStartOperation())
        return;
    ++m_nCurrentPage;
    m_bPreviousPage = 1;
    // With three pages, going from index 1 to 2 reaches count - 1 and clears this.
    m_bNextPage = m_nCurrentPage != count - 1;
    ShowPage();
}

void CDocumentSession::OnPageBoxSelect(const std::wstring& text) {
    const std::wstring page = TrimW(text);
    if (page.empty() || !m_fileServer.CanStartOperation())
        return;
    // Only an exact page name counts; unknown text leaves the current page alone.
    const auto it = std::find(m_pages.begin(), m_pages.end(), page);
    if (it == m_pages.end())
        return;
    m_nCurrentPage = static_cast<int>(it - m_pages.begin());
    m_bPreviousPage = m_nCurrentPage != 0;
    m_bNextPage = m_nCurrentPage != static_cast<int>(m_pages.size()) - 1;
    ShowPage();
}
