/*
 * A pane that shows local folders as a tree beside a file list, and starts the document commands
 * (compare, upload, maintain) through its host. A folder reaches the list through SetLocalFolder
 * or through a click in the tree, and both end in FillList. Toolbar and menu events all go through
 * OnCommand, which checks the same flags that enable the buttons. Maintenance takes two steps: the
 * request switches its buttons off, and MaintenanceAnswered sets them by the server's reply.
 * Pasted files are copied on a thread of their own, which comes back to the GUI thread for its
 * questions.
 */
#include "transfer/ui/ExplorerView.h"

#include <wx/app.h>
#include <wx/artprov.h>
#include <wx/clipbrd.h>
#include <wx/dataobj.h>
#include <wx/menu.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/treectrl.h>

#include <filesystem>
#include <future>
#include <thread>

#include "platform/core/ResourceStrings.h"
#include "platform/core/TextUtil.h"
#include "platform/ui/MessageBox.h"

namespace fs = std::filesystem;

namespace {

// The one value of GetItemRight with which a user who does not own the document may upload;
// OnUpload tests for equality, not for a minimum.
constexpr int kUploadRight = 15;

// Paths are built from UTF-8 text and TextOf reads them back the same way, so a name from the list
// finds its file again.
fs::path PathOf(const std::wstring& text) {
    return fs::path(WideToUtf8(text));
}

std::wstring TextOf(const fs::path& path) {
    return Utf8ToWide(path.string());
}

// The folder as the file system resolves it (links and "." / ".." gone), for comparing folders.
fs::path Canonical(const std::wstring& folder) {
    // weakly_canonical also takes a path whose last parts do not exist. An error gives an empty
    // path, which InsideFolder refuses on either side.
    std::error_code ec;
    fs::path p = fs::weakly_canonical(PathOf(folder), ec);
    if (ec)
        return {};
    return p.lexically_normal();
}

// Whether inner lies strictly inside outer, segment by segment.
bool InsideFolder(const fs::path& inner, const fs::path& outer) {
    // Whole segments are compared, not characters. With outer /lib, inner /lib/a matches "/" and
    // "lib" and has "a" left over, so it is inside; /library differs at the second segment, and
    // /lib itself has nothing left over, so both are refused.
    if (inner.empty() || outer.empty())
        return false;
    auto i = inner.begin();
    for (auto o = outer.begin(); o != outer.end(); ++o, ++i) {
        if (o->empty())
            continue;  // a trailing separator
        if (i == inner.end() || *i != *o)
            return false;
    }
    for (; i != inner.end(); ++i)
        if (!i->empty())
            return true;
    return false;
}

wxBitmap ToolBitmap(const wxArtID& id) {
    return wxArtProvider::GetBitmap(id, wxART_TOOLBAR, wxSize(16, 16));
}

// Copies one pasted entry into the target folder; an existing entry is replaced only when the user
// says so (asked on the GUI thread). False when the user cancelled the rest.
bool CopyOne(const fs::path& source, const fs::path& target) {
    // Runs on the paste thread. It must not be called on the GUI thread: the wait for the answer
    // below would block the very thread that has to show the question.
    std::error_code ec;
    const fs::path dest = target / source.filename();
    if (fs::equivalent(source.parent_path(), target, ec) && !ec)
        return true;  // pasted onto itself
    if (fs::exists(dest, ec)) {
        std::promise<int> answer;
        std::future<int> future = answer.get_future();
        const wxString text = wxString::Format(L"%s 已存在，要替换吗?", wxString(TextOf(dest)));
        if (!wxTheApp)
            return false;
        wxTheApp->CallAfter([&answer, text] {
            answer.set_value(VkMessageBox(text, L"确认文件替换", wxYES_NO | wxCANCEL | wxICON_QUESTION));
        });
        const int reply = future.get();
        // Cancel ends the whole paste, while No skips this entry and lets the next one follow.
        if (reply == wxCANCEL)
            return false;
        if (reply != wxYES)
            return true;
    }
    // A folder is merged into an existing one after a single question: files of the same name are
    // replaced, others in the target stay. The error code takes a failure in place of an
    // exception, which would end the program if it left the thread.
    if (fs::is_directory(source, ec))
        fs::copy(source, dest, fs::copy_options::recursive | fs::copy_options::overwrite_existing, ec);
    else
        fs::copy_file(source, dest, fs::copy_options::overwrite_existing, ec);
    return true;
}

}  // namespace

CExplorerView::~CExplorerView() = default;

bool CExplorerView::CreatePane(wxWindow* parent) {
    if (!Create(parent, wxID_ANY))
        return false;
    m_pToolBar = new wxToolBar(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTB_HORIZONTAL | wxTB_FLAT);
    m_pToolBar->SetToolBitmapSize(wxSize(16, 16));
    // The command id is also the id of its string, which serves as both label and tooltip.
    auto tool = [this](int id, const wxArtID& art, wxItemKind kind = wxITEM_NORMAL) {
        const wxString tip = LoadResourceString(static_cast<UINT>(id));
        m_pToolBar->AddTool(id, tip, ToolBitmap(art), tip, kind);
    };
    tool(ID_EXPLORER_UP, wxART_GO_DIR_UP);
    m_pToolBar->AddSeparator();
    tool(ID_EXPLORER_REFRESH, wxART_REDO);
    m_pToolBar->AddSeparator();
    tool(ID_EXPLORER_PASTE, wxART_PASTE);
    m_pToolBar->AddSeparator();
    tool(ID_EXPLORER_OPEN_FOLDER, wxART_FOLDER_OPEN);
    tool(ID_EXPLORER_VIEWS, wxART_LIST_VIEW, wxITEM_DROPDOWN);
    m_pToolBar->AddSeparator();
    tool(ID_EXPLORER_COMPARE_DOWNLOAD, wxART_GO_DOWN);
    tool(ID_EXPLORER_UPLOAD, wxART_GO_UP);
    m_pToolBar->AddSeparator();
    tool(ID_EXPLORER_MAINTAIN, wxART_EDIT);
    tool(ID_EXPLORER_FINISH_MAINTAIN, wxART_TICK_MARK);
    m_pToolBar->Realize();

    // The splitter's bar stays where it is.
    m_pSplitter =
        new wxSplitterWindow(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxSP_NOSASH | wxSP_3DBORDER);
    auto* left = new wxPanel(m_pSplitter);
    m_pCaption = new wxStaticText(left, 101, L"Folder List");
    m_pTree = new wxGenericDirCtrl(left, 103, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                                   wxDIRCTRL_DIR_ONLY | wxDIRCTRL_3D_INTERNAL);
    auto* leftSizer = new wxBoxSizer(wxVERTICAL);
    leftSizer->Add(m_pCaption, 0, wxEXPAND | wxALL, 2);
    leftSizer->Add(m_pTree, 1, wxEXPAND);
    left->SetSizer(leftSizer);
    m_pList = new CShellListCtrl();
    m_pList->Create(m_pSplitter, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxLC_LIST | wxLC_EDIT_LABELS);
    m_pSplitter->SplitVertically(left, m_pList, 200);
    m_pSplitter->SetMinimumPaneSize(15);

    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(m_pToolBar, 0, wxEXPAND);
    sizer->Add(m_pSplitter, 1, wxEXPAND);
    SetSizer(sizer);

    m_pToolBar->Bind(wxEVT_TOOL, &CExplorerView::OnTool, this);
    m_pToolBar->Bind(wxEVT_TOOL_DROPDOWN, &CExplorerView::OnViewsDropDown, this, ID_EXPLORER_VIEWS);
    m_pToolBar->Bind(wxEVT_UPDATE_UI, &CExplorerView::OnUpdateUI, this);
    Bind(wxEVT_MENU, &CExplorerView::OnTool, this, ID_VIEW_SMALL_ICONS, ID_VIEW_DETAILS);
    m_pTree->Bind(wxEVT_DIRCTRL_SELECTIONCHANGED, &CExplorerView::OnTreeSelection, this);
    m_pList->Bind(wxEVT_LIST_ITEM_ACTIVATED, &CExplorerView::OnListActivated, this);
    // The event comes before the row takes its new text, so GetItemText still gives the old name
    // and GetLabel the new one. The file is renamed first, and a veto on failure keeps the row at
    // the name the file still has. A slash, "." or ".." is refused because it would lead to
    // another folder rather than name an entry in this one.
    m_pList->Bind(wxEVT_LIST_END_LABEL_EDIT, [this](wxListEvent& e) {
        if (e.IsEditCancelled() || e.GetLabel().empty() || e.GetLabel().Find('/') != wxNOT_FOUND ||
            e.GetLabel() == "." || e.GetLabel() == "..") {
            e.Veto();
            return;
        }
        std::error_code ec;
        const fs::path folder = PathOf(m_strListFolder);
        fs::rename(folder / PathOf(m_pList->GetItemText(e.GetIndex()).ToStdWstring()),
                   folder / PathOf(e.GetLabel().ToStdWstring()), ec);
        if (ec)
            e.Veto();
    });
    // These two need the list and the toolbar, so they come last. With no folder listed yet,
    // SetListStyle only sets the style.
    SetListStyle(ID_VIEW_LIST);
    UpdateButtons();
    return true;
}

// ---- folders

bool CExplorerView::SetLocalFolder(const std::wstring& folder) {
    // Remembered before the checks, so that Refresh can try the same folder again after a failure,
    // for instance once it exists. The host is told an empty folder meanwhile.
    m_strCurrentFolder = folder;
    std::error_code ec;
    if (folder.empty() || !fs::is_directory(PathOf(folder), ec) || !m_pTree->ExpandPath(folder)) {
        if (m_pHost)
            m_pHost->LocalFolderChanged(L"");
        return false;
    }
    m_pTree->SelectPath(folder);
    // Called directly so that a refresh reads the folder again even when the tree's selection does
    // not change.
    FillList(folder);
    m_pTree->GetTreeCtrl()->SetFocus();
    if (m_pHost)
        m_pHost->LocalFolderChanged(folder);
    return true;
}

// The tree's selection wins over m_strCurrentFolder: a click in the tree refills the list but does
// not change that member. Paste and upload work on this folder, while Refresh and compare use
// m_strCurrentFolder.
std::wstring CExplorerView::GetLocalFolder() const {
    const wxString path = m_pTree ? m_pTree->GetPath() : wxString();
    return path.empty() ? m_strCurrentFolder : path.ToStdWstring();
}

void CExplorerView::OnTreeSelection(wxTreeEvent& event) {
    FillList(m_pTree->GetPath().ToStdWstring());
    event.Skip();
}

void CExplorerView::FillList(const std::wstring& folder) {
    m_strListFolder = folder;
    // The marked row number belonged to the old rows and would point at a different file after
    // refilling.
    m_nDropLine = -1;
    m_pList->DeleteAllItems();
    std::vector<std::pair<bool, std::wstring>> entries;
    std::error_code ec;
    // An entry whose type cannot be read counts as a file and does not stop the loop, since
    // increment sets the error code anew. A folder that cannot be opened gives an empty list.
    for (fs::directory_iterator it(PathOf(folder), ec), end; !ec && it != end; it.increment(ec))
        entries.emplace_back(!it->is_directory(ec), TextOf(it->path().filename()));
    // The flag is false for folders, and false sorts before true, so folder "b" comes before file
    // "a"; within each group the names decide.
    std::sort(entries.begin(), entries.end());
    // DeleteAllItems leaves the columns in place, so they are added only while there are none.
    if (m_pList->InReportView() && m_pList->GetColumnCount() == 0) {
        m_pList->AppendColumn(L"名称", wxLIST_FORMAT_LEFT, 200);
        m_pList->AppendColumn(L"大小", wxLIST_FORMAT_RIGHT, 80);
    }
    long line = 0;
    const bool details = m_pList->InReportView();
    for (const auto& [file, name] : entries) {
        const long at = m_pList->InsertItem(line++, name);
        if (file && details) {
            const std::uintmax_t size = fs::file_size(PathOf(folder) / PathOf(name), ec);
            // A size that cannot be read leaves its cell blank; the row itself stays.
            m_pList->SetItem(
                at, 1, ec ? wxString() : wxString::Format("%llu", static_cast<unsigned long long>(size)));
        }
    }
}

void CExplorerView::OnListActivated(wxListEvent& event) {
    const fs::path path = PathOf(m_strListFolder) / PathOf(event.GetText().ToStdWstring());
    std::error_code ec;
    if (fs::is_directory(path, ec)) {
        SetLocalFolder(TextOf(path));
    } else if (m_pHost) {
        m_pHost->OpenWithProgram(TextOf(path));
    }
}

std::vector<std::wstring> CExplorerView::SelectedNames() const {
    std::vector<std::wstring> names;
    for (long i = m_pList->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED); i != -1;
         i = m_pList->GetNextItem(i, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED))
        names.push_back(m_pList->GetItemText(i).ToStdWstring());
    return names;
}

void CExplorerView::GoUp() {
    wxTreeCtrl* tree = m_pTree->GetTreeCtrl();
    const wxTreeItemId selected = tree->GetSelection();
    // The walk stops below the tree's root item, so on a top-level folder the command does
    // nothing. Selecting the parent raises the tree's selection event, and OnTreeSelection then
    // fills the list.
    if (!selected.IsOk() || selected == tree->GetRootItem())
        return;
    const wxTreeItemId parent = tree->GetItemParent(selected);
    if (!parent.IsOk() || parent == tree->GetRootItem())
        return;
    tree->SelectItem(parent);
    tree->SetFocus();
}

// ---- drop mark

bool CExplorerView::DragOverFileList(bool dragFlag, wxWindow* source, const wxPoint& screenPoint) {
    int flags = 0;
    const long line = m_pList->HitTest(m_pList->ScreenToClient(screenPoint), flags);
    // No target when the pointer is off the rows, or when rows of this list are dragged over one
    // of the selected rows, which would mean dropping them on themselves.
    if (line < 0 || (source == m_pList && m_pList->GetItemState(line, wxLIST_STATE_SELECTED))) {
        ClearDropHighlight(dragFlag);
        return false;
    }
    // The mark is already there; leaving early avoids repainting on every mouse move.
    if (line == m_nDropLine)
        return true;
    if (m_nDropLine >= 0 && m_nDropLine < m_pList->GetItemCount())
        m_pList->SetItemState(m_nDropLine, 0, wxLIST_STATE_DROPHILITED);
    m_pList->SetItemState(line, wxLIST_STATE_DROPHILITED, wxLIST_STATE_DROPHILITED);
    m_nDropLine = static_cast<int>(line);
    m_pList->Update();
    return true;
}

void CExplorerView::ClearDropHighlight(bool) {
    if (m_nDropLine >= 0 && m_nDropLine < m_pList->GetItemCount()) {
        m_pList->SetItemState(m_nDropLine, 0, wxLIST_STATE_DROPHILITED);
        m_pList->Update();
    }
    m_nDropLine = -1;
}

// ---- flags

void CExplorerView::SetFlag(Flag flag, bool on) {
    // Both copies are written, so a flag set here outlasts a later DisableItemButtons and
    // RestoreItemButtons: with the flag on, disabling makes the live copy 0 while the saved one
    // stays 1, and restoring copies the 1 back. A flag switched on while the buttons are disabled
    // takes effect at once.
    m_flags[flag] = m_saved[flag] = on ? 1 : 0;
    UpdateButtons();
}

// Clears the live flags only. OnCommand tests these too, so the four commands are refused as well
// as greyed.
void CExplorerView::DisableItemButtons() {
    for (int& f : m_flags) f = 0;
    UpdateButtons();
}

void CExplorerView::RestoreItemButtons() {
    for (int i = 0; i < kFlags; ++i) m_flags[i] = m_saved[i];
    UpdateButtons();
}

bool CExplorerView::IsCommandEnabled(int id) const {
    switch (id) {
        case ID_EXPLORER_COMPARE_DOWNLOAD:
            return m_flags[FLAG_COMPARE];
        case ID_EXPLORER_UPLOAD:
            return m_flags[FLAG_UPLOAD];
        case ID_EXPLORER_MAINTAIN:
            return m_flags[FLAG_MAINTAIN];
        case ID_EXPLORER_FINISH_MAINTAIN:
            return m_flags[FLAG_FINISH];
        default:
            return true;
    }
}

void CExplorerView::UpdateButtons() {
    if (!m_pToolBar)
        return;
    for (int id : {ID_EXPLORER_COMPARE_DOWNLOAD, ID_EXPLORER_UPLOAD, ID_EXPLORER_MAINTAIN,
                   ID_EXPLORER_FINISH_MAINTAIN})
        m_pToolBar->EnableTool(id, IsCommandEnabled(id));
}

// Asks the same function as UpdateButtons, so the periodic interface update cannot undo the state
// set there.
void CExplorerView::OnUpdateUI(wxUpdateUIEvent& event) {
    event.Enable(IsCommandEnabled(event.GetId()));
}

void CExplorerView::NotifyMaintenance() {
    if (m_pHost)
        m_pHost->MaintenanceStateChanged(m_flags[FLAG_MAINTAIN] != 0, m_flags[FLAG_FINISH] != 0);
}

// An answer counts only while a request is pending, so one that arrives after OnFinishMaintain has
// cleared the mark changes nothing. A grant leaves upload and finish on and maintain off; a
// refusal leaves the reverse, and the user can ask again.
void CExplorerView::MaintenanceAnswered(bool granted) {
    if (!m_bMaintenanceRequested)
        return;
    m_bMaintenanceRequested = false;
    // Only the server's grant opens the document for changes.
    SetFlag(FLAG_UPLOAD, granted);
    SetFlag(FLAG_FINISH, granted);
    SetFlag(FLAG_MAINTAIN, !granted);
    NotifyMaintenance();
}

// ---- commands

void CExplorerView::OnTool(wxCommandEvent& event) {
    OnCommand(event.GetId());
}

void CExplorerView::OnViewsDropDown(wxCommandEvent&) {
    wxMenu menu;
    const std::pair<int, const wchar_t*> items[] = {{ID_VIEW_LARGE_ICONS, L"平铺(&S)"},
                                                    {ID_VIEW_SMALL_ICONS, L"图表(&N)"},
                                                    {ID_VIEW_LIST, L"列表(&L)"},
                                                    {ID_VIEW_DETAILS, L"详细信息(&D)"}};
    for (const auto& [id, text] : items) {
        menu.AppendRadioItem(id, text);
        menu.Check(id, id == m_nStyleId);
    }
    PopupMenu(&menu);
}

void CExplorerView::SetListStyle(int id) {
    long style = wxLC_LIST;
    switch (id) {
        case ID_VIEW_LARGE_ICONS:
            style = wxLC_ICON;
            break;
        case ID_VIEW_SMALL_ICONS:
            style = wxLC_SMALL_ICON;
            break;
        case ID_VIEW_DETAILS:
            style = wxLC_REPORT;
            break;
        default:
            // An unknown id is turned into the list style before it is stored, so m_nStyleId holds
            // one of the four style ids and the cycling in OnCommand finds its place.
            id = ID_VIEW_LIST;
            break;
    }
    m_nStyleId = id;
    // The view types exclude each other, so the old type's bits are cleared before the new one is
    // set.
    m_pList->SetSingleStyle(wxLC_MASK_TYPE, false);
    m_pList->SetSingleStyle(style, true);
    // Refilled because the details view needs columns and sizes that the other styles do not fill
    // in.
    if (!m_strListFolder.empty())
        FillList(m_strListFolder);
}

void CExplorerView::OnCommand(int id) {
    switch (id) {
        case ID_EXPLORER_UP:
            GoUp();
            break;
        case ID_EXPLORER_REFRESH:
            if (!m_strCurrentFolder.empty())
                SetLocalFolder(m_strCurrentFolder);
            break;
        case ID_EXPLORER_PASTE:
            m_strPasteTarget = GetLocalFolder();
            m_pastedNames.clear();
            if (ReadClipboardFiles(m_pastedNames))
                CopyPastedFiles(m_strPasteTarget, m_pastedNames);
            break;
        case ID_EXPLORER_OPEN_FOLDER:
            if (!GetLocalFolder().empty() && m_pHost)
                m_pHost->OpenWithProgram(GetLocalFolder());
            break;
        case ID_EXPLORER_VIEWS: {
            // Large icons -> small icons -> list -> details -> large icons.
            static const int order[] = {ID_VIEW_LARGE_ICONS, ID_VIEW_SMALL_ICONS, ID_VIEW_LIST,
                                        ID_VIEW_DETAILS};
            int next = 0;
            // From the list style, i is 2 and next becomes 3, details; from details, (3 + 1) % 4
            // gives 0, large icons.
            for (int i = 0; i < 4; ++i)
                if (order[i] == m_nStyleId)
                    next = (i + 1) % 4;
            SetListStyle(order[next]);
            break;
        }
        case ID_VIEW_LARGE_ICONS:
        case ID_VIEW_SMALL_ICONS:
        case ID_VIEW_LIST:
        case ID_VIEW_DETAILS:
            SetListStyle(id);
            break;
        case ID_EXPLORER_COMPARE_DOWNLOAD:
            // The flag is tested again here, so a command that does not come from an enabled
            // button is still refused.
            if (m_flags[FLAG_COMPARE])
                OnCompareDownload();
            break;
        case ID_EXPLORER_UPLOAD:
            if (m_flags[FLAG_UPLOAD])
                OnUpload();
            break;
        case ID_EXPLORER_MAINTAIN:
            if (m_flags[FLAG_MAINTAIN])
                OnMaintain();
            break;
        case ID_EXPLORER_FINISH_MAINTAIN:
            if (m_flags[FLAG_FINISH])
                OnFinishMaintain();
            break;
        default:
            break;
    }
}

void CExplorerView::OnCompareDownload() {
    // CanStartOperation is asked before anything changes, so a refused command leaves the document
    // lists untouched.
    if (!m_pHost || !m_pHost->CanStartOperation() || m_strCurrentFolder.empty())
        return;
    // The folder must lie inside the library's local root, compared folder by folder.
    if (!InsideFolder(Canonical(m_strCurrentFolder), Canonical(m_pHost->LocalLibraryRoot())))
        return;
    m_pHost->ClearDocumentLists();
    m_pHost->ListRemoteFolder(5);
}

void CExplorerView::OnUpload() {
    if (!m_pHost || !m_pHost->CanStartOperation())
        return;
    const std::wstring source = GetLocalFolder();
    const std::vector<std::wstring> names = SelectedNames();
    if (names.empty())
        return;
    // The document's library id is kept as text and the host's is a number, so the number is
    // converted for the comparison. A document of another library ends the command without a
    // message.
    if (m_strDocumentLibraryId != std::to_wstring(m_pHost->CurrentLibraryId()))
        return;
    // The document's owner passes without either check. Anyone else needs the upload right and, in
    // addition, a document that is not locked.
    if (m_nDocumentOwnerId != m_pHost->UserId()) {
        if (m_pHost->GetItemRight(m_strDocumentItemCode) != kUploadRight) {
            VkMessageBox(L"您没有权限上传文件!", L"错误", wxOK | wxICON_EXCLAMATION, this);
            return;
        }
        if (m_pHost->DocumentLocked()) {
            VkMessageBox(L"该资料专权所有，您没有权限对其进行更新操作!", L"错误", wxOK | wxICON_EXCLAMATION,
                         this);
            return;
        }
    }
    for (const std::wstring& name : names) {
        const fs::path path = PathOf(source) / PathOf(name);
        std::error_code ec;
        // Folders and files take different host calls. A name that has gone since the list was
        // filled matches neither test and is skipped.
        if (fs::is_directory(path, ec))
            m_pHost->UploadLocalFolder(TextOf(path), name + L"/", true);
        else if (fs::exists(path, ec))
            m_pHost->UploadFile(name, source, true);
    }
    // Started once after the loop, when the whole selection has been handed over.
    m_pHost->StartTransferQueue(2);
}

void CExplorerView::OnMaintain() {
    if (!m_pHost || !m_pHost->CanStartOperation())
        return;
    // If the request cannot be sent, the flags stay as they are and the command can be tried
    // again.
    if (!m_pHost->SendMaintenanceRequest(m_pHost->CurrentDocumentId()))
        return;
    // Upload and "完成维护" wait for the server's grant.
    m_bMaintenanceRequested = true;
    // Maintain goes off as well, so no second request can be made from the button while the first
    // is waiting.
    SetFlag(FLAG_MAINTAIN, false);
    SetFlag(FLAG_UPLOAD, false);
    SetFlag(FLAG_FINISH, false);
    NotifyMaintenance();
}

void CExplorerView::OnFinishMaintain() {
    if (!m_pHost || !m_pHost->CanStartOperation())
        return;
    m_pHost->SendEndMaintenanceRequest(m_pHost->CurrentDocumentId());
    // Unlike the start, the end does not wait for a reply: the flags change at once.
    m_bMaintenanceRequested = false;
    SetFlag(FLAG_FINISH, false);
    SetFlag(FLAG_UPLOAD, false);
    SetFlag(FLAG_MAINTAIN, true);
    NotifyMaintenance();
}

// ---- clipboard and pasting

bool CExplorerView::ReadClipboardFiles(std::vector<std::wstring>& names) const {
    // The locker closes the clipboard on every return, and tests false when it could not be
    // opened.
    wxClipboardLocker lock;
    if (!lock || !wxTheClipboard->IsSupported(wxDF_FILENAME))
        return false;
    wxFileDataObject data;
    if (!wxTheClipboard->GetData(data))
        return false;
    // Names are appended to what the caller passed, so success is judged by growth: if each name
    // is longer than 260 characters, nothing is added and the result is false.
    const size_t before = names.size();
    for (const wxString& f : data.GetFilenames())
        if (f.length() <= 260)
            names.push_back(f.ToStdWstring());
    return names.size() > before;
}

void CExplorerView::CopyPastedFiles(const std::wstring& target, const std::vector<std::wstring>& names) {
    // The thread works on its own copies: a later paste cannot change what it copies.
    std::shared_ptr<std::atomic<int>> running = m_runningCopies;
    // Counted before the thread starts, so the number already includes this paste when the
    // function returns. The thread shares ownership of the counter and does not touch the view, so
    // it can finish after the view is gone.
    ++*running;
    std::thread([running, target, names] {
        for (const std::wstring& name : names)
            if (!CopyOne(PathOf(name), PathOf(target)))
                break;
        // Reached after a cancelled paste too, since the break leaves only the loop.
        --*running;
    }).detach();
}
