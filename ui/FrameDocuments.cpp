/*
 * Joins the document list's session to the main window. The constructor builds the session with
 * this object as its host, hands it to the documents pane and gives the pane callbacks that read
 * from here. The session's requests then arrive as host calls and go on to the pane, the
 * open-documents table, the dock station, the transfer queue or the file browser. Calls bound for
 * the pane go through a weak pointer, so they do nothing once the pane is gone. The frame's
 * library views must exist before construction and still exist at destruction, because both ends
 * use them without a check.
 */
#include "ui/FrameDocuments.h"

#include <wx/menu.h>

#include <span>
#include <vector>

#include "transfer/engine/ServerPath.h"
#include "transfer/queue/CommandQueue.h"
#include "transfer/ui/ExplorerView.h"
#include "ui/ClassViewPane.h"
#include "ui/CurrentPane.h"
#include "ui/DocumentCommandIds.h"
#include "ui/FrameMenus.h"
#include "ui/MainFrame.h"
#include "ui/MinuItemList.h"
#include "ui/NetResourceViewPane.h"
#include "ui/WebCommands.h"

namespace {

// "将当前网页入知识库": the new-document dialog, named after the page.
class CDocumentPageFiler : public CWebPageFiler {
  public:
    explicit CDocumentPageFiler(CFrameDocuments& documents, CMainFrame& frame)
        : m_documents(documents), m_frame(frame) {}
    // Asks the session at call time, so the answer follows the current flag and not its state when
    // the filer was made.
    bool CanNewDocument() const override { return m_documents.List().Flags().newDocument != 0; }
    void NewWebDocument() override {
        if (m_frame.m_wndClassView) {
            m_frame.m_wndClassView->NewDocument(true);
        }
    }

  private:
    CFrameDocuments& m_documents;
    CMainFrame& m_frame;
};

// One row of the tables in CreateContextMenu. Since 0 marks a separator, a real command cannot
// have the id 0; the text of a separator is not read and may be null.
struct MenuEntry {
    int id;  // 0: a separator
    const wchar_t* text;
};

}  // namespace

CFrameDocuments::CFrameDocuments(CMainFrame& frame) : m_frame(frame) {
    // The session receives *this while this constructor is still running. m_pane is empty until
    // later in the body, so a pane call made that early would find no pane and do nothing.
    m_pList =
        std::make_unique<CDocumentListSession>(frame.LibrarySession(), frame.UserSession(), frame, *this);
    m_pFiler = std::make_unique<CDocumentPageFiler>(*this, frame);
    m_pane = frame.m_wndClassView;
    frame.m_pLibraryViews->AttachDocumentList(m_pList.get());
    if (CClassViewPane* pane = Pane()) {
        pane->SetSession(m_pList.get());
        pane->canStartOperation = [this] { return CanStartOperation(); };
        // This callback and the next read the public fields when the pane calls them, so the pane
        // sees what the tree stored last, not the values at construction.
        pane->newDocumentSource = [this] { return m_nNewDocumentSource; };
        pane->clickedTreeLabel = [this] { return m_strClickedLabel; };
        // m_pWebCommands is tested at each call because it may not exist; the pane then gets an
        // empty title.
        pane->lastPageTitle = [this] {
            return m_frame.m_pWebCommands ? m_frame.m_pWebCommands->GetLastPageTitle() : wxString();
        };
        pane->showContextMenu = [this](int position, const wxPoint& point) {
            ShowContextMenu(position, point);
        };
    }
}

// The body runs before the members are destroyed, so the library views and the pane drop their raw
// pointers while the session is still alive. Without these two steps they would keep pointing at a
// freed session.
CFrameDocuments::~CFrameDocuments() {
    m_frame.m_pLibraryViews->AttachDocumentList(nullptr);
    if (CClassViewPane* pane = Pane()) {
        pane->SetSession(nullptr);
    }
}

// wxWeakRef resets itself when the window is destroyed, so callers must test the result before
// using it.
CClassViewPane* CFrameDocuments::Pane() const {
    return m_pane.get();
}

// Builds the popup by joining fixed pieces. Position 3, for example, gives open, new, lock, unlock
// and the seven commands of kApproved: 11 commands and 6 separators. Position 4 and numbers
// outside 1 to 7 give null, which ShowContextMenu takes as nothing to show.
std::unique_ptr<wxMenu> CFrameDocuments::CreateContextMenu(int position) {
    using namespace vk;
    // The sub-menus share their pieces: an approved document's menu, with the lock items for an
    // administrator, and the open-and-clear menu of the other states with their own last items.
    static const MenuEntry kOpenAndNew[] = {
        {ID_DOC_OPEN, L"打开\tEnter"}, {0, nullptr}, {ID_DOC_NEW, L"新建资料\tInsert"}, {0, nullptr}};
    static const MenuEntry kLock[] = {
        {ID_DOC_LOCK, L"锁定当前资料"}, {ID_DOC_UNLOCK, L"解锁当前资料"}, {0, nullptr}};
    static const MenuEntry kApproved[] = {{ID_DOC_ADD_DESCRIPTION, L"添加描述文件"},
                                          {ID_DOC_DELETE_DESCRIPTION, L"删除描述文件"},
                                          {0, nullptr},
                                          {ID_DOC_ADD_TO_DOCK, L"加入停靠站"},
                                          {ID_DOC_CLEAR_LIST, L"清空列表"},
                                          {0, nullptr},
                                          {ID_DOC_CUT, L"剪切\tCtrl+X"},
                                          {ID_DOC_DELETE, L"删除\tDel"},
                                          {0, nullptr},
                                          {ID_DOC_ATTACH_TO_MESSAGE, L"添加到用户消息附件区"}};
    // ID_DOC_DELETE is labelled 清除 here and 删除 in kApproved. The command sent is the same, so its
    // handler cannot tell from the id which label was clicked.
    static const MenuEntry kOpenAndClear[] = {
        {ID_DOC_OPEN, L"打开\tEnter"}, {0, nullptr}, {ID_DOC_DELETE, L"清除\tDel"}};
    static const MenuEntry kApprove[] = {
        {0, nullptr}, {ID_DOC_APPROVE_LOCK, L"审核通过并锁定"}, {ID_DOC_APPROVE_NO_LOCK, L"审核通过不锁定"}};
    static const MenuEntry kRestore[] = {{0, nullptr}, {ID_DOC_RESTORE, L"还原"}};
    static const MenuEntry kNewAndClear[] = {
        {ID_DOC_NEW, L"新建资料\tInsert"}, {0, nullptr}, {ID_DOC_CLEAR_LIST, L"清空列表"}};
    // The spans point into the static tables and copy nothing. The separators at the joins belong
    // to the pieces: kOpenAndNew and kLock end with one, kApprove and kRestore begin with one. A
    // new piece has to keep to this or the menu gets a doubled or missing line.
    std::vector<std::span<const MenuEntry>> parts;
    switch (position) {
        case 1:
            parts = {kNewAndClear};
            break;
        case 2:
            parts = {kOpenAndNew, kApproved};
            break;
        case 3:
            parts = {kOpenAndNew, kLock, kApproved};
            break;
        case 5:
            parts = {kOpenAndClear};
            break;
        case 6:
            parts = {kOpenAndClear, kApprove};
            break;
        case 7:
            parts = {kOpenAndClear, kRestore};
            break;
        default:
            return nullptr;
    }
    auto menu = std::make_unique<wxMenu>();
    for (const auto& part : parts) {
        for (const MenuEntry& e : part) {
            if (e.id == 0) {
                menu->AppendSeparator();
            } else {
                // The item carries the id from MenuId, which can differ from the command, so
                // whoever receives the event has to turn it back with CommandOf.
                menu->Append(MenuId(e.id), e.text);
            }
        }
    }
    return menu;
}

void CFrameDocuments::ShowContextMenu(int position, const wxPoint& screenPoint) {
    // The menu's commands go to the main window, which forwards them.
    if (std::unique_ptr<wxMenu> menu = CreateContextMenu(position))
        m_frame.PopupPaneMenu(*menu, screenPoint);
}

// ---- CDocumentListHost

void CFrameDocuments::RefreshRows() {
    if (CClassViewPane* pane = Pane()) {
        pane->List()->RefreshRows();
    }
}

void CFrameDocuments::RefreshRow(int row) {
    if (CClassViewPane* pane = Pane()) {
        pane->List()->RefreshRowAt(row);
    }
}

void CFrameDocuments::ShowSelection(int row) {
    if (CClassViewPane* pane = Pane()) {
        pane->List()->ShowSelection(row);
    }
}

void CFrameDocuments::ClearPageBox() {
    if (CClassViewPane* pane = Pane()) {
        pane->ClearPageBox();
    }
}

void CFrameDocuments::AddPage(const std::wstring& text) {
    if (CClassViewPane* pane = Pane()) {
        pane->AddPage(text);
    }
}

void CFrameDocuments::SelectPage(int index) {
    if (CClassViewPane* pane = Pane()) {
        pane->SelectPage(index);
    }
}

bool CFrameDocuments::CanStartOperation() {
    return m_frame.Session().FileServer().CanStartOperation();
}

// Needs both ids to match. An entry counts as open even if its frame is null, unlike in
// CloseDocumentWindow, which skips such entries.
bool CFrameDocuments::IsDocumentOpen(const std::wstring& documentId, const std::wstring& libraryId) const {
    for (const OpenDocumentRecord& r : m_frame.Session().Documents().OpenDocuments()) {
        if (r.documentId == documentId && r.libraryId == libraryId) {
            return true;
        }
    }
    return false;
}

// Ignores the library, so a document with the same id opened from another library also gives true.
bool CFrameDocuments::IsDocumentIdOpen(const std::wstring& documentId) const {
    for (const OpenDocumentRecord& r : m_frame.Session().Documents().OpenDocuments()) {
        if (r.documentId == documentId) {
            return true;
        }
    }
    return false;
}

void CFrameDocuments::CloseDocumentWindow(const std::wstring& documentId, const std::wstring& libraryId) {
    // The last entry of the document with a window gets the close the user would give it: its own
    // save question runs and its table entry, current-documents row and dock image follow.
    const auto& open = m_frame.Session().Documents().OpenDocuments();
    for (auto it = open.rbegin(); it != open.rend(); ++it) {
        if (it->documentId != documentId || it->libraryId != libraryId || !it->frame) {
            continue;
        }
        auto* frame = static_cast<CChildFrameBase*>(const_cast<void*>(it->frame));
        // The stored pointer is looked up among the workspace's pages before it is used. A frame
        // that is no longer a page is left alone instead of being dereferenced.
        if (m_frame.m_pWorkspace && m_frame.m_pWorkspace->GetPageIndex(frame) != wxNOT_FOUND) {
            frame->CloseFrame();
        }
        // Stops at the first match, closed or not. Closing can change the table being walked, so
        // the iterator must not be used again after it.
        return;
    }
}

void CFrameDocuments::ShowDocumentProperties(const DocumentRecord& record) {
    m_frame.m_pLibraryViews->ShowDocument(record);
}

void CFrameDocuments::AddDockEntry(const DockStationRecord& entry) {
    m_frame.LibrarySession().DockDocument(entry);
}

void CFrameDocuments::RemoveDockEntry(const std::wstring& libraryId, const std::wstring& documentId) {
    m_frame.LibrarySession().UndockDocument(libraryId, documentId);
}

// Without a message window the attachment is dropped here, before the library views could record
// it.
void CFrameDocuments::AttachToMessage(const AttachmentRecord& attachment) {
    if (m_frame.HasMessageWindow()) {
        m_frame.m_pLibraryViews->AddAttachment(attachment);
    }
}

void CFrameDocuments::DeleteRemoteFile(const std::wstring& folder, const std::wstring& name) {
    if (m_frame.m_pCommandQueue) {
        CServerPath path;
        // A folder that does not parse as a server path queues no deletion, and the caller is not
        // told.
        if (path.SetPath(folder)) {
            m_frame.m_pCommandQueue->Delete(name, path);
        }
    }
}

// Changes just the frame's marker; the focus itself does not move in this call.
void CFrameDocuments::FocusListAfterOpen() {
    m_frame.m_nFocusPaneAfterOpen = 0;
}

void CFrameDocuments::ForgetOtherCuts() {
    if (m_frame.m_wndNetResourceView)
        m_frame.m_wndNetResourceView->ForgetCutItem();
}

void CFrameDocuments::SetCurrentDocumentCell(const std::wstring& libraryId, const std::wstring& documentId,
                                             const std::wstring& text, int column) {
    if (m_frame.m_wndCurrentPane)
        m_frame.m_wndCurrentPane->SetDocumentCell(libraryId, documentId, text, column);
}

bool CFrameDocuments::OpenResourceDocument(const DocumentRecord& record, bool descriptionChanged) {
    return m_frame.Session().Documents().OpenResourceDocument(record, descriptionChanged);
}

// The four numbers are read as yes or no, so a value such as 2 counts the same as 1. All four
// flags are written together, which replaces the state left by the document before.
void CFrameDocuments::SetBrowserDocumentCommands(int compareDownload, int upload, int beginMaintenance,
                                                 int endMaintenance) {
    CExplorerView* explorer = m_frame.m_wndExplorerView;
    if (!explorer)
        return;
    explorer->SetFlag(CExplorerView::FLAG_COMPARE, compareDownload != 0);
    explorer->SetFlag(CExplorerView::FLAG_UPLOAD, upload != 0);
    explorer->SetFlag(CExplorerView::FLAG_MAINTAIN, beginMaintenance != 0);
    explorer->SetFlag(CExplorerView::FLAG_FINISH, endMaintenance != 0);
}

void CFrameDocuments::ClearBrowserCommands() {
    if (m_frame.m_wndExplorerView)
        m_frame.m_wndExplorerView->DisableItemButtons();
}
