/*
 * Shows a library's items as a three-level tree with a toolbar, a library combo and label editing,
 * and turns clicks, keys and commands into requests to the library session. A click is translated
 * into a clicked node, a clicked label and a set of command flags; the commands later work from
 * that stored state, so a click has to come before a command that needs a flag. An item is known
 * by a six-character code read as three pairs, and the code travels inside the node's label. Edits
 * and moves go out through the session, while insert, remove, select and rebuild methods let the
 * tree follow the item table. Cutting leaves a label and a node id behind, and pasting reads them
 * back to decide what to request.
 */
#include "ui/NetResourceViewPane.h"

#include <wx/combobox.h>
#include <wx/image.h>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/textctrl.h>
#include <wx/toolbar.h>
#include <wx/wupdlock.h>

#include <algorithm>

#include "kb/LibrarySession.h"
#include "kb/UserSession.h"
#include "platform/core/TextUtil.h"
#include "platform/ui/MessageBox.h"
#include "ui/FrameArt.h"
#include "ui/FrameMenus.h"

using namespace librarytree;

namespace {

// Width and height of one icon; the strip drawing, the image list and the toolbar bitmaps share
// it, so the cutting in LoadTreeImages stays aligned with the cells drawn.
constexpr int kImageSize = 16;
constexpr int kImageCount = 33;

const wchar_t* const kBusyText = L"系统对网络知识库请求正忙，请稍后再试!";
const wchar_t* const kDeleteQuestion = L"确定要删除该知识库项吗,删除后该知识库将不能恢复?";
const wchar_t* const kHasChildren = L"不能对存在子项的知识库项 '%s' 进行删除!";
const wchar_t* const kNameTooLong = L"知识库项名称不能超过80个字节!";

// The commands of toolbar 701, 0 for a separator.
const int kToolBarCommands[] = {762, 763, 0, 764, 0,   769, 776,   770,   0,
                                767, 768, 0, 771, 772, 0,   32949, 32950, 0};

// Takes the vector by value so a caller can move its records in. The stable sort leaves records
// that compare equal in the order they came.
std::vector<LibraryItemRecord> SortedByKey(std::vector<LibraryItemRecord> items) {
    std::stable_sort(items.begin(), items.end(), LibraryItemOrderLess);
    return items;
}

}  // namespace

// ---- images

wxImageList* LoadTreeImages(const wxBitmap& strip) {
    // The caller receives ownership; CreatePane passes it on with AssignImageList, after which the
    // tree deletes the list.
    auto* list = new wxImageList(kImageSize, kImageSize, true);
    // A strip that is missing or too low yields an empty list, not null, so the result can be
    // assigned without a test.
    if (!strip.IsOk() || strip.GetHeight() < kImageSize)
        return list;
    const wxImage image = strip.ConvertToImage();
    // The top left pixel of the strip sets the transparent colour for the icons cut from it, so a
    // strip must keep that pixel as background.
    const unsigned char r = image.GetRed(0, 0), g = image.GetGreen(0, 0), b = image.GetBlue(0, 0);
    // Cuts whole cells from the left; a narrower rest at the right end is dropped. A strip 40
    // pixels wide gives icons at 0 and 16, since 32 + 16 is beyond 40.
    for (int x = 0; x + kImageSize <= image.GetWidth(); x += kImageSize) {
        wxImage one = image.GetSubImage(wxRect(x, 0, kImageSize, kImageSize));
        one.SetMaskColour(r, g, b);
        list->Add(wxBitmap(one));
    }
    return list;
}

wxBitmap LibraryTreeImageStrip() {
    // A folder tinted by level, with a mark in the colour of the right level in its corner.
    static const unsigned char kLevel[3][3] = {{0x2f, 0x6f, 0xc0}, {0x3a, 0x9a, 0x4a}, {0xd0, 0x8a, 0x20}};
    static const unsigned char kRight[7][3] = {{0x90, 0x90, 0x90}, {0xc0, 0x30, 0x30}, {0x30, 0x90, 0xd0},
                                               {0x30, 0xb0, 0x60}, {0xe0, 0xb0, 0x20}, {0x80, 0x30, 0xc0},
                                               {0xff, 0xff, 0xff}};
    wxImage image(kImageSize * kImageCount, kImageSize);
    // The shapes start one pixel in and two pixels down, so pixel (0, 0) keeps this colour and
    // LoadTreeImages finds it there.
    image.SetRGB(wxRect(0, 0, image.GetWidth(), kImageSize), 0xff, 0x00, 0xff);  // the transparent colour
    for (int i = 0; i < kImageCount; ++i) {
        // Twelve cells belong to a level and the mark colour stops at the seventh. Cell 15 is
        // level 1 with mark 3; cell 10 is level 0 with mark 6; the last cell, 32, is level 2 with
        // mark 6.
        const int level = std::min(i / 12, 2), k = std::min(i % 12, 6);
        const int x0 = i * kImageSize;
        image.SetRGB(wxRect(x0 + 1, 4, 14, 10), kLevel[level][0], kLevel[level][1], kLevel[level][2]);
        image.SetRGB(wxRect(x0 + 1, 2, 6, 2), kLevel[level][0], kLevel[level][1], kLevel[level][2]);
        // The dark square is one pixel larger on each side than the mark drawn next, which leaves
        // it as a border; drawn in the other order it would cover the mark.
        image.SetRGB(wxRect(x0 + 9, 9, 6, 6), 0x20, 0x20, 0x20);
        image.SetRGB(wxRect(x0 + 10, 10, 4, 4), kRight[k][0], kRight[k][1], kRight[k][2]);
    }
    return wxBitmap(image);
}

// ---- the tree control

CNetBiTreeCtrl::CNetBiTreeCtrl(CNetResourceViewPane* pane, wxWindow* parent)
    : wxTreeCtrl(parent, vk::ID_LIBRARY_TREE, wxDefaultPosition, wxDefaultSize,
                 wxTR_HAS_BUTTONS | wxTR_LINES_AT_ROOT | wxTR_EDIT_LABELS | wxTR_HIDE_ROOT | wxTR_SINGLE |
                     wxBORDER_THEME),
      m_pPane(pane) {
    // The hidden root carries no item. Top-level items hang below it, and code that takes the
    // selection goes through SelectedNode so that the root does not count as one.
    AddRoot(wxString());
    UnselectAll();  // the control selects its hidden root
    Bind(wxEVT_LEFT_DOWN, &CNetBiTreeCtrl::OnMouse, this);
    Bind(wxEVT_LEFT_DCLICK, &CNetBiTreeCtrl::OnMouse, this);
    Bind(wxEVT_RIGHT_DOWN, &CNetBiTreeCtrl::OnMouse, this);
    Bind(wxEVT_RIGHT_UP, &CNetBiTreeCtrl::OnMouse, this);
    Bind(wxEVT_KEY_DOWN, &CNetBiTreeCtrl::OnKeyDown, this);
    Bind(wxEVT_TREE_BEGIN_LABEL_EDIT, &CNetBiTreeCtrl::OnBeginLabelEdit, this);
    Bind(wxEVT_TREE_END_LABEL_EDIT, &CNetBiTreeCtrl::OnEndLabelEdit, this);
    // A node that goes takes every reference to it along.
    Bind(wxEVT_TREE_DELETE_ITEM, [this](wxTreeEvent& event) {
        // Only the ids are dropped here. The label strings that go with them stay, so code that
        // needs a live node tests the id and not just the label.
        for (wxTreeItemId* held : {&m_hClickedItem, &m_hEditedItem, &m_hCutItem, &m_hDocumentsCutItem})
            if (*held == event.GetItem())
                held->Unset();
        // A node queued by RemoveLater may go earlier with its parent or with a rebuild; taking it
        // off the queue keeps Delete from being called on a dead id.
        std::erase(m_pendingRemovals, event.GetItem());
        event.Skip();
    });
}

void CNetBiTreeCtrl::ResetState() {
    // Nodes are not touched: this forgets what the last clicks and edits left behind, so that a
    // command cannot act on an item of the library shown before.
    ClearCommandStates();
    m_bNewItemMode = 0;
    m_strClickedLabel.clear();
    m_strCutLabel.clear();
    m_hClickedItem.Unset();
    m_hEditedItem.Unset();
    m_hDocumentsCutItem.Unset();
}

wxTreeItemId CNetBiTreeCtrl::SelectedNode() const {
    const wxTreeItemId selected = GetSelection();
    // The hidden root is turned into an invalid id, so callers need a single IsOk test for "an
    // item is selected".
    return selected.IsOk() && selected != GetRootItem() ? selected : wxTreeItemId();
}

std::wstring CNetBiTreeCtrl::LabelOf(const wxTreeItemId& node) const {
    // An invalid node gives an empty string, which lets callers pass a hit test's result straight
    // in and judge it by the label's length.
    return node.IsOk() ? GetItemText(node).ToStdWstring() : std::wstring();
}

std::wstring CNetBiTreeCtrl::CodeOf(const wxTreeItemId& node) const {
    return ItemCodeOfLabel(LabelOf(node));
}

void CNetBiTreeCtrl::OnMouse(wxMouseEvent& event) {
    const wxPoint point = event.GetPosition();
    const wxEventType type = event.GetEventType();
    if (type == wxEVT_RIGHT_DOWN) {
        OnRightPress(point);  // no default processing: the selection stays
        return;
    }
    // The permission is withdrawn before the click is judged; TakeClick or OnDoubleClick grants it
    // again when the new item allows it. A right press returns above and leaves it as it was.
    m_pPane->Documents().SetNewDocumentPermission(0);
    if (type == wxEVT_LEFT_DOWN) {
        // The tree selects first; the flags follow from what it selected.
        event.Skip();
        // The point is captured by value because the event no longer exists when the deferred call
        // runs.
        CallAfter([this, point] { OnLeftPress(point); });
    } else if (type == wxEVT_RIGHT_UP) {
        OnRightRelease(point);
        event.Skip();
    } else if (type == wxEVT_LEFT_DCLICK) {
        // The result decides whether the control also does its own double click work, such as
        // expanding the node; false suppresses that.
        event.Skip(OnDoubleClick(point));
    }
}

void CNetBiTreeCtrl::OnLeftPress(const wxPoint& point) {
    TakeClick(point, true);
}

void CNetBiTreeCtrl::OnRightPress(const wxPoint& point) {
    // The press records what was hit; flags and menu wait for the release, which goes through
    // TakeClick. Pressing on a node that is already selected empties the clicked label, and
    // TakeClick fills it again on the release.
    SetFocus();
    int flags = 0;
    const wxTreeItemId hit = HitTest(point, flags);
    m_hClickedItem = hit;
    if (hit.IsOk() && (flags & (wxTREE_HITTEST_ONITEMICON | wxTREE_HITTEST_ONITEMLABEL)))
        m_strClickedLabel = IsSelected(hit) ? std::wstring() : LabelOf(hit);
}

void CNetBiTreeCtrl::OnRightRelease(const wxPoint& point) {
    TakeClick(point, false);
}

void CNetBiTreeCtrl::TakeClick(const wxPoint& point, bool leftPress) {
    // While a new item awaits its name, a left press just ends that mode; the clicked node and the
    // flags are left as they are.
    if (leftPress && m_bNewItemMode == 1) {
        m_bNewItemMode = 0;
        return;
    }
    // From here the flags are rebuilt from nothing, so an early return below leaves no command
    // enabled by an older click.
    ClearCommandStates();
    int hitFlags = 0;
    const wxTreeItemId hit = HitTest(point, hitFlags);
    const std::wstring label = LabelOf(hit);
    // A click counts only with a selected item and a label long enough to hold a code. A hit on
    // empty space gives an empty label and ends here too.
    if (!SelectedNode().IsOk() || label.size() < kMinLabelLength) {
        m_strClickedLabel.clear();
        m_hClickedItem.Unset();
        return;
    }
    if (!leftPress)
        m_flags.list = 1;
    // The expand button and the space beside the label do not choose an item. After a right
    // release there the listing commands are enabled by the flag just set, but nothing else is.
    if (!hit.IsOk() || !(hitFlags & (wxTREE_HITTEST_ONITEMICON | wxTREE_HITTEST_ONITEMLABEL)))
        return;
    m_hClickedItem = hit;
    m_strClickedLabel = label;
    const std::wstring code = ItemCodeOfLabel(label);
    // The decision is made from the code and a snapshot of rights and pending cuts; this method
    // only stores and distributes the result. The whole flag set is replaced, including the list
    // flag set above.
    const ClickResult result = FlagsForClick(code, m_pPane->MakeClickContext(), leftPress);
    m_flags = result.flags;
    if (result.newDocumentPermitted)
        m_pPane->Documents().SetNewDocumentPermission(1);
    m_pPane->Documents().SetClickedLabel(label);
    if (result.newDocumentSource)
        m_pPane->Documents().SetNewDocumentSource(1);
    if (!leftPress) {
        // A negative variant means no menu for this item. The menu comes last, because its
        // commands are enabled by the flags just stored and act on the clicked label. The callback
        // expects screen coordinates.
        const int variant = MenuVariant(NodeLevelOfCode(code), m_pPane->IsLibraryAdministrator());
        if (variant >= 0 && m_pPane->m_popupMenu)
            m_pPane->m_popupMenu(variant, ClientToScreen(point));
    }
}

bool CNetBiTreeCtrl::OnDoubleClick(const wxPoint& point) {
    // While an edited node is still held, the double click does nothing but let go of it, and the
    // false result keeps the node from expanding or collapsing.
    if (m_hEditedItem.IsOk()) {
        m_hEditedItem.Unset();
        return false;
    }
    int hitFlags = 0;
    const wxTreeItemId hit = HitTest(point, hitFlags);
    const std::wstring label = LabelOf(hit);
    if (!SelectedNode().IsOk() || label.size() < kMinLabelLength) {
        m_strClickedLabel.clear();
        m_hClickedItem.Unset();
        return true;
    }
    m_strClickedLabel = label;
    const std::wstring code = ItemCodeOfLabel(label);
    // A code whose first pair is 00, such as 000000, names no item below the root, so neither a
    // listing nor the control's own handling follows.
    if (code.starts_with(L"00"))
        return false;
    m_hClickedItem = hit;
    CLibrarySession* library = m_pPane->Library();
    // Third-level items, such as 010203, open their documents. The upper two levels fall through
    // to the control's default double click.
    if (NodeLevelOfCode(code) == 2 && library) {
        if (m_pPane->ItemRight(code) >= 7)
            m_pPane->Documents().SetNewDocumentPermission(1);
        // Both sides remember the listed item: the session for its requests, the tree so that
        // OnPasteItem can tell whether the visible rows are affected by a paste.
        library->m_strCurrentItemCode = code;
        m_strListedItemCode = code;
        m_pPane->Documents().SetClickedLabel(label);
        m_pPane->Documents().SetNewDocumentSource(1);
        if (m_pPane->m_showPane)
            m_pPane->m_showPane(vk::ID_PANE_DOCUMENTS);
        // The old rows go before the request is tried, so the pane stays empty when an earlier
        // request is still unanswered.
        m_pPane->Documents().ClearList();
        if (library->CheckRequestAnswered()) {
            // The same query that ListDocuments builds for ID_ITEM_APPROVED_DOCS: state 0 and no
            // user filter. Both are written again because an earlier command may have left other
            // values.
            library->m_documentQuery.approvalState = 0;
            library->m_documentQuery.userFilter = 0;
            // Marked busy before the request goes out; ListDocuments refuses to start another
            // listing while this is set.
            library->m_bBusy = 1;
            library->RequestItemDocuments(code);
        }
    }
    return true;
}

void CNetBiTreeCtrl::OnKeyDown(wxKeyEvent& event) {
    // Keys typed into the label editor go to the editor, not here.
    const int key = event.GetKeyCode();
    // The pane's methods test the command flags themselves, so a key has no more power than the
    // toolbar button for the same command. Letters arrive in upper case in a key-down event, with
    // or without a modifier.
    CNetResourceViewPane& pane = *m_pPane;
    if (key == WXK_UP && event.ShiftDown())
        pane.MoveItemUp();
    else if (key == WXK_DOWN && event.ShiftDown())
        pane.MoveItemDown();
    else if (key == WXK_DELETE)
        pane.DeleteSelectedItem();
    else if (key == 'V' || key == WXK_F7)
        pane.OnPasteItem();
    else if (key == 'X' || key == WXK_F9)
        pane.OnCutItem();
    else if (key == WXK_F2)
        pane.RenameSelectedItem();
    else if (key == WXK_F3)
        pane.SearchFromItem();
    else if (key == WXK_F5)
        pane.ShowApprovedDocuments();
    // The key is passed on even when a command ran, so the control's own handling, such as moving
    // the selection with an arrow, still takes place.
    event.Skip();
}

void CNetBiTreeCtrl::OnBeginLabelEdit(wxTreeEvent& event) {
    const wxTreeItemId node = event.GetItem();
    const std::wstring label = LabelOf(node);
    const std::wstring code = ItemCodeOfLabel(label);
    // Mode and node must both match, so editing some other node while the mode is on is still
    // judged as a rename. ZZ0000 is the code AddRootItem gives to a root item not yet named.
    const bool newItem = m_bNewItemMode == 1 && node == m_hEditedItem;
    // An edit that could never be accepted is not begun.
    if (label.size() < kMinLabelLength ||
        (!newItem && code != L"ZZ0000" && (!m_flags.rename || !m_hClickedItem.IsOk()))) {
        event.Veto();
        return;
    }
    // The code is kept aside because the label loses it for the length of the edit; OnEndLabelEdit
    // builds the full label again from this copy.
    m_hEditedItem = node;
    m_strEditedCode = code;
    // The editor shows the name alone; the code comes back when the edit ends.
    SetItemText(node, ItemNameOfLabel(label));
    m_bEditDiscarded = false;
    // Opens the gate for OnEndLabelEdit, which ignores an end report when no edit was accepted
    // here.
    m_bEditOpen = true;
    // An edit the user began (a click on the selected label) gets its editor after this returns.
    CallAfter([this] { PrepareEditControl(GetEditControl()); });
}

void CNetBiTreeCtrl::PrepareEditControl(wxTextCtrl* edit) {
    static const wxString kPrepared = wxS("libraryTreeLabelEdit");
    // An edit started by BeginLabelEdit reaches this twice, once directly and once through the
    // deferred call. The name marks a prepared editor so that the key handler is bound once; a
    // refused edit passes null and is ignored.
    if (!edit || edit->GetName() == kPrepared)
        return;
    edit->SetName(kPrepared);
    // Limits characters while typing. The limit in bytes is a separate test, made by ItemNameFits
    // when the edit ends.
    edit->SetMaxLength(kMaxEditChars);
    // Esc has to be noted here, because the end event alone does not tell it from an Enter on
    // unchanged text.
    edit->Bind(wxEVT_CHAR, [this](wxKeyEvent& key) {
        if (key.GetKeyCode() == WXK_ESCAPE)
            m_bEditDiscarded = true;
        key.Skip();
    });
}

void CNetBiTreeCtrl::EndActiveEdit() {
    // Ends the edit as if by Esc, through OnEndLabelEdit: an unnamed new item is queued for
    // removal, a renamed one gets its old label back. The discard mark must be set first, or a new
    // item's default name would be sent as accepted.
    if (GetEditControl()) {
        m_bEditDiscarded = true;
        EndEditLabel(wxTreeItemId(), true);
    }
}

void CNetBiTreeCtrl::RemoveLater(const wxTreeItemId& node) {
    // Not inside the edit's own notification: the control still reports on the node afterwards.
    m_pendingRemovals.push_back(node);
    CallAfter([this] {
        // The id is popped before Delete, since the delete handler erases from the same vector.
        // One call empties the whole queue, and a second queued call then finds nothing to do.
        while (!m_pendingRemovals.empty()) {
            const wxTreeItemId doomed = m_pendingRemovals.back();
            m_pendingRemovals.pop_back();
            Delete(doomed);
        }
    });
}

void CNetBiTreeCtrl::OnEndLabelEdit(wxTreeEvent& event) {
    event.Veto();  // the label is set here, never by the control
    if (!m_bEditOpen || IsBeingDeleted())
        return;  // a refused edit ended by the focus is reported once more as cancelled
    // Closed before the work starts, so that an end event raised again from here, for instance
    // when the message box takes the focus, is ignored.
    m_bEditOpen = false;
    const wxTreeItemId node = event.GetItem();
    const bool newItem = m_bNewItemMode == 1 && node == m_hEditedItem;
    const std::wstring code = m_strEditedCode;
    // The node shows the bare name during the edit, so this is the name from before the edit,
    // needed to restore the label.
    const std::wstring shownName = LabelOf(node);
    // The control reports an Enter on an unchanged text as a cancel; only Esc cancels here.
    const bool cancelled = event.IsEditCancelled() && (m_bEditDiscarded || !newItem);
    // On a cancel report the event's text is not used; the shown name stands in. Enter on an
    // untouched new item therefore goes on with the default name and adds the item, while the same
    // report for a rename ends in restore.
    const std::wstring text = TrimW(event.IsEditCancelled() ? shownName : event.GetLabel().ToStdWstring());
    m_bEditDiscarded = false;
    // Undoes OnBeginLabelEdit for an existing item by joining name and code again; without it the
    // label would keep no code and the node could no longer be found by one.
    const auto restore = [&] {
        if (newItem) {
            // A new item that is not named goes again: nothing was sent for it.
            m_bNewItemMode = 0;
            m_hEditedItem.Unset();
            RemoveLater(node);
        } else {
            SetItemText(node, MakeItemLabel(shownName, code));
        }
    };
    // The conditions of OnBeginLabelEdit are tested again because a click or a deleted node may
    // have changed the flags or the clicked node while the editor was open.
    if (!newItem && code != L"ZZ0000" && (!m_flags.rename || !m_hClickedItem.IsOk())) {
        restore();
        return;
    }
    if (cancelled || text.empty()) {
        restore();
        return;
    }
    if (!ItemNameFits(text)) {
        VkMessageBox(kNameTooLong, L"错误", wxOK | wxICON_EXCLAMATION, this);
        restore();
        return;
    }
    // The new name is shown at once, without waiting for the server; the label gets its code back
    // in the same step.
    SetItemText(node, MakeItemLabel(text, code));
    CLibrarySession* library = m_pPane->Library();
    // A new item sends its placeholder code with the name; an existing item sends its own code.
    // Mode and edited node are cleared before the placeholder is queued, so later clicks are not
    // taken for part of the edit.
    if (newItem) {
        if (library)
            library->RequestAddItem(code, text);
        m_hEditedItem.Unset();
        m_bNewItemMode = 0;
        RemoveLater(node);  // the server's reply adds the real item
    } else if (library) {
        library->RequestRenameItem(code, text);
    }
}

// ---- the pane

bool CNetResourceViewPane::CreatePane(wxWindow* parent) {
    // Builds the child windows once. The toolbar's update handlers read the tree's flags, and they
    // run from the event loop, when the tree created below already exists.
    if (!Create(parent, wxID_ANY))
        return false;
    CreateToolBar();
    m_pTree = new CNetBiTreeCtrl(this, this);
    // Assigning, unlike setting, hands the list to the control, which deletes it with itself.
    m_pTree->AssignImageList(LoadTreeImages(LibraryTreeImageStrip()));
    m_comboFont = wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT);
    m_pCombo = new wxComboBox(this, vk::ID_LIBRARY_COMBO, wxString(), wxDefaultPosition, wxDefaultSize, 0,
                              nullptr, wxCB_DROPDOWN | wxCB_READONLY);
    m_pCombo->SetFont(m_comboFont);
    m_pCombo->Bind(wxEVT_COMBOBOX, [this](wxCommandEvent&) { SwitchLibrary(); });
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(m_pCombo, 0, wxEXPAND);
    sizer->Add(m_pToolBar, 0, wxEXPAND);
    sizer->Add(m_pTree, 1, wxEXPAND);
    SetSizer(sizer);
    // Focus given to the pane is handed to the tree, where the shortcut keys are bound.
    Bind(wxEVT_SET_FOCUS, [this](wxFocusEvent&) { m_pTree->SetFocus(); });
    return true;
}

void CNetResourceViewPane::CreateToolBar() {
    m_pToolBar = new wxToolBar(this, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                               wxTB_HORIZONTAL | wxTB_FLAT | wxTB_NODIVIDER);
    m_pToolBar->SetToolBitmapSize(wxSize(kImageSize, kImageSize));
    // Toolbar buttons are enabled by polling: each tool asks IsCommandEnabled in its update event,
    // so code that changes a flag need not touch the toolbar. The command is captured by value, as
    // the loop variable is gone when the handlers run.
    for (int command : kToolBarCommands) {
        if (command == 0) {
            m_pToolBar->AddSeparator();
            continue;
        }
        const int id = vk::MenuId(command);
        const wxString text = vk::LibraryTreeCommandText(command);
        m_pToolBar->AddTool(id, text, vk::CommandBitmap(command), text);
        m_pToolBar->Bind(
            wxEVT_TOOL, [this, command](wxCommandEvent&) { RunCommand(command); }, id);
        m_pToolBar->Bind(
            wxEVT_UPDATE_UI, [this, command](wxUpdateUIEvent& e) { e.Enable(IsCommandEnabled(command)); },
            id);
    }
    // The tools have to be added before this call, which lays out the bar.
    m_pToolBar->Realize();
}

void CNetResourceViewPane::AttachSession(CLibrarySession* library, CUserSession* user) {
    // Either pointer may be null. Without a user nobody counts as administrator, and without a
    // library item rights read as 0 and the commands do nothing.
    m_pLibrary = library;
    m_pUser = user;
}

bool CNetResourceViewPane::IsLibraryAdministrator() const {
    return m_pUser && m_pUser->IsCurrentLibraryAdministrator();
}

int CNetResourceViewPane::ItemRight(const std::wstring& code) const {
    return m_pLibrary ? m_pLibrary->GetItemRight(code) : 0;
}

ClickContext CNetResourceViewPane::MakeClickContext() const {
    // A snapshot for FlagsForClick and MayMoveItem, made anew for each decision because rights and
    // cuts change between clicks. The itemRight callback captures the pane, so a context must not
    // outlive it.
    ClickContext context;
    context.itemRight = [this](const std::wstring& code) { return ItemRight(code); };
    context.globalRight = m_pLibrary ? m_pLibrary->m_nLibraryRight : 0;
    context.documentsCut = m_pTree->m_hDocumentsCutItem.IsOk();
    context.cutLabel = m_pTree->m_strCutLabel;
    context.cutDocumentHeld = Documents().CutDocument() != nullptr;
    return context;
}

void CNetResourceViewPane::ShowError(const std::wstring& text, const std::wstring& caption) {
    VkMessageBox(text, caption, wxOK | wxICON_EXCLAMATION, this);
}

void CNetResourceViewPane::SetItemRightImage(const wxTreeItemId& node, int level, int right) {
    // A negative index means there is no icon for this level and right; the node then keeps the
    // one it has.
    const int image = ItemImageIndex(level, right);
    if (image < 0 || !node.IsOk())
        return;
    m_pTree->SetItemImage(node, image, wxTreeItemIcon_Normal);
    m_pTree->SetItemImage(node, image, wxTreeItemIcon_Selected);
}

wxTreeItemId CNetResourceViewPane::AppendNode(const wxTreeItemId& parent, const LibraryItemRecord& record,
                                              int level) {
    // The image goes with the append: set afterwards, every node would be measured again.
    const int image = ItemImageIndex(level, record.rightLevel);
    const wxTreeItemId node =
        m_pTree->AppendItem(parent, MakeItemLabel(record.name, record.itemCode), image, image);
    if (level == 0)
        m_pTree->SetItemBold(node);
    return node;
}

// ---- building, inserting, removing, selecting

void CNetResourceViewPane::DeleteAllTreeNodes() {
    // Deleting the children keeps the hidden root, which later appends need. Each node's delete
    // event clears the held ids; the flags are cleared after that, as no item is left for them to
    // apply to.
    m_pTree->DeleteChildren(m_pTree->GetRootItem());
    m_pTree->ClearCommandStates();
}

// Expects parents ahead of their children, since the order alone decides the parent: a record
// hangs under the latest node one level up, and codes are not compared. 010000, 010200, 010203
// nest into each other; 010203 without a second-level record before it is skipped.
void CNetResourceViewPane::BuildTree(std::vector<LibraryItemRecord> records) {
    wxWindowUpdateLocker freeze(m_pTree);
    DeleteAllTreeNodes();
    const wxTreeItemId root = m_pTree->GetRootItem();
    wxTreeItemId first, second;
    for (const LibraryItemRecord& r : records) {
        const std::wstring& c = r.itemCode;
        if (c.size() != 6)
            continue;
        // Each flag says whether one pair of the code is in use. 010200 gives true, true, false, a
        // second-level item; 000000 gives three times false and matches no branch.
        const bool p1 = c.compare(0, 2, L"00") != 0, p2 = c.compare(2, 2, L"00") != 0,
                   p3 = c.compare(4, 2, L"00") != 0;
        if (p1 && !p2 && !p3) {
            // A top item is expanded once its children are in, which is known when the next top
            // item arrives. The last one has no successor and is expanded after the loop.
            if (first.IsOk())
                m_pTree->Expand(first);
            first = AppendNode(root, r, 0);
            // Forgetting the second-level node keeps a third-level record under the new top item
            // from landing in the previous branch.
            second.Unset();
        } else if (p1 && p2 && !p3 && first.IsOk()) {
            second = AppendNode(first, r, 1);
        } else if (p2 && p3 && second.IsOk()) {
            AppendNode(second, r, 2);
        }
    }
    if (first.IsOk())
        m_pTree->Expand(first);
}

wxTreeItemId CNetResourceViewPane::FindChild(const wxTreeItemId& parent, const std::wstring& code,
                                             std::size_t digits) const {
    wxTreeItemIdValue cookie;
    for (wxTreeItemId node = m_pTree->GetFirstChild(parent, cookie); node.IsOk();
         node = m_pTree->GetNextChild(parent, cookie)) {
        const std::wstring nodeCode = m_pTree->CodeOf(node);
        // Compares just the leading digits, so the digit count picks the level: 2 finds the top
        // item, 4 the second level, 6 the item itself. For 010203 with 4 digits the child 010200
        // matches. Labels that yield no six-character code are passed over.
        if (nodeCode.size() == 6 && code.size() == 6 && nodeCode.compare(0, digits, code, 0, digits) == 0)
            return node;
    }
    return wxTreeItemId();
}

wxTreeItemId CNetResourceViewPane::FindTopLevel(const std::wstring& code) const {
    return FindChild(m_pTree->GetRootItem(), code, 2);
}

void CNetResourceViewPane::AppendChildren(const wxTreeItemId& node, const std::wstring& code, int level) {
    // Ends the recursion: the third level is the last, so nodes appended at level 2 get no
    // children.
    if (!m_pLibrary || level > 1)
        return;
    std::vector<LibraryItemRecord> children;
    m_pLibrary->CollectChildItems(children, code);
    // The table's order is not relied on; siblings are sorted by key before they are appended,
    // because the tree itself does no sorting.
    for (const LibraryItemRecord& child : SortedByKey(std::move(children))) {
        const wxTreeItemId added = AppendNode(node, child, level + 1);
        AppendChildren(added, child.itemCode, level + 1);
    }
}

void CNetResourceViewPane::InsertTreeItem(const std::wstring& code, const std::wstring& parentCode,
                                          const std::wstring& name) {
    LibraryItemRecord record;
    record.itemCode = code;
    record.name = name;
    // Without a library ItemRight gives 0. With a library right below 6 the right is read from the
    // item's own record, and an item missing from the table gets 6.
    if (!m_pLibrary || m_pLibrary->m_nLibraryRight >= 6) {
        record.rightLevel = ItemRight(code);
    } else {
        // An announced item was just appended to the table: found from its end, not after every
        // other item (codes are unique, so it is the same item GetItemRight finds).
        const std::vector<LibraryItemRecord>& items = m_pLibrary->m_libraryItems.Items();
        const auto it = std::find_if(items.rbegin(), items.rend(),
                                     [&](const LibraryItemRecord& r) { return r.itemCode == code; });
        record.rightLevel = it != items.rend() ? it->rightLevel : 6;
    }
    // 000000 stands for the hidden root, so the item becomes a top-level one. AppendChildren then
    // brings in what the table already holds below it.
    if (parentCode == L"000000") {
        const wxTreeItemId node = AppendNode(m_pTree->GetRootItem(), record, 0);
        AppendChildren(node, code, 0);
        return;
    }
    // The parent is found from the top down: for 010200 first the node starting with 01, then the
    // one starting with 0102. If a step finds nothing, the item is not shown.
    const wxTreeItemId top = FindTopLevel(parentCode);
    if (!top.IsOk())
        return;
    const int parentLevel = NodeLevelOfCode(parentCode);
    if (parentLevel == 0) {
        const wxTreeItemId node = AppendNode(top, record, 1);
        AppendChildren(node, code, 1);
    } else if (parentLevel == 1) {
        const wxTreeItemId second = FindChild(top, parentCode, 4);
        if (second.IsOk())
            AppendNode(second, record, 2);
    }
}

void CNetResourceViewPane::RemoveTreeItem(const std::wstring& code) {
    if (code == L"000000") {
        DeleteAllTreeNodes();
        return;
    }
    // Brings the clicked node and its label in line with the selection. The delete event clears
    // the id but not the label, and the label is what several commands take their code from.
    const auto takeSelection = [this] {
        m_pTree->m_hClickedItem = m_pTree->SelectedNode();
        m_pTree->m_strClickedLabel = m_pTree->LabelOf(m_pTree->m_hClickedItem);
    };
    const wxTreeItemId top = FindTopLevel(code);
    const int level = NodeLevelOfCode(code);
    if (!top.IsOk() || level < 0) {
        takeSelection();
        return;
    }
    // The top node was matched by its first two digits, so the level has to be tested before
    // deleting; for a deeper code this node is merely the ancestor.
    if (level == 0) {
        m_pTree->Delete(top);
        takeSelection();
        return;
    }
    const wxTreeItemId second = FindChild(top, code, 4);
    if (!second.IsOk()) {
        takeSelection();
        return;
    }
    if (level == 1) {
        m_pTree->Delete(second);
        return;
    }
    const wxTreeItemId third = FindChild(second, code, 6);
    if (third.IsOk())
        m_pTree->Delete(third);
    else
        takeSelection();
}

void CNetResourceViewPane::SelectItemByCode(const std::wstring& code) {
    const int level = NodeLevelOfCode(code);
    // The root code and malformed codes select nothing and leave the present selection alone.
    if (code == L"000000" || level < 0)
        return;
    const wxTreeItemId top = FindTopLevel(code);
    if (!top.IsOk())
        return;
    wxTreeItemId found;
    if (level == 0) {
        // FindTopLevel compares two digits; the full code is checked so that a near match is not
        // selected in place of the item.
        if (m_pTree->CodeOf(top) == code)
            found = top;
    } else {
        // Ancestors are opened on the way down, so the node to be selected lies in an expanded
        // branch.
        m_pTree->Expand(top);
        const wxTreeItemId second = FindChild(top, code, 4);
        if (second.IsOk() && level == 1 && m_pTree->CodeOf(second) == code) {
            found = second;
        } else if (second.IsOk() && level == 2) {
            m_pTree->Expand(second);
            found = FindChild(second, code, 6);
        }
    }
    if (found.IsOk()) {
        m_pTree->SelectItem(found);
        m_pTree->EnsureVisible(found);
    }
}

void CNetResourceViewPane::RebuildFromTable() {
    if (!m_pLibrary)
        return;
    // Siblings by their keys as the table holds them now, whatever order the table is in.
    CLibraryItemTable sorted = m_pLibrary->m_libraryItems;
    // Sorts a copy, so the session's table keeps its own order. BuildTree then takes the parent
    // from the sequence of records, which is why they are passed in tree order and not simply
    // sorted.
    std::stable_sort(sorted.Items().begin(), sorted.Items().end(), LibraryItemOrderLess);
    BuildTree(sorted.TreeOrder());
}

void CNetResourceViewPane::ResetTreeState() {
    // A switch or a clear: a new document no longer takes its item from this tree.
    if (Documents().NewDocumentSource() == 1)
        Documents().SetNewDocumentSource(-1);
    m_pTree->ResetState();
}

void CNetResourceViewPane::SwitchLibrary() {
    if (m_pLibrary)
        m_pLibrary->SwitchLibrary();
}

void CNetResourceViewPane::OnLibraryCleared() {
    // Nodes and document rows go before the state is reset, so the stored labels and modes are
    // cleared after the delete events have run.
    DeleteAllTreeNodes();
    Documents().ClearList();
    ResetTreeState();
}

void CNetResourceViewPane::ForgetCutItem() {
    // An item cut and a documents cut share one label, and the two ids tell them apart. They are
    // dropped together so that a paste cannot combine a label with the wrong kind of cut.
    m_pTree->m_strCutLabel.clear();
    m_pTree->m_hCutItem.Unset();
    m_pTree->m_hDocumentsCutItem.Unset();
}

// ---- the combo

void CNetResourceViewPane::ClearLibraryCombo() {
    m_pCombo->Clear();
    m_pCombo->SetSelection(wxNOT_FOUND);
}

void CNetResourceViewPane::AddLibraryComboEntry(const std::wstring& text) {
    m_pCombo->Append(text);
}

void CNetResourceViewPane::SelectLibraryComboEntry(int index) {
    // An index outside the list, such as -1 or the entry count, leaves the combo without a
    // selection.
    m_pCombo->SetSelection(index >= 0 && index < static_cast<int>(m_pCombo->GetCount()) ? index
                                                                                        : wxNOT_FOUND);
}

std::wstring CNetResourceViewPane::SelectedLibraryEntry() const {
    const int index = m_pCombo->GetSelection();
    return index == wxNOT_FOUND ? std::wstring()
                                : m_pCombo->GetString(static_cast<unsigned>(index)).ToStdWstring();
}

// ---- commands

bool CNetResourceViewPane::RunCommand(int command) {
    using namespace vk;
    // The result tells whether the command belongs to this pane, not whether it did anything: the
    // methods called here test their own flags and may return without effect.
    switch (command) {
        case ID_ITEM_APPROVED_DOCS:
        case ID_ITEM_APPROVED_BY_ME:
        case ID_ITEM_NOT_APPROVED_BY_ME:
        case ID_ITEM_UNAPPROVED_DOCS:
        case ID_ITEM_DELETED_DOCS:
            ListDocuments(command);
            return true;
        case ID_ITEM_SEARCH:
            SearchFromItem();
            return true;
        case ID_ITEM_ADD_CHILD:
            AddChildItem();
            return true;
        case ID_ITEM_DELETE:
            DeleteSelectedItem();
            return true;
        case ID_ITEM_RENAME:
            RenameSelectedItem();
            return true;
        case ID_ITEM_CUT:
            OnCutItem();
            return true;
        case ID_ITEM_PASTE:
            OnPasteItem();
            return true;
        case ID_ITEM_MOVE_UP:
            MoveItemUp();
            return true;
        case ID_ITEM_MOVE_DOWN:
            MoveItemDown();
            return true;
        case ID_ITEM_CUT_ALL_DOCS:
            CutItemDocuments();
            return true;
        default:
            return false;
    }
}

bool CNetResourceViewPane::IsCommandEnabled(int command) const {
    using namespace vk;
    const TreeCommandFlags& f = m_pTree->m_flags;
    // The administrator test comes first and overrides the flags, which describe the clicked item
    // and not the user's role.
    if (IsAdministratorCommand(command) && !IsLibraryAdministrator())
        return false;
    switch (command) {
        case ID_ITEM_APPROVED_DOCS:
        case ID_ITEM_SEARCH:
        case ID_ITEM_APPROVED_BY_ME:
        case ID_ITEM_NOT_APPROVED_BY_ME:
        case ID_ITEM_UNAPPROVED_DOCS:
        case ID_ITEM_DELETED_DOCS:
        case ID_ITEM_DOCS_OF_USERS:
            return f.list != 0;
        case ID_ITEM_ADD_CHILD:
            return f.addChild != 0;
        case ID_ITEM_DELETE:
            return f.remove != 0;
        case ID_ITEM_RENAME:
            return f.rename != 0;
        case ID_ITEM_CUT:
            return f.cut != 0;
        case ID_ITEM_CUT_ALL_DOCS:
            return f.cutDocuments != 0;
        case ID_ITEM_PASTE:
            return f.paste != 0;
        case ID_ITEM_MOVE_UP:
        case ID_ITEM_MOVE_DOWN: {
            // The moves act on the selected node, whatever node was clicked last.
            const wxTreeItemId selected = m_pTree->SelectedNode();
            // Worked out at each poll from the selected node, because no stored flag covers the
            // moves; MoveSelectedItem makes the same test before it acts.
            return selected.IsOk() && MayMoveItem(m_pTree->CodeOf(selected), MakeClickContext());
        }
        default:
            return false;
    }
}

void CNetResourceViewPane::ListDocuments(int command) {
    using namespace vk;
    const bool byMe = command == ID_ITEM_APPROVED_BY_ME || command == ID_ITEM_NOT_APPROVED_BY_ME;
    // The two by-me listings do without the list flag, so they can run when the last click did not
    // enable listing; the other listings need it.
    if ((!byMe && m_pTree->m_flags.list == 0) || !m_pLibrary || !m_pUser)
        return;
    if (IsAdministratorCommand(command) && !IsLibraryAdministrator())
        return;
    // One request at a time: the user is told to wait, and the rows on screen stay as they are.
    if (m_pLibrary->m_bBusy) {
        ShowError(kBusyText, L"提示");
        return;
    }
    if (m_showPane)
        m_showPane(ID_PANE_DOCUMENTS);
    // The rows go before the label is looked at, so a listing without a clicked item leaves the
    // documents pane open and empty.
    Documents().DeleteAllRows();
    if (m_pTree->m_strClickedLabel.empty())
        return;
    const std::wstring code = ItemCodeOfLabel(m_pTree->m_strClickedLabel);
    libraryservice::DocumentQuery& query = m_pLibrary->m_documentQuery;
    // State 1 serves both unapproved listings, 2 the deleted one and 0 the approved ones.
    // ID_ITEM_NOT_APPROVED_BY_ME, for example, gives state 1 with the user's own id as filter,
    // ID_ITEM_UNAPPROVED_DOCS state 1 with filter 0.
    query.approvalState = command == ID_ITEM_UNAPPROVED_DOCS || command == ID_ITEM_NOT_APPROVED_BY_ME ? 1
                          : command == ID_ITEM_DELETED_DOCS                                           ? 2
                                                                                                      : 0;
    query.userFilter = byMe ? static_cast<std::uint32_t>(m_pUser->m_nUserId) : 0;
    m_pLibrary->m_bBusy = 1;
    if (command != ID_ITEM_NOT_APPROVED_BY_ME)
        m_pLibrary->m_nRefusals = 0;
    m_pLibrary->RequestItemDocuments(code);
    // Remembered so that a paste can adjust the visible rows when they belong to its source or
    // target item.
    m_pTree->m_strListedItemCode = code;
    m_pLibrary->m_strCurrentItemCode = code;
}

void CNetResourceViewPane::SearchFromItem() {
    if (m_pTree->m_flags.list && m_pLibrary && m_pLibrary->m_nLibraryId != -1 && m_runItemSearch)
        m_runItemSearch();
}

void CNetResourceViewPane::BeginLabelEdit(const wxTreeItemId& node) {
    // EditLabel raises the begin event before it returns, so mode and edited node must be set
    // before this method is called. A vetoed edit yields no editor, which PrepareEditControl
    // accepts.
    m_pTree->SetFocus();
    m_pTree->EnsureVisible(node);
    m_pTree->PrepareEditControl(m_pTree->EditLabel(node));
}

void CNetResourceViewPane::AddChildItem() {
    CNetBiTreeCtrl& t = *m_pTree;
    if (!t.m_flags.addChild || !t.m_hClickedItem.IsOk())
        return;
    t.EndActiveEdit();  // one edit at a time; an unfinished new item goes unsent
    const std::wstring clicked = t.CodeOf(t.m_hClickedItem);
    const int level = NodeLevelOfCode(clicked);
    // Third-level items take no children, so a new item can hang only under levels 0 and 1.
    if (level != 0 && level != 1) {
        t.m_strEditedCode.clear();
        return;
    }
    t.m_strNewItemName = level == 0 ? L"新建资料大项" : L"新建资料小项";
    LibraryItemRecord placeholder;
    placeholder.itemCode = PlaceholderCode(clicked);
    placeholder.name = t.m_strNewItemName;
    placeholder.rightLevel = ItemRight(clicked);
    // Appended after the existing children, as the server's item will be.
    const wxTreeItemId node = AppendNode(t.m_hClickedItem, placeholder, level + 1);
    t.Expand(t.m_hClickedItem);
    // Both must be in place before the edit begins; otherwise OnBeginLabelEdit would take the node
    // for a rename and judge it by the rename flag.
    t.m_bNewItemMode = 1;
    t.m_hEditedItem = node;
    BeginLabelEdit(node);
}

void CNetResourceViewPane::AddRootItem() {
    CNetBiTreeCtrl& t = *m_pTree;
    t.EndActiveEdit();
    t.m_strNewItemName = L"网络知识库根项";
    // Appended directly with a fixed image, since there is no record to take a right level from.
    // The code ZZ0000 lets the label edit begin and end without the rename flag.
    const wxTreeItemId node =
        t.AppendItem(t.GetRootItem(), MakeItemLabel(t.m_strNewItemName, L"ZZ0000"), 1, 1);
    t.SetItemBold(node);
    t.m_bNewItemMode = 1;
    t.m_hEditedItem = node;
    BeginLabelEdit(node);
}

void CNetResourceViewPane::RenameSelectedItem() {
    CNetBiTreeCtrl& t = *m_pTree;
    if (!t.m_flags.rename || !t.m_hClickedItem.IsOk())
        return;
    t.EndActiveEdit();
    // Tested a second time because ending the previous edit runs event handlers that may change
    // the clicked node.
    if (!t.m_hClickedItem.IsOk())
        return;
    t.m_hEditedItem = t.m_hClickedItem;
    // Mode 0 makes OnEndLabelEdit send a rename; left at 1, the node would count as a new item and
    // be removed after the edit.
    t.m_bNewItemMode = 0;
    BeginLabelEdit(t.m_hClickedItem);
}

void CNetResourceViewPane::DeleteSelectedItem() {
    CNetBiTreeCtrl& t = *m_pTree;
    if (!t.m_flags.remove || t.m_strClickedLabel.empty() || !t.m_hClickedItem.IsOk() || !m_pLibrary)
        return;
    if (VkMessageBox(kDeleteQuestion, L"警告", wxOK | wxCANCEL | wxICON_QUESTION, this) != wxOK)
        return;
    // Events are still handled while the question is open, so the item may have gone in the
    // meantime; label and node are tested again.
    if (t.m_strClickedLabel.size() <= kMinLabelLength || !t.m_hClickedItem.IsOk())
        return;
    const std::wstring code = ItemCodeOfLabel(t.m_strClickedLabel);
    // Codes not ending in 00 are third-level and have no children: 010203 goes straight to the
    // request, 010200 first has to be empty.
    if (code.ends_with(L"00") && t.ItemHasChildren(t.m_hClickedItem)) {
        ShowError(wxString::Format(kHasChildren, t.m_strClickedLabel).ToStdWstring(), L"错误");
        return;
    }
    // Only the request goes out; the node stays in the tree until RemoveTreeItem is called for its
    // code.
    m_pLibrary->RequestDeleteItem(code);
}

void CNetResourceViewPane::OnCutItem() {
    CNetBiTreeCtrl& t = *m_pTree;
    if (!t.m_flags.cut)
        return;
    // A cut of an item's documents ends here, because both kinds of cut store their source in
    // m_strCutLabel.
    t.m_hDocumentsCutItem.Unset();
    const std::wstring code = ItemCodeOfLabel(t.m_strClickedLabel);
    // Top-level items cannot be cut; trying it also drops an earlier cut. A successful cut clears
    // cuts made in the documents pane, so one kind of cut is pending at a time.
    if (!t.m_strClickedLabel.empty() && NodeLevelOfCode(code) != 0) {
        Documents().ClearDocumentCuts();
        t.m_strCutLabel = t.m_strClickedLabel;
        t.m_hCutItem = t.m_hClickedItem;
    } else {
        t.m_strCutLabel.clear();
        t.m_hCutItem.Unset();
    }
    t.m_flags.paste = 0;  // decided again at the next click
}

void CNetResourceViewPane::CutItemDocuments() {
    CNetBiTreeCtrl& t = *m_pTree;
    if (!t.m_flags.cutDocuments)
        return;
    t.m_hCutItem.Unset();
    // Documents hang on third-level items, so 010203 qualifies and 010200 does not. With a wrong
    // level the earlier cut is dropped as well.
    if (!t.m_strClickedLabel.empty() && NodeLevelOfCode(ItemCodeOfLabel(t.m_strClickedLabel)) == 2) {
        Documents().ClearDocumentCuts();
        t.m_strCutLabel = t.m_strClickedLabel;
        t.m_hDocumentsCutItem = t.m_hClickedItem;
    } else {
        t.m_strCutLabel.clear();
        t.m_hDocumentsCutItem.Unset();
    }
}

void CNetResourceViewPane::OnPasteItem() {
    CNetBiTreeCtrl& t = *m_pTree;
    if (!t.m_flags.paste || !m_pLibrary)
        return;
    // Everything the decision depends on is gathered first, and DecidePaste chooses; the switch
    // below only carries the choice out.
    PasteContext context;
    context.clickedLabel = t.m_strClickedLabel;
    context.cutLabel = t.m_strCutLabel;
    context.cutItemNode = t.m_hCutItem.IsOk();
    context.documentsCutNode = t.m_hDocumentsCutItem.IsOk();
    context.cutDocument = Documents().CutDocument();
    context.currentLibraryId = m_pLibrary->m_nLibraryId;
    const PasteDecision d = DecidePaste(context);
    // Ends a cut by dropping the label and the paste flag. The node ids are cleared separately, as
    // each action knows which one it used.
    const auto endCut = [&t] {
        t.m_strCutLabel.clear();
        t.m_flags.paste = 0;
    };
    switch (d.action) {
        case PasteAction::None:
            return;
        case PasteAction::Refuse:
            ShowError(d.text, d.caption);
            // Some refusals leave the cut in place, so the user can choose another target and
            // paste again.
            if (d.clearsCut)
                endCut();
            return;
        case PasteAction::MoveItem:
            m_pLibrary->RequestMoveItem(d.source, d.target);
            t.m_hCutItem.Unset();
            endCut();
            return;
        case PasteAction::PasteDocuments: {
            // The cut stays whole until the request is on its way: a lost connection loses nothing.
            if (!m_pLibrary->RequestPasteDocuments(d.source, d.target))
                return;
            t.m_hDocumentsCutItem.Unset();
            // Rows are removed only if the source item is the one listed; with another item on
            // screen they do not belong to the cut.
            if (t.m_strListedItemCode == d.source)
                Documents().DeleteAllRows();
            Documents().ClearDocumentCuts();
            endCut();
            return;
        }
        case PasteAction::MoveDocument: {
            // Copied before the request and the row changes, since the pointer leads to a record
            // held by the documents pane, whose cuts and rows are changed below.
            const DocumentRecord moved = *context.cutDocument;
            if (!m_pLibrary->RequestMoveDocument(d.target, d.documentId))
                return;
            // With the source listed its row goes; with the target listed a row is added under the
            // target's code. With a third item listed the visible rows stay as they are.
            if (t.m_strListedItemCode == d.source) {
                Documents().RemoveDocumentRow(moved.documentId, std::to_wstring(m_pLibrary->m_nLibraryId));
            } else if (t.m_strListedItemCode == d.target) {
                DocumentRecord row = moved;
                row.itemCode = d.target;
                Documents().AddDocumentRow(row);
            }
            Documents().ClearDocumentCuts();
            endCut();
            return;
        }
    }
}

void CNetResourceViewPane::MoveSelectedItem(bool up) {
    const wxTreeItemId selected = m_pTree->SelectedNode();
    if (!selected.IsOk() || !MayMoveItem(m_pTree->CodeOf(selected), MakeClickContext()))
        return;
    // The first sibling has none before it and the last none after it; the id is then invalid and
    // the move does nothing.
    const wxTreeItemId other = up ? m_pTree->GetPrevSibling(selected) : m_pTree->GetNextSibling(selected);
    if (other.IsOk())
        SwapSiblingItems(selected, other);
}

void CNetResourceViewPane::SwapSiblingItems(const wxTreeItemId& first, const wxTreeItemId& second) {
    // The nodes stay where they are and exchange what they show, so ids and the selection stay
    // with the position, not with the item.
    const std::wstring firstLabel = m_pTree->LabelOf(first), secondLabel = m_pTree->LabelOf(second);
    if (firstLabel.size() < kMinLabelLength || secondLabel.size() < kMinLabelLength || !m_pLibrary)
        return;
    const std::wstring firstCode = ItemCodeOfLabel(firstLabel), secondCode = ItemCodeOfLabel(secondLabel);
    // The table is changed first and the tree follows, so the children collected below are sorted
    // by the new keys.
    if (!m_pLibrary->SwapItemSortKeys(firstCode, secondCode)) {
        RebuildFromTable();  // the tree shows what the table holds
        return;
    }
    wxWindowUpdateLocker freeze(m_pTree);
    // The children belong to the items and not to the positions, so both branches are emptied and
    // filled again from the table. If first showed 010100 and second 010200, first ends up with
    // the label, icon and children of 010200.
    m_pTree->DeleteChildren(first);
    m_pTree->DeleteChildren(second);
    m_pTree->SetItemText(first, secondLabel);
    m_pTree->SetItemText(second, firstLabel);
    // Siblings share a level, so the level of one code serves both nodes.
    const int level = NodeLevelOfCode(firstCode);
    // Each node now shows the other item: its icon follows the item's own right level.
    SetItemRightImage(first, level, ItemRight(secondCode));
    SetItemRightImage(second, level, ItemRight(firstCode));
    AppendChildren(first, secondCode, level);
    AppendChildren(second, firstCode, level);
}
