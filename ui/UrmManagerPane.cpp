/*
 * Shows the user's addresses and groups, and turns toolbar, menu, mouse and key input into changes
 * of m_config. Input first refreshes three flags on the list (selected, paste, group); these
 * decide which commands are enabled, and RunCommand then calls the method for the command. A
 * change goes to m_config first, then to the list or the group box, and last to disk through Save.
 * The hidden id columns tie a row to its record, so rows can be sorted or filtered freely.
 * CreatePane has to come first, and LoadAndShow needs the program folder set.
 */
#include "ui/UrmManagerPane.h"

#include <wx/artprov.h>
#include <wx/filename.h>
#include <wx/imaglist.h>
#include <wx/menu.h>
#include <wx/sizer.h>

#include <algorithm>

#include "platform/ui/MessageBox.h"
#include "platform/ui/ModalDialog.h"
#include "ui/CommandIds.h"
#include "ui/FrameArt.h"
#include "ui/UrlDialogs.h"

namespace {

// Works on a copy: Trim changes the string in place, with true for the right end and false for the
// left.
wxString Trimmed(const wxString& s) {
    wxString t = s;
    t.Trim(true).Trim(false);
    return t;
}

// The context-menu items for the three flags (menu 241, sub-menus "url0" to "url7").
std::vector<int> ContextItems(bool selected, bool group, bool cut) {
    using namespace vk;
    // The order here is the order in the menu. With no row selected, a real group and nothing cut,
    // the result is new, new group, delete group, modify group.
    std::vector<int> items;
    if (selected)
        items = {ID_SITE_OPEN, ID_SITE_NEW, ID_SITE_CUT};
    else
        items = {ID_SITE_NEW};
    if (cut)
        items.push_back(ID_SITE_PASTE);
    if (selected) {
        items.push_back(ID_SITE_DELETE);
        items.push_back(ID_SITE_MODIFY);
    }
    items.push_back(ID_SITE_NEW_GROUP);
    if (group) {
        items.push_back(ID_SITE_DELETE_GROUP);
        items.push_back(ID_SITE_MODIFY_GROUP);
    }
    return items;
}

struct SiteCommand {
    int id;
    const wchar_t* label;
    const wchar_t* tip;
};
// Shared by the toolbar and the context menu, so a label changed here changes in both. CreatePane
// uses the tips as well.
const SiteCommand kSiteCommands[] = {
    {vk::ID_SITE_OPEN, L"打开", L"打开当前网址"},
    {vk::ID_SITE_NEW, L"新建", L"新建网址"},
    {vk::ID_SITE_CUT, L"剪切", L"剪切"},
    {vk::ID_SITE_PASTE, L"粘贴", L"粘贴"},
    {vk::ID_SITE_DELETE, L"删除", L"删除当前网址"},
    {vk::ID_SITE_MODIFY, L"修改", L"修改当前网址"},
    {vk::ID_SITE_NEW_GROUP, L"新建网址群", L"新建网址群"},
    {vk::ID_SITE_DELETE_GROUP, L"删除当前网址群", L"删除当前网址群"},
    {vk::ID_SITE_MODIFY_GROUP, L"修改当前网址群", L"修改当前网址群"},
};

const SiteCommand& Command(int id) {
    for (const SiteCommand& c : kSiteCommands)
        if (c.id == id)
            return c;
    // An unknown id gets the first entry, so the returned reference is valid for whatever id comes
    // in.
    return kSiteCommands[0];
}
const wchar_t* CommandLabel(int id) {
    return Command(id).label;
}
const wchar_t* CommandTip(int id) {
    return Command(id).tip;
}

}  // namespace

// ---- the list

void SetUpIconList(wxListCtrl& list, const wxArtID& icon,
                   std::initializer_list<std::pair<wxString, int>> columns) {
    // The list holds a single image, index 0, which is the index AddUrlRow gives its rows.
    auto* images = new wxImageList(16, 16, true, 1);
    images->Add(wxArtProvider::GetBitmap(icon, wxART_LIST, wxSize(16, 16)));
    // AssignImageList, unlike SetImageList, passes ownership to the control, so nothing here
    // deletes the images.
    list.AssignImageList(images, wxIMAGE_LIST_SMALL);
    long column = 0;
    for (const auto& [heading, width] : columns)
        list.InsertColumn(column++, heading, wxLIST_FORMAT_LEFT, width);
}

CUrlList::CUrlList(wxWindow* parent)
    : wxListCtrl(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                 wxLC_REPORT | wxLC_SINGLE_SEL | wxBORDER_SIMPLE) {
    // The columns must stand in the order of the Column enum, whose values are used as column
    // indexes throughout. The last two are 0 wide: they carry the ids that lead from a row back to
    // its record.
    SetUpIconList(*this, wxART_GO_HOME,
                  {{wxS(" "), 21},
                   {wxS("标题"), 250},
                   {wxS("网址"), 400},
                   {wxS("加入时间"), 120},
                   {wxS("ID"), 0},
                   {wxS("组ID"), 0}});
    // The icon column and the hidden id columns keep their widths; the others stay at least 15 wide.
    Bind(wxEVT_LIST_COL_END_DRAG, [this](wxListEvent& e) {
        const int c = e.GetColumn();
        // The width is set through CallAfter, once the control has finished its own handling of
        // the drag; set right here, it could be overwritten by the dragged width.
        if (c == COL_ICON || c == COL_ID || c == COL_GROUP)
            CallAfter([this, c] { SetColumnWidth(c, c == COL_ICON ? 21 : 0); });
        else if (GetColumnWidth(c) < 15)
            CallAfter([this, c] { SetColumnWidth(c, 15); });
    });
    // Refuses the drag at its start. The end handler covers the same columns in case a width
    // changes all the same.
    Bind(wxEVT_LIST_COL_BEGIN_DRAG, [](wxListEvent& e) {
        if (e.GetColumn() == COL_ICON || e.GetColumn() == COL_ID || e.GetColumn() == COL_GROUP)
            e.Veto();
    });
}

void CUrlList::AddUrlRow(const UrlRecord& r) {
    // Inserting at the item count appends. The icon column gets an empty text and image 0.
    long row = InsertItem(GetItemCount(), wxString(), 0);
    SetItem(row, COL_TITLE, r.title);
    SetItem(row, COL_URL, r.address);
    SetItem(row, COL_TIME, r.joinTime);
    SetItem(row, COL_ID, r.id);
    SetItem(row, COL_GROUP, r.groupId);
}

int CUrlList::SelectedRow() const {
    if (GetSelectedItemCount() != 1)
        return -1;
    return static_cast<int>(GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED));
}

// Compares ids as text and gives -1 when the address is not listed, as happens when another group
// is on show.
int CUrlList::FindRow(const wxString& id) const {
    for (int i = 0; i < GetItemCount(); ++i)
        if (GetItemText(i, COL_ID) == id)
            return i;
    return -1;
}

// Reads the rows back into records, sorts them and fills the list anew. The order on show changes,
// while m_config and the file keep theirs.
void CUrlList::SortByColumn(int column) {
    std::vector<UrlRecord> rows;
    // The values follow the member order of UrlRecord (id, group, time, title, address), not the
    // order of the columns.
    for (int i = 0; i < GetItemCount(); ++i)
        rows.push_back({Text(i, COL_ID).ToStdWstring(), Text(i, COL_GROUP).ToStdWstring(),
                        Text(i, COL_TIME).ToStdWstring(), Text(i, COL_TITLE).ToStdWstring(),
                        Text(i, COL_URL).ToStdWstring()});
    auto key = [column](const UrlRecord& r) -> const std::wstring& {
        switch (column) {
            case COL_TITLE:
                return r.title;
            case COL_URL:
                return r.address;
            case COL_TIME:
                return r.joinTime;
            case COL_GROUP:
                return r.groupId;
            // The icon column has no text of its own, so a click on its heading sorts by id, as
            // the id column does.
            default:
                return r.id;
        }
    };
    // Ascending by text comparison. The sort is stable: sorting by title and then by time leaves
    // addresses of the same time in title order.
    std::stable_sort(rows.begin(), rows.end(),
                     [&](const UrlRecord& a, const UrlRecord& b) { return key(a) < key(b); });
    DeleteAllItems();
    for (const auto& r : rows) AddUrlRow(r);
}

// ---- the pane

CUrmManagerPane::~CUrmManagerPane() {
    if (m_pUrlDlg)
        m_pUrlDlg->CloseDialog();
}

// Second step of the construction, after the default constructor. If Create fails, the child
// pointers stay null, which is why several methods test them.
bool CUrmManagerPane::CreatePane(wxWindow* parent) {
    if (!Create(parent, wxID_ANY))
        return false;
    m_groupBox = new wxChoice(this, vk::ID_SITE_OPEN);
    m_toolBar = new wxToolBar(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTB_HORIZONTAL | wxTB_FLAT);
    using namespace vk;
    for (int id : {ID_SITE_OPEN, ID_SITE_NEW, 0, ID_SITE_CUT, ID_SITE_PASTE, ID_SITE_DELETE, ID_SITE_MODIFY,
                   0, ID_SITE_NEW_GROUP, ID_SITE_DELETE_GROUP, ID_SITE_MODIFY_GROUP}) {
        // A 0 in the list of ids stands for a separator.
        if (id == 0)
            m_toolBar->AddSeparator();
        else
            m_toolBar->AddTool(id, CommandLabel(id), CommandBitmap(id), CommandTip(id));
    }
    // Realize must follow the last AddTool, or the tools are not laid out.
    m_toolBar->Realize();
    m_list = new CUrlList(this);
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(m_groupBox, 0, wxEXPAND);
    sizer->Add(m_toolBar, 0, wxEXPAND);
    sizer->Add(m_list, 1, wxEXPAND);
    SetSizer(sizer);

    // Binds one range of ids, so the site commands must stay consecutive from ID_SITE_OPEN to
    // ID_SITE_MODIFY_GROUP.
    Bind(
        wxEVT_MENU, [this](wxCommandEvent& e) { RunCommand(e.GetId()); }, ID_SITE_OPEN, ID_SITE_MODIFY_GROUP);
    // wxWidgets asks again and again while idle, so the tools follow the flags without any code
    // having to enable or disable them.
    Bind(
        wxEVT_UPDATE_UI, [this](wxUpdateUIEvent& e) { e.Enable(IsCommandEnabled(e.GetId())); }, ID_SITE_OPEN,
        ID_SITE_MODIFY_GROUP);
    m_groupBox->Bind(wxEVT_CHOICE,
                     [this](wxCommandEvent&) { SelectGroup(m_groupBox->GetStringSelection()); });
    // Needed besides the selected event because a click on empty space selects no row. Skip lets
    // the list handle the click, and CallAfter delays the reading of the selection until that is
    // done.
    m_list->Bind(wxEVT_LEFT_DOWN, [this](wxMouseEvent& e) {
        e.Skip();
        CallAfter([this] { OnListLeftButton(); });
    });
    // Also catches a selection made with the arrow keys, where no mouse event comes.
    m_list->Bind(wxEVT_LIST_ITEM_SELECTED, [this](wxListEvent& e) {
        e.Skip();
        OnListLeftButton();
    });
    m_list->Bind(wxEVT_LIST_ITEM_RIGHT_CLICK, [this](wxListEvent& e) { OnListRightButton(e.GetPoint()); });
    // A press on empty space opens the menu here. A press on a row is passed on and comes back as
    // the item's right-click event, so one press opens one menu.
    m_list->Bind(wxEVT_RIGHT_DOWN, [this](wxMouseEvent& e) {
        int flags = 0;
        if (m_list->HitTest(e.GetPosition(), flags) == wxNOT_FOUND)
            OnListRightButton(e.GetPosition());
        else
            e.Skip();
    });
    m_list->Bind(wxEVT_LIST_ITEM_ACTIVATED, [this](wxListEvent&) { OpenSelectedUrl(); });
    m_list->Bind(wxEVT_KEY_DOWN, [this](wxKeyEvent& e) {
        // Enter is left out because the list reports it as an activated item, handled just above;
        // passing it to OnListKey too would open the address twice.
        if (e.GetKeyCode() != WXK_RETURN && e.GetKeyCode() != WXK_NUMPAD_ENTER)
            OnListKey(e.GetKeyCode(), e.ControlDown());
        e.Skip();
    });
    m_list->Bind(wxEVT_LIST_COL_CLICK, [this](wxListEvent& e) { m_list->SortByColumn(e.GetColumn()); });
    // Focus given to the panel itself goes on to the list, so that the keys work there.
    Bind(wxEVT_SET_FOCUS, [this](wxFocusEvent&) { m_list->SetFocus(); });
    return true;
}

void CUrmManagerPane::SetProgramFolder(const wxString& folder) {
    m_strProgramFolder = folder;
}

// Plain joining: "app/" gives "app/ResourceConfig_Net/UserUrlConfig.ini", and a folder without its
// final "/" would run into the next name.
wxString CUrmManagerPane::ConfigPath() const {
    return m_strProgramFolder + "ResourceConfig_Net/UserUrlConfig.ini";
}

void CUrmManagerPane::LoadUrlConfig() {
    m_config.Load(ConfigPath().ToStdWstring());
}

// The file is loaded first because the other steps read m_config. The last step sets the counter
// from which new addresses get their ids.
void CUrmManagerPane::LoadAndShow() {
    LoadUrlConfig();
    FillGroupBox(0);
    ShowAllUrls();
    SetHighestUrlId(GetHighestUrlId());
}

// Entry 0 is URL_GROUP_ALL, the real groups follow in the order of m_config, and URL_GROUP_NONE
// comes last. With three groups the entries run from 0 to 4, and group i of m_config is entry i +
// 1. A position outside the box leaves nothing selected.
void CUrmManagerPane::FillGroupBox(int select) {
    if (!m_groupBox)
        return;
    m_groupBox->Clear();
    m_groupBox->Append(URL_GROUP_ALL);
    for (const auto& g : m_config.Groups()) m_groupBox->Append(g.name);
    m_groupBox->Append(URL_GROUP_NONE);
    if (select >= 0 && select < static_cast<int>(m_groupBox->GetCount()))
        m_groupBox->SetSelection(select);
}

void CUrmManagerPane::ShowAllUrls() {
    if (!m_list)
        return;
    m_list->DeleteAllItems();
    for (const auto& u : m_config.Urls()) m_list->AddUrlRow(u);
}

// False also for the empty name, which is the state before a group has been picked.
bool CUrmManagerPane::IsRealGroup() const {
    return !m_strCurrentGroup.empty() && !CUrlConfig::IsPseudoGroup(m_strCurrentGroup.ToStdWstring());
}

void CUrmManagerPane::ShowGroup(const wxString& name) {
    m_list->DeleteAllItems();
    for (const auto& u : m_config.UrlsOfGroup(name.ToStdWstring())) m_list->AddUrlRow(u);
}

void CUrmManagerPane::SelectGroup(const wxString& name) {
    // Picking the current group again changes nothing, so the selection and the sorted order stay.
    if (name == m_strCurrentGroup)
        return;
    // The list is about to be refilled, so no row counts as selected any more. Paste is offered in
    // any newly picked group as long as something is cut.
    m_list->m_bSelected = 0;
    m_list->m_bPaste = !m_list->m_cut.id.empty();
    m_strCurrentGroup = name;
    m_list->m_bGroup = IsRealGroup();
    ShowGroup(name);
}

// Paste needs a cut address. Outside real groups it also needs pasteOutsideGroups, which the right
// button passes as true and the left button as false.
void CUrmManagerPane::UpdateFlags(bool pasteOutsideGroups) {
    const bool real = IsRealGroup();
    const bool cut = !m_list->m_cut.id.empty();
    m_list->m_bGroup = real;
    m_list->m_bPaste = (real || pasteOutsideGroups) && cut;
}

void CUrmManagerPane::OnListLeftButton() {
    const int row = m_list->SelectedRow();
    UpdateFlags(false);
    // Copies the row into the m_strSel fields, which the change dialog shows and whose id tells
    // OnUrlDialogOk what to modify. An open change dialog follows the selection; text typed into
    // it but not confirmed is replaced.
    if (row >= 0) {
        m_strSelTitle = m_list->Text(row, CUrlList::COL_TITLE);
        m_strSelUrl = m_list->Text(row, CUrlList::COL_URL);
        m_strSelId = m_list->Text(row, CUrlList::COL_ID);
        m_list->m_bSelected = 1;
        if (m_pUrlDlg && m_bChangeMode)
            m_pUrlDlg->SetFields(m_strSelTitle, m_strSelUrl);
    } else {
        m_strSelTitle.clear();
        m_strSelUrl.clear();
        m_strSelId.clear();
        m_list->m_bSelected = 0;
        // Without a selection there is nothing left to change, so the change dialog closes. A
        // dialog for a new address stays open.
        if (m_pUrlDlg && m_bChangeMode)
            CloseUrlDialog();
    }
}

void CUrmManagerPane::OnListRightButton(const wxPoint& clientPoint) {
    // The flags are brought up to date first, since both the menu's items and the check of the
    // chosen command depend on them.
    m_list->m_bSelected = m_list->SelectedRow() >= 0;
    UpdateFlags(true);
    const bool cut = !m_list->m_cut.id.empty();
    wxMenu menu;
    for (int id : ContextItems(m_list->m_bSelected, m_list->m_bGroup, cut)) menu.Append(id, CommandLabel(id));
    const wxPoint at = m_list->ClientToScreen(clientPoint);
    // The main window's tracker gets the point in the parent's client coordinates, or in screen
    // coordinates without a parent. Without a tracker the pane opens the menu itself, in its own
    // coordinates.
    const int chosen = onTrackMenu ? onTrackMenu(menu, GetParent() ? GetParent()->ScreenToClient(at) : at)
                                   : GetPopupMenuSelectionFromUser(menu, ScreenToClient(at));
    // A dismissed menu gives an id outside the range and does nothing.
    if (chosen >= vk::ID_SITE_OPEN && chosen <= vk::ID_SITE_MODIFY_GROUP && IsCommandEnabled(chosen))
        RunCommand(chosen);
}

void CUrmManagerPane::OnListKey(int keyCode, bool ctrl) {
    if (keyCode == WXK_RETURN || keyCode == WXK_NUMPAD_ENTER) {
        // For direct callers: the key handler in CreatePane does not send Enter here.
        if (m_list->m_bSelected)
            OpenSelectedUrl();
    } else if (keyCode == WXK_INSERT) {
        ShowNewUrlDialog();
    } else if (keyCode == WXK_DELETE) {
        if (m_list->m_bSelected)
            DeleteUrl();
    } else if (ctrl && keyCode == 'V') {
        if (m_list->m_bPaste)
            PasteUrl();
    } else if (ctrl && keyCode == 'X') {
        if (m_list->m_bSelected)
            CutUrl();
    }
}

// Asked both for the toolbar state and before a menu choice is run. Commands without a case of
// their own (open, cut, delete, modify) need a selected row.
bool CUrmManagerPane::IsCommandEnabled(int command) const {
    using namespace vk;
    switch (command) {
        case ID_SITE_NEW:
        case ID_SITE_NEW_GROUP:
            return true;
        case ID_SITE_PASTE:
            return m_list && m_list->m_bPaste;
        case ID_SITE_DELETE_GROUP:
        case ID_SITE_MODIFY_GROUP:
            return m_list && m_list->m_bGroup;
        default:
            return m_list && m_list->m_bSelected;
    }
}

// Does not ask IsCommandEnabled. Opening, cutting and deleting look for a selected row themselves,
// and the other methods report what they cannot do.
void CUrmManagerPane::RunCommand(int command) {
    using namespace vk;
    switch (command) {
        case ID_SITE_OPEN:
            OpenSelectedUrl();
            break;
        case ID_SITE_NEW:
            // Presets left by SetNewUrlPresets are dropped, so this command starts with empty
            // fields.
            m_strPresetTitle.clear();
            m_strPresetUrl.clear();
            ShowNewUrlDialog();
            break;
        case ID_SITE_CUT:
            CutUrl();
            break;
        case ID_SITE_PASTE:
            PasteUrl();
            break;
        case ID_SITE_DELETE:
            DeleteUrl();
            break;
        case ID_SITE_MODIFY:
            ShowChangeUrlDialog();
            break;
        case ID_SITE_NEW_GROUP:
            NewGroup();
            break;
        case ID_SITE_DELETE_GROUP:
            DeleteGroup();
            break;
        case ID_SITE_MODIFY_GROUP:
            RenameGroup();
            break;
        default:
            break;
    }
}

void CUrmManagerPane::Warn(const wxString& text, const wxString& caption) {
    VkMessageBox(text, caption, wxOK | wxICON_EXCLAMATION, this);
}

bool CUrmManagerPane::Save() {
    // The writer makes sure "ResourceConfig" exists; "ResourceConfig_Net" comes with the program.
    const wxString resourceConfig = m_strProgramFolder + "ResourceConfig";
    if (!wxFileName::DirExists(resourceConfig))
        wxFileName::Mkdir(resourceConfig, wxS_DIR_DEFAULT);
    // A failed write does not undo the change: it stays in m_config and on screen for this
    // session, and the next Save tries to write it again.
    if (m_config.Save(ConfigPath().ToStdWstring()))
        return true;
    Warn(wxString::Format(wxS("网址文件%s保存失败,所做的修改在重新启动后将丢失!"), ConfigPath()),
         wxS("错误"));
    return false;
}

// ---- addresses

void CUrmManagerPane::OpenSelectedUrl() {
    const int row = m_list->SelectedRow();
    if (row < 0)
        return;
    m_list->m_bSelected = 1;
    if (onOpenAddress)
        onOpenAddress(m_list->Text(row, CUrlList::COL_URL));
}

// Remembers a copy of the row and removes nothing. The address stays in its group until PasteUrl
// moves it, so a cut that is never pasted loses nothing.
void CUrmManagerPane::CutUrl() {
    const int row = m_list->SelectedRow();
    if (row < 0)
        return;
    m_list->m_cut = {m_list->Text(row, CUrlList::COL_ID).ToStdWstring(),
                     m_list->Text(row, CUrlList::COL_GROUP).ToStdWstring(),
                     m_list->Text(row, CUrlList::COL_TIME).ToStdWstring(),
                     m_list->Text(row, CUrlList::COL_TITLE).ToStdWstring(),
                     m_list->Text(row, CUrlList::COL_URL).ToStdWstring()};
    // Off until the flags are worked out again, by a click in the list or by a change of group.
    m_list->m_bPaste = 0;
}

void CUrmManagerPane::PasteUrl() {
    std::wstring target;
    switch (m_config.PasteUrl(m_list->m_cut.id, m_list->m_cut.groupId, m_strCurrentGroup.ToStdWstring(),
                              &target)) {
        case CUrlConfig::PasteResult::NothingCut:
            Warn(wxS("请首先选择剪切的网址!"), wxS("提示"));
            // The warnings return before the cut is cleared, so the user can pick another group
            // and paste the same address there.
            return;
        case CUrlConfig::PasteResult::NoTargetGroup:
            Warn(wxS("网站群数据错误!"), wxS("错误"));
            return;
        case CUrlConfig::PasteResult::SameGroup:
            Warn(wxS("请选择其他网址群进行粘贴!"), wxS("提示"));
            return;
        // Nothing to move, so the cut is dropped without a message.
        case CUrlConfig::PasteResult::Gone:
            break;
        case CUrlConfig::PasteResult::Pasted:
            // The list is shown again: under "全部网址" the moved address is listed already.
            ShowGroup(m_strCurrentGroup);
            Save();
            break;
    }
    // A finished paste uses up the cut; a second paste needs a new one.
    m_list->m_cut = UrlRecord();
    m_list->m_bPaste = 0;
}

void CUrmManagerPane::DeleteUrl() {
    const int row = m_list->SelectedRow();
    if (row < 0)
        return;
    // The id is read from the row before DeleteItem, after which the same index would mean the
    // next row.
    m_config.DeleteUrl(m_list->Text(row, CUrlList::COL_ID).ToStdWstring());
    m_list->DeleteItem(row);
    // Any cut is dropped as well, whichever address it held, so the deleted one cannot be pasted
    // later.
    m_list->m_cut = UrlRecord();
    m_list->m_bPaste = 0;
    m_list->m_bSelected = 0;
    Save();
}

void CUrmManagerPane::SetNewUrlPresets(const wxString& title, const wxString& address) {
    m_strPresetTitle = title;
    m_strPresetUrl = address;
}

void CUrmManagerPane::OpenUrlDialog(bool change, int dx) {
    // Set before the dialog exists, because OnUrlDialogOk reads it to tell adding from modifying.
    m_bChangeMode = change;
    m_pUrlDlg = new CNewUrlDlg(
        this, [this](const wxString& t, const wxString& u) { return OnUrlDialogOk(t, u); },
        [this] { m_pUrlDlg = nullptr; });
    m_pUrlDlg->SetFields(m_strSelTitle, m_strSelUrl);
    wxPoint at = ClientToScreen(wxPoint(0, 0)) + wxPoint(dx, 45);
    // Keeps the left edge at 25 or more: a pane at screen x -100 with dx 120 gives 20, which
    // becomes 25.
    if (at.x < 25)
        at.x = 25;
    m_pUrlDlg->SetSize(wxRect(at, m_pUrlDlg->GetClientSize() + wxSize(5, 10)));
    // The dialog is modeless, so Show returns at once and the answer comes later through
    // OnUrlDialogOk.
    m_pUrlDlg->Show();
}

void CUrmManagerPane::CloseUrlDialog() {
    if (m_pUrlDlg)
        m_pUrlDlg->CloseDialog();
    m_pUrlDlg = nullptr;
}

void CUrmManagerPane::ShowNewUrlDialog() {
    // An open dialog for a new address is left as it is, with whatever has been typed. A change
    // dialog is replaced, as one pointer serves both.
    if (m_pUrlDlg && !m_bChangeMode)
        return;
    CloseUrlDialog();
    OpenUrlDialog(false, 25);
    // Replaces the selected address that OpenUrlDialog put into the fields.
    m_pUrlDlg->SetFields(m_strPresetTitle, m_strPresetUrl);
}

void CUrmManagerPane::ShowChangeUrlDialog() {
    if (m_pUrlDlg && m_bChangeMode)
        return;
    CloseUrlDialog();
    // A cut does not outlive the start of a change, so no stale copy of the address can be pasted
    // after it is edited.
    m_list->m_cut = UrlRecord();
    m_list->m_bPaste = 0;
    OpenUrlDialog(true, 120);
}

// Each false leaves the dialog open with its text, so the user can correct it after the warning.
bool CUrmManagerPane::OnUrlDialogOk(const wxString& rawTitle, const wxString& rawUrl) {
    const wxString title = Trimmed(rawTitle);
    wxString url = Trimmed(rawUrl);
    if (title.empty()) {
        Warn(wxS("请填写网址名!"), wxS("错误"));
        return false;
    }
    if (url.empty()) {
        Warn(wxS("请填写URL!"), wxS("错误"));
        return false;
    }
    // Takes off one final slash, so "a/b/" and "a/b" are compared and stored as the same address.
    if (url.EndsWith("/"))
        url.RemoveLast();
    if (!m_bChangeMode) {
        auto group = m_config.TargetGroupId(m_strCurrentGroup.ToStdWstring());
        if (!group) {
            Warn(wxS("无法获取网页地址组!"), wxS("错误"));
            return false;
        }
        // The id is one above the counter: with 41 as the highest, the record gets "42".
        UrlRecord r{std::to_wstring(m_nHighestUrlId + 1), *group, UrlJoinTimeNow(), title.ToStdWstring(),
                    url.ToStdWstring()};
        std::wstring holder;
        switch (m_config.AddUrl(r, &holder)) {
            case CUrlConfig::AddResult::ExistsInGroup:
                Warn(wxString::Format(wxS("当前网址已经在组'%s'中存在,不能再添加"), wxString(holder)),
                     wxS("提示"));
                return false;
            case CUrlConfig::AddResult::Exists:
                Warn(wxS("当前网址已经存在,不能再添加!"), wxS("提示"));
                return false;
            case CUrlConfig::AddResult::Added:
                break;
        }
        // Takes the row from the stored record, which relies on AddUrl appending at the end.
        m_list->AddUrlRow(m_config.Urls().back());
        Save();
        // Raised only after a successful add, so a refused address uses up no id. Deleting does
        // not lower it, so ids are not given out twice in a session.
        ++m_nHighestUrlId;
        return true;
    }
    if (m_strSelId.empty()) {
        Warn(wxS("无效的URL!"), wxS("修改错误"));
        return false;
    }
    switch (m_config.ModifyUrl(m_strSelId.ToStdWstring(), title.ToStdWstring(), url.ToStdWstring())) {
        case CUrlConfig::ModifyResult::Exists:
            Warn(wxS("您输入的网址已经存在,不能修改!"), wxS("提示"));
            return false;
        case CUrlConfig::ModifyResult::NotFound:
            Warn(wxS("无效的URL!"), wxS("修改错误"));
            return false;
        case CUrlConfig::ModifyResult::Modified:
            break;
    }
    // The list and the selection fields are refilled from the stored record, not from the typed
    // text, so they show what m_config really holds.
    if (const UrlRecord* r = m_config.FindUrl(m_strSelId.ToStdWstring())) {
        const int row = m_list->FindRow(m_strSelId);
        // The row can be missing: the dialog stays open when the user switches to a group that
        // does not list this address.
        if (row >= 0) {
            m_list->SetItem(row, CUrlList::COL_TITLE, r->title);
            m_list->SetItem(row, CUrlList::COL_URL, r->address);
        }
        m_strSelTitle = r->title;
        m_strSelUrl = r->address;
    }
    Save();
    return true;
}

// ---- groups

namespace {
// Turns the result into a message and tells the caller whether to go on. The text for an empty
// name differs between adding and renaming, so it is passed in.
bool ReportGroupName(CUrlConfig::GroupNameResult result, wxWindow* parent, const wxString& emptyText) {
    switch (result) {
        case CUrlConfig::GroupNameResult::Empty:
            VkMessageBox(emptyText, wxS("提示"), wxOK | wxICON_EXCLAMATION, parent);
            return false;
        case CUrlConfig::GroupNameResult::Reserved:
            VkMessageBox(wxS("请输入其它网址组名!"), wxS("提示"), wxOK | wxICON_EXCLAMATION, parent);
            return false;
        case CUrlConfig::GroupNameResult::Exists:
            VkMessageBox(wxS("该网址组名已经存在,不能添加!"), wxS("错误"), wxOK | wxICON_EXCLAMATION, parent);
            return false;
        case CUrlConfig::GroupNameResult::Unchanged:
            // The same name again is no error: the rename ends without a message and without a
            // write.
            return false;
        case CUrlConfig::GroupNameResult::Ok:
            return true;
    }
    return false;
}
}  // namespace

void CUrmManagerPane::NewGroup() {
    // Lives on the stack, so its text can still be read after the modal loop, and its destructor
    // stores the placement on each way out.
    CNewDescriptbar dlg(this, wxString(), wxS("添加新网址组"));
    if (VkShowModal(dlg) != wxID_OK)
        return;
    // Read before FillGroupBox, which clears the box and the selection with it.
    const int position = m_groupBox->GetSelection();
    if (!ReportGroupName(m_config.AddGroup(Trimmed(dlg.GetText()).ToStdWstring()), this,
                         wxS("网址名不能为空!")))
        return;
    FillGroupBox(position);
    Save();
}

void CUrmManagerPane::RenameGroup() {
    CNewDescriptbar dlg(this, wxString(), wxS("请输入新的网址组名"));
    if (VkShowModal(dlg) != wxID_OK)
        return;
    const wxString name = Trimmed(dlg.GetText());
    // A refused name ends the command; the dialog does not come back, and the group keeps its old
    // name.
    if (!ReportGroupName(m_config.RenameGroup(m_strCurrentGroup.ToStdWstring(), name.ToStdWstring()), this,
                         wxS("网址组名不能为空!")))
        return;
    // The box shows the group under its new name, and the pane files under that name from now on.
    const UrlGroupRecord* g = m_config.FindGroupByName(CUrlConfig::FitField(name.ToStdWstring()));
    // The pointer's distance from the first group is its index; the 1 skips the entry for all
    // addresses. The third group is at distance 2 and so at entry 3. Without a match the box goes
    // to entry 0.
    const int index = g ? static_cast<int>(g - m_config.Groups().data()) + 1 : 0;
    FillGroupBox(index);
    if (g)
        m_strCurrentGroup = g->name;
    Save();
}

void CUrmManagerPane::DeleteGroup() {
    if (m_strCurrentGroup.empty() || CUrlConfig::IsPseudoGroup(m_strCurrentGroup.ToStdWstring())) {
        Warn(wxS("该网址组不允许被删除!"), wxS("错误"));
        return;
    }
    const UrlGroupRecord* g = m_config.FindGroupByName(m_strCurrentGroup.ToStdWstring());
    // wcstol also gives 0 for text that is not a number, so a group with an unreadable id is
    // refused like one with id 0.
    if (!g || std::wcstol(g->id.c_str(), nullptr, 10) == 0) {
        Warn(wxS("删除无效的网址组!"), wxS("错误"));
        return;
    }
    // The last point at which nothing has changed: any answer but Yes leaves groups, addresses and
    // file as they were.
    if (VkMessageBox(wxS("点击确定后，当前网址组下的所有网址将被删除，确定吗?"), wxS("警告"),
                     wxYES_NO | wxICON_WARNING, this) != wxYES)
        return;
    m_config.DeleteGroup(m_strCurrentGroup.ToStdWstring());
    FillGroupBox(0);
    // The box now shows every address, and new ones go where "全部网址" files them.
    m_strCurrentGroup = URL_GROUP_ALL;
    // Set by hand because filling the box sends no choice event, so SelectGroup does not reset
    // these flags.
    m_list->m_bGroup = 0;
    m_list->m_bSelected = 0;
    ShowAllUrls();
    Save();
}
