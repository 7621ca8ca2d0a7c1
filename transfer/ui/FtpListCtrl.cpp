/*
 * Shows one remote folder as a virtual list and turns keys, menu commands, drags and drops into
 * engine commands on the queue and transfer requests to the host. Row 0 is the way up and has no
 * entry; the rows from 1 on are the entries of the model's listing. ChangeDir records each
 * accepted request, ListFinished hears how it ended and SetListing receives the listing itself, in
 * either order. Folder downloads and deletes reuse that path as a batch: StartBatch sets the root,
 * VisitNextFolder asks for one folder at a time, TakeBatchListing sorts out its entries and
 * FinishBatch returns to the root. The queue is locked from the first waiting folder until the
 * batch state ends.
 */
#include "transfer/ui/FtpListCtrl.h"

#include <wx/app.h>
#include <wx/dnd.h>
#include <wx/imaglist.h>
#include <wx/menu.h>
#include <wx/settings.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/utils.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "platform/core/PathSafety.h"
#include "platform/core/TextUtil.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/StringTable.h"
#include "transfer/engine/EngineMessages.h"
#include "transfer/engine/FileStatus.h"
#include "transfer/ui/EnterSomething.h"
#include "transfer/ui/FileExistsDlg.h"
#include "transfer/ui/FileTypeArt.h"

namespace {
constexpr UINT IDS_DELETE_FOLDERS = 5402;
constexpr UINT IDS_DELETE_ONE = 5403;
constexpr UINT IDS_DELETE_FILES = 5404;
constexpr UINT IDS_DELETE_MIXED = 5405;
constexpr UINT IDS_MAKEDIR_TITLE = 5700;
constexpr UINT IDS_MAKEDIR_PROMPT = 5701;
constexpr UINT IDS_EMPTY_LISTING = 6056;
constexpr UINT IDS_NEW_FOLDER = 6057;
// Titles and widths are indexed by the model's column number, so both tables must keep its order
// and length. A width of 0 starts a column without width, except that CreateList widens the date
// column to fit its text.
constexpr UINT kColumnTitles[] = {6029, 6027, 6040, 6030, 6031, 6036, 6035};
constexpr int kColumnWidths[] = {230, 74, 48, 80, 80, 0, 0};
constexpr int kMaxNameLength = 255;
// List modes of folder changes: the user's, a download batch's and a delete batch's.
constexpr int kModeUser = FTE_LIST_USE_CACHE | FTE_LIST_EXACT;
constexpr int kModeDeleteRoot = FTE_LIST_USE_CACHE | FTE_LIST_FROM_SERVER;

const wchar_t* kNotUnderMaintenance = L"当前资料不在维护状态,请点击【资料维护】按钮再进行操作!";
const wchar_t* kConfirmDownload = L"下载文件可能持续一段时间,继续请确定!";

// Joins two parts with one slash between them: "/a/" and "/b" give "/a/b", as do "/a" and "b". An
// empty part adds nothing, not even a slash.
std::wstring JoinLocal(const std::wstring& a, const std::wstring& b) {
    if (a.empty())
        return b;
    if (b.empty())
        return a;
    std::wstring out = a;
    if (out.back() != L'/')
        out += L'/';
    out += b.front() == L'/' ? b.substr(1) : b;
    return out;
}

// The window that draws the rows (the list's header is the other child).
wxWindow* RowsWindow(wxWindow* list) {
    // A child whose class name contains "MainWindow" wins over one found earlier. Failing that,
    // the first child that is no header is taken, and a list without such children stands for
    // itself, so the result is not null.
    wxWindow* found = nullptr;
    for (wxWindow* child : list->GetChildren()) {
        const wxString name = child->GetClassInfo()->GetClassName();
        if (name.Contains(L"Header"))
            continue;
        if (!found || name.Contains(L"MainWindow"))
            found = child;
    }
    return found ? found : list;
}

// Dropped local files go to the list they were dropped on.
class CListFileDropTarget : public wxFileDropTarget {
  public:
    // The list owns this target once SetDropTarget has taken it, so the plain pointer back does
    // not outlive the list.
    explicit CListFileDropTarget(CFtpListCtrl* list) : m_list(list) {}
    bool OnDropFiles(wxCoord, wxCoord, const wxArrayString& names) override {
        std::vector<std::wstring> paths;
        for (const wxString& n : names) paths.push_back(n.ToStdWstring());
        // UploadFiles checks the right to upload and tells the user itself, so the drop counts as
        // accepted whatever it decides.
        m_list->UploadFiles(paths);
        return true;
    }

  private:
    CFtpListCtrl* m_list;
};
}  // namespace

bool CFtpListCtrl::CreateList(wxWindow* parent, CCommandQueue* queue, IRemoteListHost* host) {
    // Linked before the window exists. If Create fails, the link stays until the destructor or
    // another SetNeighbours call removes it.
    SetNeighbours(queue, host);
    // A virtual list stores no rows: it asks OnGetItemText, OnGetItemImage and OnGetItemAttr when
    // it paints. Changed data therefore needs SetItemCount or a refresh to become visible.
    if (!Create(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                wxLC_REPORT | wxLC_VIRTUAL | wxLC_EDIT_LABELS))
        return false;
    for (int c = 0; c < CRemoteListModel::COL_COUNT; ++c) {
        int width = FromDIP(kColumnWidths[c]);
        if (c == CRemoteListModel::COL_DATE) {
            // A whole date fits, whatever the font.
            const wxString sample =
                CRemoteListModel::FormatDate(CRemoteListModel::ShortDateFormat(), 2088, 12, 28);
            width = std::max(width, GetTextExtent(sample).GetWidth() + FromDIP(12));
        }
        AppendColumn(LoadResString(kColumnTitles[c]),
                     c == CRemoteListModel::COL_SIZE ? wxLIST_FORMAT_RIGHT : wxLIST_FORMAT_LEFT, width);
    }
    const int icon = FromDIP(16);
    auto* images = new wxImageList(icon, icon, true, 8);
    // AssignImageList hands the image list over to the control, which deletes it; SetImageList
    // would leave that to this class.
    AssignImageList(images, wxIMAGE_LIST_SMALL);
    SetListStyle(0);
    ShowSortIndicator(m_model.SortColumn(), true);
    SetDropTarget(new CListFileDropTarget(this));
    m_dropAttr.SetBackgroundColour(wxSystemSettings::GetColour(wxSYS_COLOUR_HIGHLIGHT));
    m_dropAttr.SetTextColour(wxSystemSettings::GetColour(wxSYS_COLOUR_HIGHLIGHTTEXT));
    // A child of the rows window, so it lies over the rows and is placed in that window's
    // coordinates. It must exist before the size event is bound, because PlaceEmptyText uses the
    // pointer unchecked.
    m_pEmptyText = new wxStaticText(RowsWindow(this), wxID_ANY, LoadResString(IDS_EMPTY_LISTING));
    m_pEmptyText->Hide();

    Bind(wxEVT_KEY_DOWN, &CFtpListCtrl::OnKeyDown, this);
    Bind(wxEVT_CHAR, &CFtpListCtrl::OnChar, this);
    Bind(wxEVT_LIST_ITEM_ACTIVATED, &CFtpListCtrl::OnActivated, this);
    Bind(wxEVT_LIST_COL_CLICK, &CFtpListCtrl::OnColumnClick, this);
    Bind(wxEVT_LIST_BEGIN_LABEL_EDIT, &CFtpListCtrl::OnBeginLabelEdit, this);
    Bind(wxEVT_LIST_END_LABEL_EDIT, &CFtpListCtrl::OnEndLabelEdit, this);
    Bind(wxEVT_LIST_BEGIN_DRAG, &CFtpListCtrl::OnBeginDrag, this);
    Bind(wxEVT_CONTEXT_MENU, &CFtpListCtrl::OnContextMenu, this);
    Bind(wxEVT_SIZE, &CFtpListCtrl::OnSize, this);
    // Bound without an id, so every menu command that reaches the list goes to OnCommand, which
    // ignores the ids it does not know.
    Bind(wxEVT_MENU, [this](wxCommandEvent& e) { OnCommand(e.GetId()); });
    return true;
}

// Moves the list to another queue and host. The former queue loses its link first, so that it
// stops reporting to this list; a null queue simply detaches the list.
void CFtpListCtrl::SetNeighbours(CCommandQueue* queue, IRemoteListHost* host) {
    if (m_pQueue && m_pQueue != queue)
        m_pQueue->SetListLink(nullptr);
    m_pQueue = queue;
    m_pHost = host;
    if (m_pQueue)
        m_pQueue->SetListLink(this);
}

// The queue may live longer than the window, so its pointer to this list is withdrawn here.
CFtpListCtrl::~CFtpListCtrl() {
    if (m_pQueue)
        m_pQueue->SetListLink(nullptr);
}

// ---------------------------------------------------------------------------------------------
// Rows

wxString CFtpListCtrl::OnGetItemText(long item, long column) const {
    // The type text comes from the desktop's MIME data by file name and not from the model. Row 0
    // has no entry and stays blank.
    if (column == CRemoteListModel::COL_TYPE) {
        const DirectoryEntry* e = m_model.EntryAt(static_cast<int>(item));
        return e ? GetType(e->name, e->folder != 0) : wxString();
    }
    return m_model.CellText(static_cast<int>(item), static_cast<int>(column));
}

int CFtpListCtrl::OnGetItemImage(long item) const {
    return ImageOf(static_cast<int>(item));
}

// The control only reads the attribute it gets, so a pointer to the member is enough and nothing
// is allocated for each row.
wxListItemAttr* CFtpListCtrl::OnGetItemAttr(long item) const {
    return item == m_nDropTarget ? &m_dropAttr : nullptr;
}

// Returns the row's index in the small image list, or -1 for no picture. A picture is made when
// its key is first needed and then shared: files by lower-case extension, folders and the way up
// under keys of their own, links under the same key with a suffix because they carry the arrow.
int CFtpListCtrl::ImageOf(int row) const {
    if (row < 0 || row >= m_model.RowCount())
        return -1;
    const DirectoryEntry* e = m_model.EntryAt(row);
    wxString key;
    wxBitmap (*make)(const wxString&, bool, int) = FileTypeBitmap;
    if (!e)
        key = L"<up>";
    else if (e->folder)
        key = L"<folder>";
    else
        key = FileExtensionOf(wxString(e->name)).Lower();
    const bool link = e && e->link;
    if (link)
        key += L"<link>";
    auto it = m_imageOfKey.find(key);
    if (it != m_imageOfKey.end())
        return it->second;
    wxImageList* images = GetImageList(wxIMAGE_LIST_SMALL);
    if (!images)
        return -1;
    const int size = images->GetSize().GetWidth();
    // The way up has no entry and is drawn as a folder.
    wxBitmap bitmap = make(e ? wxString(e->name) : wxString(), !e || e->folder, size);
    if (link)
        bitmap = WithLinkOverlay(bitmap);
    const int index = bitmap.IsOk() ? images->Add(bitmap) : -1;
    // Only a picture that was really added is remembered, so a failure is tried again at the next
    // paint.
    if (index >= 0)
        m_imageOfKey.emplace(key, index);
    return index;
}

wxString CFtpListCtrl::GetType(const wxString& name, bool folder) {
    return FileTypeName(name, folder);
}

// The rows come in ascending order, so if the way up is selected it is at the front. Callers rely
// on that when they look at the first row alone.
std::vector<int> CFtpListCtrl::SelectedRows() const {
    std::vector<int> rows;
    for (long i = GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED); i != -1;
         i = GetNextItem(i, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED))
        rows.push_back(static_cast<int>(i));
    return rows;
}

bool CFtpListCtrl::IsRowSelected(int row) const {
    return GetItemState(row, wxLIST_STATE_SELECTED) != 0;
}

void CFtpListCtrl::SelectRow(int row, bool select) {
    SetItemState(row, select ? wxLIST_STATE_SELECTED : 0, wxLIST_STATE_SELECTED);
}

void CFtpListCtrl::ClearSelection() {
    for (int row : SelectedRows()) SelectRow(row, false);
}

void CFtpListCtrl::Beep() const {
    wxBell();
}

// The note for an empty folder shows only when there is a listing without entries and row 0 is on
// screen. Without a listing nothing is known to be empty, and the note stays hidden.
void CFtpListCtrl::PlaceEmptyText() {
    const DirectoryListing* listing = m_model.Listing();
    const bool show = listing && listing->entries.empty() && GetItemCount() > 0;
    if (!show) {
        m_pEmptyText->Hide();
        return;
    }
    wxRect row0;
    int top = FromDIP(24);
    if (GetItemRect(0, row0)) {
        const wxPoint origin = RowsWindow(this)->GetPosition();
        // The rectangle is in the list's coordinates, the note's position in those of the rows
        // window, so the origin is subtracted. With a bottom of 43 and an origin of 24 the note
        // starts at 43 + 1 - 24 + 2 = 22.
        top = row0.GetBottom() + 1 - origin.y + 2;
    }
    const wxSize text = m_pEmptyText->GetBestSize();
    const int width = RowsWindow(this)->GetClientSize().GetWidth();
    // Centred, but never left of the edge: a text of 100 in a width of 300 starts at 100, and in a
    // width of 60 it starts at 0 instead of -20.
    m_pEmptyText->SetSize(std::max(0, width / 2 - text.GetWidth() / 2), top, text.GetWidth(),
                          text.GetHeight());
    m_pEmptyText->Show();
}

void CFtpListCtrl::OnSize(wxSizeEvent& event) {
    // The control lays out its own children in its default handling, so the note is placed later
    // from the event loop, when the new sizes hold.
    event.Skip();
    CallAfter([this] { PlaceEmptyText(); });
}

// ---------------------------------------------------------------------------------------------
// Showing a listing

void CFtpListCtrl::SetListing(std::unique_ptr<DirectoryListing> listing) {
    // Takes over a new listing, or null to show nothing. Row numbers mean nothing in the new
    // listing, so the selection is remembered by lower-case name, and only when the same folder is
    // shown again.
    std::vector<std::wstring> keptNames;
    bool keptUp = false;
    CServerPath previousPath;
    if (const DirectoryListing* old = m_model.Listing()) {
        previousPath = old->folder;
        if (listing && listing->folder == old->folder) {
            for (int row : SelectedRows()) {
                if (row == 0)
                    keptUp = true;
                else if (const DirectoryEntry* e = m_model.EntryAt(row))
                    keptNames.push_back(e->lowerName);
            }
        }
        // Deselects while the old model and row count still match the control's row numbers.
        ClearSelection();
    }
    if (m_nDropTarget != -1)
        m_nDropTarget = -1;
    const bool hadListing = listing != nullptr;
    m_model.SetListing(std::move(listing));
    // The remembered indices point into the image list, so the two are emptied together; clearing
    // only one would give rows a wrong picture.
    m_imageOfKey.clear();
    if (GetImageList(wxIMAGE_LIST_SMALL))
        GetImageList(wxIMAGE_LIST_SMALL)->RemoveAll();
    // Without a listing there is nothing to walk, so requests, lock and batch are all dropped. The
    // lock is released here as well because EndBatchState does so only for a running batch, and it
    // leaves the waiting folders to its caller.
    if (!hadListing) {
        m_pendingRequests.clear();
        if (m_pQueue)
            m_pQueue->SetLocked(false);
        SetItemCount(0);
        EndBatchState();
        m_waitingFolders.clear();
        Refresh();
        PlaceEmptyText();
        return;
    }
    // The count comes before sorting and reselecting, since both address rows the control must
    // already know.
    SetItemCount(m_model.RowCount());
    SortList(-1, -1);
    for (const std::wstring& name : keptNames)
        for (int row = 1; row < m_model.RowCount(); ++row)
            if (m_model.EntryAt(row)->lowerName == name) {
                SelectRow(row);
                break;
            }
    if (keptUp)
        SelectRow(0);
    Refresh();
    PlaceEmptyText();
    // ListFinished may have come first and be waiting for this folder. The mark must go before
    // TakeBatchListing runs, because VisitNextFolder does nothing while it is set.
    if (m_pAwaitedListing && *m_pAwaitedListing == m_model.GetCurrentPath())
        m_pAwaitedListing.reset();
    // Only a change of folder feeds the walk; the same folder delivered again during a batch
    // merely refreshes the rows.
    if (m_nBatchKind != BATCH_NONE && m_model.GetCurrentPath() != previousPath)
        TakeBatchListing();
}

// Sorts by a column, with -1 for the current one, and keeps the selection on the same entries.
// Selected rows are turned into entry indices before the sort and back into rows after it: entry 7
// may move from row 3 to row 9 and is still the one selected.
void CFtpListCtrl::SortList(int column, int direction) {
    if (!m_model.Listing())
        return;
    if (column == -1)
        column = m_model.SortColumn();
    // Columns after the size column do not sort; a click on their headers ends here.
    if (column > CRemoteListModel::COL_SIZE)
        return;
    std::vector<int> selectedEntries;
    for (int row : SelectedRows())
        if (row > 0)
            selectedEntries.push_back(m_model.EntryIndexAt(row));
    // A virtual list remembers selection by row number, so it would stay in place while the
    // entries move underneath. Row 0 does not move and keeps its state.
    for (int row : SelectedRows())
        if (row > 0)
            SelectRow(row, false);
    if (!m_model.Sort(column, direction))
        return;
    ShowSortIndicator(m_model.SortColumn(), m_model.SortDirection() == CRemoteListModel::SORT_ASCENDING);
    for (int entry : selectedEntries) {
        const int row = m_model.RowOfEntry(entry);
        if (row > 0)
            SelectRow(row);
    }
    // Row 0 does not change, and with a count of 1 there would be no valid range from 1 on.
    if (GetItemCount() > 1)
        RefreshItems(1, GetItemCount() - 1);
}

void CFtpListCtrl::SetListStyle(int style) {
    if (style < 0 || style > 3)
        return;
    // A virtual list shows details only; the other styles keep the details view sorted by name.
    m_nStyle = style;
    m_nStyleChoice = style;
    if (style != 0)
        SortList(CRemoteListModel::COL_NAME, CRemoteListModel::SORT_ASCENDING);
}

void CFtpListCtrl::OnColumnClick(wxListEvent& event) {
    SortList(event.GetColumn(), 0);
}

// ---------------------------------------------------------------------------------------------
// Folder changes

bool CFtpListCtrl::ChangeDir(const CServerPath& folder, const std::wstring& name, bool force, int mode) {
    // Asks the queue for a folder, or for the subfolder called name when one is given, and tells
    // whether the request was taken. A taken request is stored as the unresolved pair, ".."
    // included, because ListFinished gets the same pair back and looks it up.
    if (!m_pQueue)
        return false;
    if (name == L"..") {
        // The document's folder is as high as the user may go: four levels below the library root.
        const std::wstring path = folder.GetPath();
        const std::wstring root = m_pHost ? m_pHost->LibraryRootFolder() : std::wstring();
        // Depth is the number of slashes. With 2 in the library root, a folder with 6 is the top
        // (6 <= 2 + 4), while one with 7 may still go up. Without a host the root counts as 0.
        const auto depth = std::count(path.begin(), path.end(), L'/');
        const auto rootDepth = std::count(root.begin(), root.end(), L'/');
        if (depth <= rootDepth + 4)
            return false;
    }
    const bool taken = name.empty() ? m_pQueue->ListPath(folder, mode, force)
                                    : m_pQueue->ListSubFolder(folder, name, mode, force);
    if (!taken) {
        Beep();
        return false;
    }
    m_pendingRequests.push_back({folder, name});
    return true;
}

// Called when a folder request has ended, well or badly. Only requests recorded by ChangeDir
// count, and each is taken off once; others, such as those of RefreshFolder, find no match and are
// ignored. The name is compared without regard to case.
void CFtpListCtrl::ListFinished(bool success, const CServerPath& folder, const std::wstring& name) {
    auto it = std::find_if(m_pendingRequests.begin(), m_pendingRequests.end(), [&](const RemoteSubfolder& r) {
        return r.path == folder && wxString(r.name).IsSameAs(wxString(name), false);
    });
    if (it == m_pendingRequests.end())
        return;
    m_pendingRequests.erase(it);
    // The view was emptied meanwhile, so the other recorded requests have nothing left to act on.
    if (!m_model.Listing()) {
        m_pendingRequests.clear();
        return;
    }
    if (!success) {
        for (int row = 1; row < m_model.RowCount(); ++row) {
            const DirectoryEntry* e = m_model.EntryAt(row);
            if (e->name != name)
                continue;
            if (e->folder && e->link) {
                // A link that cannot be listed leads to a file.
                auto& entry = m_model.Listing()->entries[m_model.EntryIndexAt(row)];
                // The entry is changed in the listing itself, so later commands treat the link as
                // a file. Pictures, order and rows are then renewed to match.
                entry.folder = 0;
                m_imageOfKey.clear();
                if (GetImageList(wxIMAGE_LIST_SMALL))
                    GetImageList(wxIMAGE_LIST_SMALL)->RemoveAll();
                SortList(-1, -1);
                Refresh();
                if (m_nBatchKind == BATCH_DOWNLOAD) {
                    const std::wstring relative = RelativeFolderOf(folder);
                    // In a download the link is fetched like any file. A refused name is recorded
                    // by RemoteNameUsable, for the message at the end of the batch.
                    if (RemoteNameUsable(name))
                        QueueDownload(name, relative, m_pHost ? m_pHost->LocalFolder() : L"",
                                      GetCurrentPath(), m_bBatchImmediate);
                } else if (m_nBatchKind == BATCH_DELETE) {
                    // Names and folders are two parallel lists that FinishBatch walks in step, so
                    // both must grow at the same end.
                    m_deleteNames.push_front(name);
                    m_deleteFolders.push_front(folder);
                }
            }
            break;
        }
    }
    if (m_nBatchKind == BATCH_NONE)
        return;
    if (success) {
        // A listing answered from the cache ends before it is delivered: the walk goes on with it.
        CServerPath listed = folder;
        if (name == L"..")
            listed = listed.HasParent() ? listed.GetParent() : listed;
        else if (!name.empty())
            listed.AddSubdir(name);
        if (listed != GetCurrentPath()) {
            // SetListing clears this mark when the folder arrives and then carries the walk on.
            // Going on here would ask for the next folder before this one's entries were taken.
            m_pAwaitedListing = std::make_unique<CServerPath>(listed);
            return;
        }
    }
    // Reached after a failure too: a folder that cannot be listed is passed over and the walk
    // continues with the next one.
    VisitNextFolder();
}

// ---------------------------------------------------------------------------------------------
// Idle state and helpers

bool CFtpListCtrl::IsIdle() const {
    // All four must hold, because downloads and deletes share the waiting and visited lists: a
    // second batch started on top would mix its folders with those of the first. A list without a
    // queue counts as unlocked.
    return !(m_pQueue && m_pQueue->IsLocked()) && m_nBatchKind == BATCH_NONE && m_waitingFolders.empty() &&
           m_visitedFolders.empty();
}

// True when a command on the shown folder may start: rows and a listing are there and no batch or
// lock is in the way.
bool CFtpListCtrl::NeedsIdle() const {
    return GetItemCount() > 0 && m_model.Listing() && IsIdle();
}

void CFtpListCtrl::AddWaitingFolder(const CServerPath& path, const std::wstring& name, bool front) {
    if (front)
        m_waitingFolders.push_front({path, name});
    else
        m_waitingFolders.push_back({path, name});
    // The lock begins with the first waiting folder, before the batch itself does, and
    // EndBatchState releases it. Whoever adds folders must therefore go on to StartBatch.
    if (m_pQueue)
        m_pQueue->SetLocked(true);
}

// Tells whether a name from the server can serve as one local path segment. A refused name is also
// noted for the user, so a call is more than a question.
bool CFtpListCtrl::RemoteNameUsable(const std::wstring& name) {
    if (IsPlainPathSegment(name))
        return true;
    m_refusedNames.push_back(name);
    return false;
}

void CFtpListCtrl::QueueDownload(const std::wstring& name, const std::wstring& relativeFolder,
                                 const std::wstring& localFolder, const CServerPath& remoteFolder,
                                 bool immediate) {
    if (!m_pHost)
        return;
    // What a server names must land inside the download folder, whatever the name holds.
    if (!IsPlainPathSegment(name) ||
        !IsPathInside(localFolder, JoinLocal(JoinLocal(localFolder, relativeFolder), name))) {
        m_refusedNames.push_back(name);
        return;
    }
    RemoteTransferRequest r;
    r.download = true;
    r.fileName = name;
    r.relativeFolder = relativeFolder;
    r.localFolder = localFolder;
    r.remoteFolder = remoteFolder;
    r.immediate = immediate;
    m_pHost->AddTransferToQueue(r);
}

// Splits the local path at its last slash: "/tmp/docs/a.txt" becomes the file "a.txt" in the
// folder "/tmp/docs/", slash kept. A path without a slash is all file name and leaves the folder
// empty.
void CFtpListCtrl::QueueUpload(const std::wstring& localFile, const CServerPath& remoteFolder,
                               bool immediate) {
    if (!m_pHost)
        return;
    const size_t slash = localFile.rfind(L'/');
    RemoteTransferRequest r;
    r.download = false;
    r.fileName = slash == std::wstring::npos ? localFile : localFile.substr(slash + 1);
    r.localFolder = slash == std::wstring::npos ? std::wstring() : localFile.substr(0, slash + 1);
    r.remoteFolder = remoteFolder;
    r.immediate = immediate;
    m_pHost->AddTransferToQueue(r);
}

int CFtpListCtrl::RowAt(const wxPoint& screenPoint) const {
    int flags = 0;
    // Rows are hit in the coordinates of the window that draws them, below the header.
    const long row = HitTest(RowsWindow(const_cast<CFtpListCtrl*>(this))->ScreenToClient(screenPoint), flags);
    // Only a hit on the item itself counts; the empty space around rows gives -1, which callers
    // treat as the shown folder.
    return row == wxNOT_FOUND || !(flags & wxLIST_HITTEST_ONITEM) ? -1 : static_cast<int>(row);
}

// ---------------------------------------------------------------------------------------------
// Commands

std::map<int, bool> CFtpListCtrl::MenuStates() const {
    // Everything starts enabled and the steps below only switch commands off, so their order does
    // not matter and one objection is enough.
    std::map<int, bool> on;
    for (int id : {ID_FTP_DOWNLOAD, ID_FTP_ADD_TO_QUEUE, ID_FTP_UPLOAD_CLIPBOARD, ID_FTP_OPEN_FOLDER,
                   ID_FTP_MAKE_DIR, ID_FTP_DELETE, ID_FTP_RENAME, ID_FTP_REFRESH})
        on[id] = true;
    const std::vector<int> rows = SelectedRows();
    const bool locked = m_pQueue && m_pQueue->IsLocked();
    auto gray = [&](std::initializer_list<int> ids) {
        for (int id : ids) on[id] = false;
    };
    if (rows.empty() || locked) {
        gray({ID_FTP_DOWNLOAD, ID_FTP_ADD_TO_QUEUE, ID_FTP_DELETE, ID_FTP_RENAME, ID_FTP_OPEN_FOLDER});
    } else {
        const DirectoryEntry* first = m_model.EntryAt(rows.front());
        // The way up is selected: it can be opened, but not fetched, deleted or renamed. As the
        // rows are in ascending order, looking at the first finds it in a larger selection too.
        if (!first)
            gray({ID_FTP_DOWNLOAD, ID_FTP_ADD_TO_QUEUE, ID_FTP_DELETE, ID_FTP_RENAME, ID_FTP_MAKE_DIR});
        else if (!first->folder)
            gray({ID_FTP_OPEN_FOLDER});
        if (rows.size() > 1)
            gray({ID_FTP_OPEN_FOLDER, ID_FTP_RENAME});
    }
    if (!m_pHost || !m_pHost->CanDownload())
        gray({ID_FTP_OPEN_FOLDER, ID_FTP_DOWNLOAD, ID_FTP_ADD_TO_QUEUE});
    if (!m_pHost || !m_pHost->CanUpload())
        gray({ID_FTP_DELETE, ID_FTP_RENAME, ID_FTP_MAKE_DIR, ID_FTP_UPLOAD_CLIPBOARD});
    return on;
}

void CFtpListCtrl::OnContextMenu(wxContextMenuEvent& event) {
    if (GetItemCount() == 0 || !m_model.Listing())
        return;
    wxMenu menu;
    menu.Append(ID_FTP_DOWNLOAD, L"下载");
    menu.Append(ID_FTP_ADD_TO_QUEUE, L"添加到传输队列");
    menu.Append(ID_FTP_UPLOAD_CLIPBOARD, L"本机剪切板文件上传");
    menu.AppendSeparator();
    menu.Append(ID_FTP_OPEN_FOLDER, L"打开文件夹");
    menu.Append(ID_FTP_MAKE_DIR, L"创建目录");
    menu.Append(ID_FTP_DELETE, L"删除");
    menu.Append(ID_FTP_RENAME, L"重命名");
    menu.AppendSeparator();
    menu.Append(ID_FTP_REFRESH, L"刷新");
    auto* styles = new wxMenu();
    styles->AppendCheckItem(ID_STYLE_LARGE_ICONS, L"平铺(&S)")->Check(m_nStyleChoice == 2);
    styles->AppendCheckItem(ID_STYLE_SMALL_ICONS, L"图表(&N)")->Check(m_nStyleChoice == 3);
    styles->AppendCheckItem(ID_STYLE_LIST, L"列表(&L)")->Check(m_nStyleChoice == 1);
    styles->AppendCheckItem(ID_STYLE_DETAILS, L"详细信息(&N)")->Check(m_nStyleChoice == 0);
    menu.AppendSubMenu(styles, L"列表显示风格");
    for (const auto& [id, enabled] : MenuStates()) menu.Enable(id, enabled);
    wxPoint at = event.GetPosition();
    // The default position means the menu was opened from the keyboard. It then appears at the
    // label of the first selected row, or near the corner if there is none; a mouse position is in
    // screen coordinates and needs converting.
    if (at == wxDefaultPosition) {
        const std::vector<int> rows = SelectedRows();
        wxRect rect;
        at = wxPoint(5, 5);
        if (!rows.empty() && !(m_pQueue && m_pQueue->IsLocked()) &&
            GetItemRect(rows.front(), rect, wxLIST_RECT_LABEL))
            at = rect.GetTopLeft() + wxPoint(5, 5);
    } else {
        at = ScreenToClient(at);
    }
    PopupMenu(&menu, at);
}

void CFtpListCtrl::OnCommand(int id) {
    switch (id) {
        case ID_FTP_DOWNLOAD:
            DownloadSelection(true);
            break;
        case ID_FTP_ADD_TO_QUEUE:
            DownloadSelection(false);
            break;
        case ID_FTP_UPLOAD_CLIPBOARD:
            if (m_pHost)
                UploadFiles(m_pHost->ClipboardFiles());
            break;
        case ID_FTP_OPEN_FOLDER:
            if (NeedsIdle())
                OpenFirstSelected();
            break;
        case ID_FTP_MAKE_DIR:
            MakeDirCommand();
            break;
        case ID_FTP_DELETE:
            DeleteSelection();
            break;
        case ID_FTP_RENAME:
            if (!NeedsIdle())
                break;
            // A busy engine would not take the new name, so the editor is not opened at all.
            // OnBeginLabelEdit repeats the check for edits begun by a click.
            if (m_pQueue && m_pQueue->IsBusy()) {
                Beep();
                break;
            }
            StartRename();
            break;
        case ID_FTP_REFRESH:
            if (m_pQueue && !m_pQueue->IsBusy() && m_pQueue->IsConnected())
                RefreshFolder();
            break;
        case ID_STYLE_LARGE_ICONS:
            SetListStyle(2);
            break;
        case ID_STYLE_SMALL_ICONS:
            SetListStyle(3);
            break;
        case ID_STYLE_LIST:
            SetListStyle(1);
            break;
        case ID_STYLE_DETAILS:
            SetListStyle(0);
            break;
        default:
            break;
    }
}

// Asks the queue directly and without the cache flag. Nothing is recorded in m_pendingRequests, so
// ListFinished ignores the end of this request and the rows change only when SetListing delivers
// the result.
void CFtpListCtrl::RefreshFolder() {
    if (!m_pQueue || m_pQueue->IsLocked())
        return;
    const bool taken =
        m_model.Listing() ? m_pQueue->ListPath(GetCurrentPath(), 0, false) : m_pQueue->List(0, false);
    if (!taken)
        Beep();
}

// Acts on the topmost selected row: no entry means going up, a folder is entered, and a file is
// left alone.
void CFtpListCtrl::OpenFirstSelected() {
    const std::vector<int> rows = SelectedRows();
    if (rows.empty())
        return;
    const DirectoryEntry* e = m_model.EntryAt(rows.front());
    if (!e)
        ChangeDir(GetCurrentPath(), L"..", false, kModeUser);
    else if (e->folder)
        ChangeDir(GetCurrentPath(), e->name, false, kModeUser);
}

void CFtpListCtrl::DownloadSelection(bool immediate) {
    if (!NeedsIdle() || !m_pHost || !m_pHost->CanDownload())
        return;
    const std::vector<int> rows = SelectedRows();
    // Folders need listings, which a busy engine cannot serve now, so the whole selection is
    // refused before anything is queued. Files alone can still join the transfer queue.
    if (m_pQueue && m_pQueue->IsBusy() && std::any_of(rows.begin(), rows.end(), [this](int r) {
            const DirectoryEntry* e = m_model.EntryAt(r);
            return e && e->folder;
        })) {
        Beep();
        return;
    }
    // Refusals are collected per command; names left from an earlier download would otherwise
    // appear in this one's message.
    m_refusedNames.clear();
    const CServerPath path = GetCurrentPath();
    bool folders = false;
    for (int row : rows) {
        const DirectoryEntry* e = m_model.EntryAt(row);
        if (!e)
            continue;
        if (e->folder) {
            AddWaitingFolder(path, e->name);
            folders = true;
        } else {
            QueueDownload(e->name, L"", m_pHost->LocalFolder(), path, immediate);
        }
    }
    // With files alone the transfers can start now. With folders FinishBatch starts them, once the
    // walk has queued everything.
    if (!folders) {
        if (immediate)
            m_pHost->StartTransferQueue(2);
        return;
    }
    // Set before StartBatch, which may reach FinishBatch before it returns if no folder request is
    // taken.
    m_bBatchImmediate = immediate;
    StartBatch(BATCH_DOWNLOAD);
}

// Downloads the given entries of the shown folder after asking the user, whatever is selected.
// They are taken by value and so outlast the question box even if the listing changes meanwhile.
// False means that it could not start or the user declined.
bool CFtpListCtrl::DownloadEntries(std::vector<RemoteEntryRef> entries) {
    if (entries.empty() || (m_pQueue && m_pQueue->IsLocked()) || !IsIdle() || !m_pHost)
        return false;
    if (VkMessageBox(kConfirmDownload, L"提示", wxOK | wxCANCEL | wxICON_QUESTION) != wxOK)
        return false;
    m_refusedNames.clear();
    const CServerPath path = GetCurrentPath();
    bool folders = false;
    for (const RemoteEntryRef& e : entries) {
        if (e.folder) {
            AddWaitingFolder(path, e.name);
            folders = true;
        } else {
            QueueDownload(e.name, L"", m_pHost->LocalFolder(), path, true);
        }
    }
    if (folders) {
        m_bBatchImmediate = true;
        StartBatch(BATCH_DOWNLOAD);
    } else {
        m_pHost->StartTransferQueue(2);
    }
    return true;
}

bool CFtpListCtrl::DownloadFile(const std::wstring& name) {
    if (!m_pHost)
        return true;
    // Goes to the host's document folder, not to the download folder the other downloads use.
    QueueDownload(name, L"", m_pHost->DocumentLocalFolder(), GetCurrentPath(), true);
    m_pHost->StartTransferQueue(1);
    return true;
}

void CFtpListCtrl::OnActivated(wxListEvent&) {
    if ((m_pQueue && m_pQueue->IsLocked()))
        return;
    // Works on the topmost selected row and not on the row of the event, so with several rows
    // selected only that one is opened or fetched.
    const std::vector<int> rows = SelectedRows();
    if (rows.empty() || !m_pHost || !m_pHost->CanDownload())
        return;
    const DirectoryEntry* e = m_model.EntryAt(rows.front());
    if (!e || e->folder) {
        OpenFirstSelected();
        return;
    }
    m_refusedNames.clear();
    QueueDownload(e->name, L"", m_pHost->LocalFolder(), GetCurrentPath(), true);
    m_pHost->StartTransferQueue(2);
}

// A single folder, or the way up, is opened; any other selection is downloaded. The way up is
// skipped when it is part of a larger selection.
void CFtpListCtrl::EnterKey() {
    const std::vector<int> rows = SelectedRows();
    if (!IsIdle() || rows.empty() || !m_pHost || !m_pHost->CanDownload())
        return;
    const DirectoryEntry* first = m_model.EntryAt(rows.front());
    if (rows.size() == 1 && (!first || first->folder)) {
        OpenFirstSelected();
        return;
    }
    m_refusedNames.clear();
    const CServerPath path = GetCurrentPath();
    const std::wstring local = m_pHost->LocalFolder();
    if (first && !first->folder)
        QueueDownload(first->name, L"", local, path, true);
    for (size_t i = 1; i < rows.size(); ++i) {
        const DirectoryEntry* e = m_model.EntryAt(rows[i]);
        if (!e)
            continue;
        if (e->folder)
            AddWaitingFolder(path, e->name);
        else
            QueueDownload(e->name, L"", local, path, true);
    }
    // A folder in the first row joins the waiting list only after the other rows have been
    // handled.
    if (first && first->folder)
        AddWaitingFolder(path, first->name);
    // IsIdle held at the start, so the waiting list was empty and whatever it contains now comes
    // from this selection.
    if (!m_waitingFolders.empty()) {
        m_bBatchImmediate = true;
        StartBatch(BATCH_DOWNLOAD);
    } else {
        m_pHost->StartTransferQueue(2);
    }
}

void CFtpListCtrl::DeleteSelection() {
    if (!m_model.Listing() || !IsIdle() || !m_pHost || !m_pHost->CanUpload())
        return;
    // Counts the selected entries without the way up and finds the first of them. It runs before
    // the question and again after it, because the event loop keeps running while the box is open.
    auto count = [this](int& n, bool& hasFolders, bool& hasFiles, int& firstRow) {
        n = 0;
        hasFolders = hasFiles = false;
        firstRow = -1;
        for (int row : SelectedRows()) {
            const DirectoryEntry* e = m_model.EntryAt(row);
            if (!e)
                continue;
            ++n;
            (e->folder ? hasFolders : hasFiles) = true;
            if (firstRow == -1)
                firstRow = row;
        }
    };
    int n = 0, firstRow = -1;
    bool hasFolders = false, hasFiles = false;
    count(n, hasFolders, hasFiles, firstRow);
    if (n == 0)
        return;
    if (m_pQueue && m_pQueue->IsBusy()) {
        Beep();
        return;
    }
    // One entry is asked about by name, taken from firstRow because the selection may begin with
    // the way up. Several are given as a number, worded by what they are.
    wxString question;
    if (n == 1)
        question = wxString::Format(LoadResString(IDS_DELETE_ONE), wxString(m_model.EntryAt(firstRow)->name));
    else
        question = wxString::Format(LoadResString(hasFolders && hasFiles ? IDS_DELETE_MIXED
                                                  : hasFolders           ? IDS_DELETE_FOLDERS
                                                                         : IDS_DELETE_FILES),
                                    n);
    if (VkMessageBox(question, wxString(), wxYES_NO | wxICON_QUESTION) != wxYES)
        return;
    // A new listing or a batch may have come in while the question was open, so the conditions and
    // the selection are examined afresh.
    if (!m_model.Listing() || !IsIdle())
        return;
    count(n, hasFolders, hasFiles, firstRow);
    if (n == 0 || (m_pQueue && m_pQueue->IsBusy()))
        return;
    const CServerPath path = GetCurrentPath();
    for (int row : SelectedRows()) {
        const DirectoryEntry* e = m_model.EntryAt(row);
        if (!e)
            continue;
        // A link is deleted as a file, so the folder it leads to is not walked and keeps its
        // contents.
        if (!e->folder || e->link)
            QueueDelete(false, e->name, path);
        else
            AddWaitingFolder(path, e->name);
    }
    // Single files have been sent already; only folders need the walk that empties them first.
    if (!m_waitingFolders.empty())
        StartBatch(BATCH_DELETE);
}

void CFtpListCtrl::DeleteAllEntries() {
    if ((m_pQueue && m_pQueue->IsLocked()) || !m_model.Listing() || m_model.Listing()->entries.empty() ||
        !IsIdle() || !m_pQueue)
        return;
    if (m_pQueue->IsBusy()) {
        Beep();
        return;
    }
    const CServerPath path = GetCurrentPath();
    for (const DirectoryEntry& e : m_model.Listing()->entries) {
        if (e.folder)
            AddWaitingFolder(path, e.name);
        else
            QueueDelete(false, e.name, path);
    }
    if (!m_waitingFolders.empty())
        StartBatch(BATCH_DELETE);
    // Only the rows go; the model keeps its listing, whose path the batch still needs, and the
    // next SetListing restores the count. Until then NeedsIdle is false because there are no rows.
    SetItemCount(0);
    Refresh();
}

void CFtpListCtrl::StartRename() {
    const std::vector<int> rows = SelectedRows();
    if (!rows.empty())
        EditLabel(rows.front());
}

void CFtpListCtrl::OnBeginLabelEdit(wxListEvent& event) {
    // A rename changes the document's files: the same right as the menu's rename.
    if (!m_pQueue || m_pQueue->IsLocked() || m_pQueue->IsBusy() || event.GetIndex() <= 0 || !m_pHost ||
        !m_pHost->CanUpload()) {
        event.Veto();
        return;
    }
    // The editor may not be available yet at this point; OnEndLabelEdit cuts the text to the same
    // length in either case.
    if (wxTextCtrl* edit = GetEditControl())
        edit->SetMaxLength(kMaxNameLength);
}

void CFtpListCtrl::OnEndLabelEdit(wxListEvent& event) {
    // The row keeps its text: the new name shows with the next listing.
    event.Veto();
    if (event.IsEditCancelled() || !m_pQueue)
        return;
    const DirectoryEntry* e = m_model.EntryAt(static_cast<int>(event.GetIndex()));
    // An edit can stay open for long, so the entry and the right to change it are checked once
    // more.
    if (!e || !m_pHost || !m_pHost->CanUpload())
        return;
    std::wstring name = event.GetLabel().ToStdWstring().substr(0, kMaxNameLength);
    if (HasForbiddenNameChar(name) || !IsPlainPathSegment(name)) {
        ShowForbiddenNameMessage();
        return;
    }
    if (name == e->name)
        return;
    // The last argument is the folder to move to; left empty, the entry is renamed where it is.
    if (!m_pQueue->Rename(e->name, name, GetCurrentPath(), CServerPath()))
        Beep();
}

void CFtpListCtrl::MakeDirCommand() {
    if (!NeedsIdle() || !m_pQueue)
        return;
    if (m_pQueue->IsBusy()) {
        Beep();
        return;
    }
    CEnterSomething input(IDS_MAKEDIR_TITLE, IDS_MAKEDIR_PROMPT, 0, this);
    input.m_strText = LoadResString(IDS_NEW_FOLDER);
    input.m_nSelStart = 0;
    input.m_nSelEnd = -1;
    if (input.DoModal() != 1)
        return;
    const std::wstring name = input.m_strText.ToStdWstring();
    if (HasForbiddenNameChar(name) || !IsPlainPathSegment(name)) {
        ShowForbiddenNameMessage();
        return;
    }
    CServerPath path = GetCurrentPath();
    // The steps are joined so that a failure stops the rest: the engine is asked only when the
    // path could be built and has a parent. path is a local copy, so a failed change does not
    // touch the shown folder.
    if (!path.ChangePath(path.GetPath() + name) || !path.HasParent() || !m_pQueue->MakeDir(path))
        Beep();
}

// Makes a folder for a caller that supplies the name, without a dialog. While nothing is listed
// the name is taken as a complete server path; otherwise it must be one plain segment below the
// shown folder. A locked or walking list refuses without a beep.
bool CFtpListCtrl::MakeDirectory(const std::wstring& name) {
    if (!m_pQueue)
        return false;
    if (!m_model.Listing()) {
        if (m_pQueue->MakeDir(CServerPath(name)))
            return true;
        Beep();
        return false;
    }
    if (m_pQueue->IsLocked() || !IsIdle())
        return false;
    if (m_pQueue->IsBusy() || !IsPlainPathSegment(name)) {
        Beep();
        return false;
    }
    CServerPath path = GetCurrentPath();
    if (path.ChangePath(path.GetPath() + name) && path.HasParent() && m_pQueue->MakeDir(path))
        return true;
    Beep();
    return false;
}

// ---------------------------------------------------------------------------------------------
// Uploads

void CFtpListCtrl::UploadFiles(const std::vector<std::wstring>& paths) {
    if (!m_pHost || !m_pHost->CanUpload()) {
        VkMessageBox(kNotUnderMaintenance, L"提示", wxOK | wxICON_EXCLAMATION);
        return;
    }
    // No rows means no remote folder is shown, so there is nowhere to put the files.
    if (GetItemCount() == 0 || paths.empty())
        return;
    for (const std::wstring& path : paths) {
        // The overloads with an error code do not throw: a path that cannot be examined answers
        // false to both questions and is skipped.
        std::error_code ec;
        const std::filesystem::path p(WideToUtf8(path));
        if (std::filesystem::is_directory(p, ec))
            UploadLocalFolder(path, Utf8ToWide(p.filename().string()) + L"/", true);
        else if (std::filesystem::exists(p, ec))
            QueueUpload(path, GetCurrentPath(), true);
    }
    // Started once, after all paths and the folders below them have been queued.
    m_pHost->StartTransferQueue(2);
}

// Queues a local folder's files and calls itself for the folders inside it. relativeFolder is the
// place below the shown remote folder and ends in a slash: "photos/" leads to "photos/2020/" for a
// subfolder. Folders without files produce no request.
void CFtpListCtrl::UploadLocalFolder(const std::wstring& folder, const std::wstring& relativeFolder,
                                     bool immediate) {
    if (!m_model.Listing() || !m_pHost)
        return;
    CServerPath remote = GetCurrentPath();
    std::wstring safe;
    size_t start = 0;
    while (start < relativeFolder.size()) {
        size_t end = relativeFolder.find(L'/', start);
        if (end == std::wstring::npos)
            end = relativeFolder.size();
        if (end > start) {
            const std::wstring segment = relativeFolder.substr(start, end - start);
            // Each segment is preceded by its length, so that names may contain blanks: "a/x y/"
            // becomes " 1 a 3 x y", and the leading blank is cut off below. Empty segments from
            // doubled slashes have been left out.
            safe += L" " + std::to_wstring(segment.size()) + L" " + segment;
        }
        start = end + 1;
    }
    if (!safe.empty())
        remote.AddSubdirsFromSafeText(safe.substr(1));
    std::error_code ec;
    // Advancing sets ec anew, so an entry whose kind cannot be read counts as a file and does not
    // end the loop; an error in reading the folder does.
    for (std::filesystem::directory_iterator it(WideToUtf8(folder), ec), end; !ec && it != end;
         it.increment(ec)) {
        const std::filesystem::path& p = it->path();
        const std::wstring name = Utf8ToWide(p.filename().string());
        if (it->is_directory(ec))
            UploadLocalFolder(Utf8ToWide(p.string()), relativeFolder + name + L"/", immediate);
        else
            QueueUpload(Utf8ToWide(p.string()), remote, immediate);
    }
}

// ---------------------------------------------------------------------------------------------
// Keys

void CFtpListCtrl::OnKeyDown(wxKeyEvent& event) {
    // While a name is being edited the keys belong to the editor; otherwise Backspace would change
    // the folder and Delete would remove files.
    if (GetEditControl()) {
        event.Skip();
        return;
    }
    const int key = event.GetKeyCode();
    if (key == WXK_BACK) {
        if (m_model.Listing())
            ChangeDir(GetCurrentPath(), L"..", false, kModeUser);
        else
            Beep();
        return;
    }
    if (key == 'A' && event.ControlDown()) {
        const int rows = GetItemCount();
        // Selects all entries but not the way up, which would disable the menu's file commands.
        // Only when it is the sole row is it selected.
        for (int row = 1; row < rows; ++row) SelectRow(row);
        SelectRow(0, rows == 1);
        return;
    }
    if (key == WXK_RETURN || key == WXK_NUMPAD_ENTER) {
        EnterKey();
        return;  // the activation it would cause is the same command
    }
    // Without the upload right the key is not used here and falls through to the control.
    if (key == WXK_DELETE && m_pHost && m_pHost->CanUpload()) {
        DeleteSelection();
        return;
    }
    if (key == WXK_F2 && m_pHost && m_pHost->CanUpload() && m_pQueue && !m_pQueue->IsLocked() &&
        GetSelectedItemCount() == 1) {
        OnCommand(ID_FTP_RENAME);
        return;
    }
    event.Skip();
}

void CFtpListCtrl::OnChar(wxKeyEvent& event) {
    const wxChar c = event.GetUnicodeKey();
    // Control characters, shortcuts and keys without a character are no search text, and an open
    // editor keeps its input.
    if (GetEditControl() || c == WXK_NONE || c < 32 || event.ControlDown() || event.AltDown()) {
        event.Skip();
        return;
    }
    const wxLongLong now = wxGetLocalTimeMillis();
    // Keys less than a second apart build one prefix: "a" and then "b" search for "ab". After a
    // longer pause the new key starts over.
    const bool continued = now - m_lastFindKey < 1000;
    m_lastFindKey = now;
    m_findPrefix = continued ? m_findPrefix + c : wxString(c);
    const long current = GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_FOCUSED);
    // A growing prefix searches from the focused row, so a row that still matches stays. A new
    // prefix begins one row further, which lets the same letter, typed slowly, step through its
    // matches. Without focus the search begins at row 0.
    const int start = current < 0 ? 0 : static_cast<int>(continued ? current : current + 1);
    const int row = m_model.FindRow(start, m_findPrefix.ToStdWstring());
    if (row < 0)
        return;
    ClearSelection();
    SelectRow(row);
    SetItemState(row, wxLIST_STATE_FOCUSED, wxLIST_STATE_FOCUSED);
    EnsureVisible(row);
}

// ---------------------------------------------------------------------------------------------
// Dragging rows

void CFtpListCtrl::OnBeginDrag(wxListEvent& event) {
    if (!m_pHost || !m_pHost->CanDownload() || !m_pQueue || m_pQueue->IsLocked())
        return;
    const std::vector<int> rows = SelectedRows();
    for (int row : rows) {
        const DirectoryEntry* e = m_model.EntryAt(row);
        // The way up cannot be dragged, and folders need a walk that a busy engine cannot start.
        // One such row stops the whole drag.
        if (!e || (e->folder && m_pQueue->IsBusy()))
            return;
    }
    EnsureVisible(event.GetIndex());
    m_pHost->BeginFileDrag(this, event.GetPoint());
}

bool CFtpListCtrl::DragOverList(bool, wxWindow* source, const wxPoint& screenPoint) {
    // Tells whether a drop is possible at this point and moves the highlight. A folder or the way
    // up becomes the target; over a file or empty space the drop is meant for the shown folder,
    // without a highlight.
    if (!m_model.Listing())
        return false;
    int row = RowAt(screenPoint);
    if (row >= 0) {
        const DirectoryEntry* e = m_model.EntryAt(row);
        if (e && !e->folder)
            row = -1;
    }
    // A row that is itself being dragged cannot receive the drag, since a folder cannot move into
    // itself.
    if (row >= 0 && source == this && IsRowSelected(row)) {
        ClearDropHighlight(false);
        return false;
    }
    if (row < 0) {
        ClearDropHighlight(false);
        return true;
    }
    if (row != m_nDropTarget) {
        const int old = m_nDropTarget;
        // Changed before the repaint because OnGetItemAttr reads it to colour the rows; only the
        // old and the new target need drawing.
        m_nDropTarget = row;
        if (old >= 0)
            RefreshItem(old);
        RefreshItem(row);
    }
    return true;
}

void CFtpListCtrl::ClearDropHighlight(bool) {
    if (m_nDropTarget < 0)
        return;
    const int old = m_nDropTarget;
    m_nDropTarget = -1;
    // The list may have fewer rows than when the target was set.
    if (old < GetItemCount())
        RefreshItem(old);
}

std::wstring CFtpListCtrl::GetDropTargetPath() const {
    // Names the folder a drop would go to: the parent for row 0, the subfolder for a highlighted
    // entry, the shown folder without a highlight. Empty means there is no such place.
    if (!m_model.Listing())
        return std::wstring();
    CServerPath path = GetCurrentPath();
    if (m_nDropTarget == 0) {
        if (!path.HasParent())
            return std::wstring();
        path = path.GetParent();
    } else if (const DirectoryEntry* e = m_model.EntryAt(m_nDropTarget)) {
        path.AddSubdir(e->name);
    }
    return path.GetSafePath();
}

void CFtpListCtrl::DropDraggedEntries(int kind, const wxPoint& screenPoint) {
    const int target = m_nDropTarget;
    ClearDropHighlight(false);
    (void)target;
    if (!m_pHost || !m_pHost->CanDownload())
        return;
    // Kind 0 downloads the selection at once and kind 1 only queues it; any other kind moves the
    // entries on the server.
    if (kind == 0) {
        DownloadSelection(true);
        return;
    }
    if (kind == 1) {
        DownloadSelection(false);
        return;
    }
    // A move inside the document's folder renames the entries: the upload right, as a rename needs.
    if (!m_pHost->CanUpload() || !m_model.Listing() || !IsIdle() || !m_pQueue)
        return;
    if (m_pQueue->IsBusy()) {
        Beep();
        return;
    }
    // The highlight has been cleared by now, so the target row is found again from the point.
    const int row = RowAt(screenPoint);
    if (row < 0 || IsRowSelected(row))
        return;
    CServerPath into = GetCurrentPath();
    const DirectoryEntry* e = m_model.EntryAt(row);
    if (!e) {
        if (!into.HasParent())
            return;
        into = into.GetParent();
        // Moving up is as bounded as going up.
        const std::wstring path = GetCurrentPath().GetPath();
        const std::wstring root = m_pHost->LibraryRootFolder();
        if (std::count(path.begin(), path.end(), L'/') <= std::count(root.begin(), root.end(), L'/') + 4)
            return;
    } else if (!e->folder) {
        return;
    } else {
        into.AddSubdir(e->name);
    }
    // A move is a rename that keeps the name and changes the folder. The way up has no entry and
    // is passed over.
    for (int r : SelectedRows())
        if (const DirectoryEntry* moved = m_model.EntryAt(r))
            m_pQueue->Rename(moved->name, moved->name, GetCurrentPath(), into);
}

// ---------------------------------------------------------------------------------------------
// The folder-tree walk

void CFtpListCtrl::StartBatch(int kind) {
    // The first visited folder is the batch's root: relative paths start there, the walk stays
    // below it and FinishBatch returns to it. It must be set before the walk, which may end within
    // this very call.
    m_visitedFolders.assign(1, GetCurrentPath());
    m_nBatchKind = kind;
    VisitNextFolder();
}

void CFtpListCtrl::VisitNextFolder() {
    // Keeps the walk to one request at a time. While a listing is awaited or the queue has one
    // pending, nothing happens; SetListing or ListFinished brings the walk back here.
    if (m_nBatchKind == BATCH_NONE || m_pAwaitedListing || (m_pQueue && m_pQueue->HasPendingList()))
        return;
    while (!m_waitingFolders.empty()) {
        // Copied before pop_front, which destroys the element.
        RemoteSubfolder next = m_waitingFolders.front();
        m_waitingFolders.pop_front();
        // A request that is not taken drops its folder and tries the next; one that is taken ends
        // the loop until its answer arrives. With no folders left the batch is finished.
        if (ChangeDir(next.path, next.name, true,
                      m_nBatchKind == BATCH_DOWNLOAD ? kModeUser : FTE_LIST_USE_CACHE))
            return;
    }
    FinishBatch();
}

std::wstring CFtpListCtrl::RelativeFolderOf(const CServerPath& path) const {
    if (m_visitedFolders.empty())
        return std::wstring();
    const CServerPath& root = m_visitedFolders.front();
    std::wstring relative;
    CServerPath p = path;
    // Climbs from the folder to the root and puts each segment in front: for root /a and path
    // /a/b/c it builds "/c", then "/b/c", and returns "b/c". The root itself gives an empty
    // string.
    while (p.HasParent() && p != root) {
        relative = L"/" + p.GetLastSegment() + relative;
        p = p.GetParent();
    }
    return relative.empty() ? relative : relative.substr(1);
}

bool CFtpListCtrl::MakeLocalFolders(const std::wstring& relativeFolder) {
    const std::wstring local = m_pHost ? m_pHost->LocalFolder() : std::wstring();
    if (local.empty())
        return false;
    const std::wstring target = JoinLocal(local, relativeFolder);
    // Tested before anything is created, so no folder appears outside the download folder.
    if (!IsPathInside(local, target))
        return false;
    std::error_code ec;
    std::filesystem::create_directories(WideToUtf8(target), ec);
    return !ec;
}

void CFtpListCtrl::TakeBatchListing() {
    // Takes the shown listing as the walk's next step: files are queued or noted for deletion,
    // subfolders are put on the waiting list, and the walk moves on.
    const DirectoryListing* listing = m_model.Listing();
    // Use it only up to the push_back below, which may move the elements it refers to.
    const CServerPath& root = m_visitedFolders.empty() ? listing->folder : m_visitedFolders.front();
    const bool below = listing->folder.IsSubdirOf(root, false);
    const bool visited = std::find(m_visitedFolders.begin(), m_visitedFolders.end(), listing->folder) !=
                         m_visitedFolders.end();
    // A link can lead out of the root or back to a folder already seen. Neither is processed, so
    // the walk stays in its tree and comes to an end.
    if (!below || visited) {
        VisitNextFolder();
        return;
    }
    // Every segment below the root came from a server's listing: each one a plain name.
    bool usable = true;
    for (CServerPath p = listing->folder; p.HasParent() && p != root; p = p.GetParent())
        usable = usable && IsPlainPathSegment(p.GetLastSegment());
    // Recorded even if the name turns out unusable. Parents always enter before the folders found
    // in them, an order FinishBatch depends on.
    m_visitedFolders.push_back(listing->folder);
    if (!usable) {
        m_refusedNames.push_back(listing->folder.GetLastSegment());
        VisitNextFolder();
        return;
    }
    const std::wstring relative = RelativeFolderOf(listing->folder);
    if (m_nBatchKind == BATCH_DOWNLOAD)
        MakeLocalFolders(relative);  // empty remote folders exist locally too
    for (const DirectoryEntry& e : listing->entries) {
        // These two would lead the walk back to the same folder or to its parent.
        if (e.folder && (e.name == L"." || e.name == L".."))
            continue;
        if (e.folder && !(e.link && m_nBatchKind == BATCH_DOWNLOAD)) {
            // A delete removes the link itself and leaves alone what it points to.
            if (m_nBatchKind == BATCH_DELETE && e.link) {
                m_deleteNames.push_back(e.name);
                m_deleteFolders.push_back(listing->folder);
            } else if (m_nBatchKind == BATCH_DELETE || RemoteNameUsable(e.name)) {
                // Put in front, so a folder's subfolders are visited before its waiting siblings.
                // Names are tested only for downloads, since a delete creates nothing locally.
                m_waitingFolders.push_front({listing->folder, e.name});
            }
            continue;
        }
        // A file, or in a download a link: links are fetched as files, never walked.
        if (m_nBatchKind == BATCH_DOWNLOAD) {
            QueueDownload(e.name, relative, m_pHost ? m_pHost->LocalFolder() : L"", listing->folder,
                          m_bBatchImmediate);
        } else {
            m_deleteNames.push_back(e.name);
            m_deleteFolders.push_back(listing->folder);
        }
    }
    VisitNextFolder();
}

void CFtpListCtrl::EndBatchState() {
    m_pAwaitedListing.reset();
    // The test needs the old batch kind, so it must come before the reset below.
    if (m_pQueue && m_nBatchKind != BATCH_NONE)
        m_pQueue->SetLocked(false);
    m_nBatchKind = BATCH_NONE;
    m_visitedFolders.clear();
    m_deleteNames.clear();
    m_deleteFolders.clear();
}

// Sends one removal. Accepted ones stay in m_outstandingRemovals until RemovalFinished hears of
// them, while those the queue rejects get no reply and are noted as failed at once.
void CFtpListCtrl::QueueDelete(bool folder, const std::wstring& name, const CServerPath& path) {
    const int command = folder ? FTE_CMD_REMOVEDIR : FTE_CMD_DELETE;
    const bool taken = folder ? m_pQueue->RemoveDir(name, path) : m_pQueue->Delete(name, path);
    if (taken)
        m_outstandingRemovals.push_back({command, name, path});
    else
        m_refusedRemovals.push_back(path.FormatFilename(name));
    ReportRefusedDeletes();
}

void CFtpListCtrl::RemovalFinished(int commandId, const std::wstring& name, const CServerPath& folder,
                                   int result) {
    // Matches the reply to a removal sent from here by command, name and folder; replies to other
    // commands are ignored.
    auto it = std::find_if(m_outstandingRemovals.begin(), m_outstandingRemovals.end(), [&](const Removal& r) {
        return r.command == commandId && r.name == name && r.folder == folder;
    });
    if (it == m_outstandingRemovals.end())
        return;
    m_outstandingRemovals.erase(it);
    if (result != FTE_OK)
        m_refusedRemovals.push_back(folder.FormatFilename(name));
    ReportRefusedDeletes();
}

void CFtpListCtrl::ReportRefusedDeletes() {
    // Waits until no reply is outstanding and no batch is running, so that the user gets one
    // message for all failures instead of one for each.
    if (!m_outstandingRemovals.empty() || m_refusedRemovals.empty() || m_nBatchKind != BATCH_NONE)
        return;
    wxString text = L"以下文件或目录未能删除：";
    for (const std::wstring& n : m_refusedRemovals) text += L"\n" + wxString(n);
    m_refusedRemovals.clear();
    // Shown from the event loop: this runs inside the engine's reply handling.
    CallAfter([text] { VkMessageBox(text, L"提示", wxOK | wxICON_EXCLAMATION); });
}

void CFtpListCtrl::FinishBatch() {
    if (m_nBatchKind == BATCH_NONE)
        return;
    // A copy, because EndBatchState clears the list it comes from.
    const CServerPath root = m_visitedFolders.front();
    if (m_nBatchKind == BATCH_DELETE && m_pQueue) {
        auto folder = m_deleteFolders.begin();
        for (auto name = m_deleteNames.begin(); name != m_deleteNames.end(); ++name, ++folder)
            QueueDelete(false, *name, *folder);
        // Files go first, then the folders from the last visited to the first, since a server
        // removes only empty folders. With root, a and a/b visited, i takes 2 and then 1: a/b goes
        // before a, and the root at index 0 stays.
        for (size_t i = m_visitedFolders.size(); i-- > 1;) {
            const CServerPath& visited = m_visitedFolders[i];
            QueueDelete(true, visited.GetLastSegment(), visited.GetParent());
        }
        // Listed after the deletes, so that the list shows what they left.
        m_pendingRequests.clear();
        const bool wasLocked = m_pQueue->IsLocked();
        // The lock is lifted for this one request and then put back as it was; EndBatchState makes
        // the final release.
        m_pQueue->SetLocked(false);
        ChangeDir(root, L"", true, kModeDeleteRoot);
        m_pQueue->SetLocked(wasLocked);
    } else if (m_nBatchKind == BATCH_DOWNLOAD) {
        m_pendingRequests.clear();
        // Fetching files does not alter the remote folder, so a cached listing will do, unlike
        // after a delete.
        ChangeDir(root, L"", true, FTE_LIST_USE_CACHE);
        if (m_bBatchImmediate && m_pHost)
            m_pHost->StartTransferQueue(2);
    }
    EndBatchState();
    // Needed again after EndBatchState, since the earlier calls held the report back while the
    // batch was running.
    ReportRefusedDeletes();
    if (!m_refusedNames.empty()) {
        wxString text = L"以下远程名称不能用作本地文件名，已跳过：";
        for (const std::wstring& n : m_refusedNames) text += L"\n" + wxString(n);
        CallAfter([text] { VkMessageBox(text, L"提示", wxOK | wxICON_EXCLAMATION); });
    }
}
