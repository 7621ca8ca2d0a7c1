/*
 * Runs a modal search dialog whose controls, option flags and date strings are kept in step by
 * ReadControls. The constructor loads the saved flags and builds the controls; OnInitDialog then
 * shows the flags, creates the hidden item tree and copies the search text, history and dates from
 * the main frame. A date button opens a calendar pop-up that reports one result through a callback
 * into its edit. OnOK gathers the input, lets CheckSearchInput accept or refuse it and passes an
 * accepted request to the library session. EndModal and the destructor both go through OnClosing,
 * which may therefore run twice and guards each of its steps.
 */
#include "ui/SearchSourceDlg.h"

#include <wx/calctrl.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>

#include "kb/ListFile.h"
#include "platform/ui/MessageBox.h"
#include "ui/ItemTreeDlg.h"
#include "ui/MainFrame.h"
#include "ui/NetResourceViewPane.h"
#include "ui/SearchItemView.h"

namespace {

// The item tree's left edge, from the dialog's left edge.
constexpr int kTreeOffset = 355;
constexpr int kDateEditWidth = 96;

// wxDateTime counts months from 0, hence the + 1: 5 March 2024 has month 2 and becomes
// "2024-03-05".
wxString DayText(const wxDateTime& day) {
    return wxString::Format(wxS("%d-%02d-%02d"), day.GetYear(), static_cast<int>(day.GetMonth()) + 1,
                            day.GetDay());
}

}  // namespace

// ---- the calendar pop-up

CDatePickPopup::CDatePickPopup(wxWindow* parent, std::function<void(const wxString&)> picked)
    : wxPopupTransientWindow(parent, wxBORDER_SIMPLE), m_picked(std::move(picked)) {
    auto* panel = new wxPanel(this);
    m_pCalendar =
        new wxCalendarCtrl(panel, wxID_ANY, wxDateTime::Today(), wxDefaultPosition, wxDefaultSize,
                           wxCAL_SHOW_HOLIDAYS | wxCAL_SHOW_WEEK_NUMBERS | wxCAL_SHOW_SURROUNDING_WEEKS);
    auto* today = new wxButton(panel, wxID_ANY, wxS("今天"), wxDefaultPosition, wxDefaultSize, wxBU_EXACTFIT);
    auto* ok = new wxButton(panel, wxID_ANY, wxS("确定"), wxDefaultPosition, wxDefaultSize, wxBU_EXACTFIT);
    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    buttons->Add(today, 0, wxRIGHT, 4);
    buttons->AddStretchSpacer();
    buttons->Add(ok);
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(m_pCalendar, 0, wxALL, 2);
    sizer->Add(buttons, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 2);
    panel->SetSizerAndFit(sizer);
    // The calendar at its own size, 4 pixels larger each way.
    SetClientSize(panel->GetSize() + wxSize(4, 4));
    m_pCalendar->Bind(wxEVT_CALENDAR_DOUBLECLICKED, [this](wxCalendarEvent& e) { Pick(e.GetDate()); });
    // The key is taken at the char hook, before the calendar handles it. Other keys are skipped
    // on, so the arrows still move the selection and Esc still closes the pop-up.
    m_pCalendar->Bind(wxEVT_CHAR_HOOK, [this](wxKeyEvent& e) {
        if (e.GetKeyCode() == WXK_RETURN || e.GetKeyCode() == WXK_NUMPAD_ENTER)
            Pick(m_pCalendar->GetDate());
        else
            e.Skip();
    });
    today->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { Pick(wxDateTime::Today()); });
    ok->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { Pick(m_pCalendar->GetDate()); });
}

void CDatePickPopup::Pick(const wxDateTime& day) {
    if (m_bDone)
        return;
    // Set before the callback and Dismiss, so that a later event or a dismissal notice finds the
    // result already given and m_picked runs once per pop-up.
    m_bDone = true;
    m_picked(day.IsValid() ? DayText(day) : wxString());
    Dismiss();
}

// Closes the pop-up from code. The callback still runs, with an empty text, because the dialog
// relies on it to let go of the pop-up; the same empty text clears the date edit.
void CDatePickPopup::Cancel() {
    if (m_bDone)
        return;
    m_bDone = true;
    m_picked(wxString());
    Dismiss();
}

// wx calls this when it has closed the pop-up itself, so there is no Dismiss here as there is in
// Pick and Cancel.
void CDatePickPopup::OnDismiss() {
    // Closed by a click elsewhere or Esc: nothing picked.
    if (!m_bDone) {
        m_bDone = true;
        m_picked(wxString());
    }
}

// ---- the dialog

CSearchSourceDlg::CSearchSourceDlg(wxWindow* parent, CMainFrame& frame)
    : wxDialog(parent, wxID_ANY, wxS("查询"), wxDefaultPosition, wxDefaultSize, wxDEFAULT_DIALOG_STYLE),
      m_frame(frame) {
    LoadSettings();
    CreateControls();
    Bind(wxEVT_INIT_DIALOG, &CSearchSourceDlg::OnInitDialog, this);
}

CSearchSourceDlg::~CSearchSourceDlg() {
    OnClosing();
}

// Called from EndModal while the controls are still there, and again from the destructor for a
// dialog that ended another way. The calendar goes first, since its callback writes to an edit and
// reads the controls into m_options, which are saved next.
void CSearchSourceDlg::OnClosing() {
    // The options are kept however the dialog ends, and the window goes whatever the save gave.
    if (m_pDatePopup)
        m_pDatePopup->Cancel();
    if (!m_bSaved)
        SaveSettings();
    // The frame may already point elsewhere or nowhere (OnOK clears it), so the pointer is reset
    // just when it still names this dialog.
    if (m_frame.m_pSearchSourceDlg == this)
        m_frame.m_pSearchSourceDlg = nullptr;
}

void CSearchSourceDlg::LoadSettings() {
    m_options = LoadSearchOptions(SearchOptionsFolder() + L"SearchConfig.ini");
}

void CSearchSourceDlg::SaveSettings() {
    // Set before the write and whatever its outcome, so a failed save is not tried and reported a
    // second time by the destructor.
    m_bSaved = true;
    // The item tree ends with the save. Methods that can still run afterwards, such as
    // HideItemTree, therefore test m_pItemTree for null.
    if (m_pItemTree) {
        m_pItemTree->Destroy();
        m_pItemTree = nullptr;
    }
    const std::wstring folder = SearchOptionsFolder();
    if (ReplaceListFile(folder, folder + L"SearchConfig.ini", FormatSearchOptions(m_options)) ==
        ListFileWrite::FolderFailed) {
        // The folder text ends in its own separator, as the file name is appended to it directly.
        // The message shows it without that last character: "a/b/" is shown as "a/b".
        const std::wstring shown = folder.substr(0, folder.size() - 1);
        VkMessageBox(wxString(L"创建" + shown + L"文件夹出错,请手动创建该文件夹，并设置为可写状态!"),
                     wxS("错误"), wxOK | wxICON_EXCLAMATION, nullptr);
    }
}

// Also reached from Cancel, whose default wxDialog handling ends a modal dialog through this
// virtual method. wx allows wxDialog::EndModal only during the modal loop, so a dialog shown
// otherwise just runs the closing steps.
void CSearchSourceDlg::EndModal(int retCode) {
    OnClosing();
    if (IsModal())
        wxDialog::EndModal(retCode);
}

// Builds the left column and binds the handlers. The item tree is not made here: OnInitDialog adds
// it to m_pTopSizer as a second column.
void CSearchSourceDlg::CreateControls() {
    auto* content = new wxBoxSizer(wxVERTICAL);
    content->Add(new wxStaticText(this, wxID_ANY, wxS("查找内容(N)：")), 0, wxLEFT | wxRIGHT | wxTOP, 8);
    m_pSearchText = new wxComboBox(this, ID_SEARCH_TEXT, wxString(), wxDefaultPosition, wxDefaultSize, 0,
                                   nullptr, wxCB_DROPDOWN | wxCB_SORT);
    content->Add(m_pSearchText, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, 8);

    content->Add(new wxStaticText(this, wxID_ANY, wxS("查找范围(F)：")), 0, wxLEFT | wxRIGHT | wxTOP, 8);
    auto* scopeRow = new wxBoxSizer(wxHORIZONTAL);
    m_pScope = new wxTextCtrl(this, ID_SCOPE, wxString(), wxDefaultPosition, wxDefaultSize, wxTE_READONLY);
    m_pTreeToggle = new wxButton(this, ID_TREE_TOGGLE, wxS(">>"), wxDefaultPosition, wxSize(32, -1));
    scopeRow->Add(m_pScope, 1, wxALIGN_CENTER_VERTICAL);
    scopeRow->Add(m_pTreeToggle, 0, wxLEFT, 4);
    content->Add(scopeRow, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, 8);

    auto* search =
        new wxStaticBoxSizer(new wxStaticBox(this, ID_SEARCH_GROUP, wxS("知识库查询选项(S)")), wxVERTICAL);
    // Controls inside a group are children of its static box, not of the dialog, which is how wx
    // wants them parented.
    wxWindow* box = search->GetStaticBox();
    m_pByName = new wxCheckBox(box, ID_BY_NAME, wxS("按资料名称查找"));
    m_pByIntroduction = new wxCheckBox(box, ID_BY_INTRODUCTION, wxS("按资料介绍查找"));
    m_pByTime = new wxCheckBox(box, ID_BY_TIME, wxS("按创建时间查找"));
    search->Add(m_pByName, 0, wxALL, 3);
    search->Add(m_pByIntroduction, 0, wxALL, 3);
    search->Add(m_pByTime, 0, wxALL, 3);
    auto* dates = new wxBoxSizer(wxHORIZONTAL);
    // Adds label, read-only edit and button for one date. The edit comes back through the
    // reference parameter, which fills m_pFromDate or m_pToDate.
    const auto dateEdit = [&](int labelId, const wchar_t* label, int editId, int buttonId,
                              wxTextCtrl*& edit) {
        dates->Add(new wxStaticText(box, labelId, wxString(label)), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 4);
        edit = new wxTextCtrl(box, editId, wxString(), wxDefaultPosition, wxSize(kDateEditWidth, -1),
                              wxTE_READONLY);
        dates->Add(edit, 0, wxALIGN_CENTER_VERTICAL);
        auto* pick = new wxButton(box, buttonId, wxS("V"), wxDefaultPosition, wxSize(24, -1));
        dates->Add(pick, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 8);
        // This handler outlives the call that binds it, so it holds its own copy of buttonId.
        pick->Bind(wxEVT_BUTTON, [this, buttonId](wxCommandEvent&) { PickDate(buttonId); });
    };
    dateEdit(ID_FROM_LABEL, L"从", ID_FROM_DATE, ID_FROM_PICK, m_pFromDate);
    dateEdit(ID_TO_LABEL, L"到", ID_TO_DATE, ID_TO_PICK, m_pToDate);
    search->Add(dates, 0, wxALL, 3);
    content->Add(search, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, 8);

    auto* show = new wxStaticBoxSizer(new wxStaticBox(this, ID_SHOW_GROUP, wxS("显示选项(L)")), wxVERTICAL);
    // wxRB_GROUP starts a new group that the next radio button joins, so choosing one clears the
    // other.
    m_pResult1 = new wxRadioButton(show->GetStaticBox(), ID_RESULT1, wxS("查找结果 1 窗口(1)"),
                                   wxDefaultPosition, wxDefaultSize, wxRB_GROUP);
    m_pResult2 = new wxRadioButton(show->GetStaticBox(), ID_RESULT2, wxS("查找结果 2 窗口(2)"));
    show->Add(m_pResult1, 0, wxALL, 3);
    show->Add(m_pResult2, 0, wxALL, 3);
    content->Add(show, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, 8);

    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    auto* ok = new wxButton(this, wxID_OK, wxS("查询全部(F)"));
    ok->SetDefault();
    buttons->AddStretchSpacer();
    buttons->Add(ok);
    buttons->Add(new wxButton(this, wxID_CANCEL, wxS("取消")), 0, wxLEFT, 6);
    content->Add(buttons, 0, wxEXPAND | wxALL, 8);
    // Fixes the column's least width at 355, so that a shown tree begins at that offset.
    content->SetMinSize(wxSize(kTreeOffset, -1));

    m_pTopSizer = new wxBoxSizer(wxHORIZONTAL);
    m_pTopSizer->Add(content, 0, wxEXPAND);
    SetSizerAndFit(m_pTopSizer);

    // Clicks and focus read the controls and close the item tree.
    for (wxWindow* w : std::initializer_list<wxWindow*>{m_pByName, m_pByIntroduction}) {
        w->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) {
            ReadControls();
            HideItemTree();
        });
    }
    // ReadControls has to come before EnableDateControls, which looks at m_options.byTime and not
    // at the check box.
    m_pByTime->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) {
        ReadControls();
        HideItemTree();
        EnableDateControls();
    });
    for (wxRadioButton* r : {m_pResult1, m_pResult2}) {
        r->Bind(wxEVT_RADIOBUTTON, [this](wxCommandEvent&) {
            ReadControls();
            HideItemTree();
        });
    }
    for (wxWindow* w : std::initializer_list<wxWindow*>{m_pSearchText, m_pScope}) {
        w->Bind(wxEVT_SET_FOCUS, [this](wxFocusEvent& e) {
            ReadControls();
            HideItemTree();
            // Focus events must be skipped on, or the native control misses its own focus
            // handling, such as showing the caret.
            e.Skip();
        });
    }
    m_pSearchText->Bind(wxEVT_TEXT, [this](wxCommandEvent&) { ReadControls(); });
    m_pTreeToggle->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { ToggleItemTree(); });
    // Mouse events do not propagate to the parent, so this sees clicks on the dialog's bare
    // background; the controls hide the tree through their own handlers.
    Bind(wxEVT_LEFT_DOWN, [this](wxMouseEvent& e) {
        HideItemTree();
        e.Skip();
    });
    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { OnOK(); }, wxID_OK);
}

// Moves the members into the controls. It has to run before the first ReadControls, which would
// otherwise replace the loaded flags with the state of untouched controls. With both result flags
// 0 the first radio button is chosen.
void CSearchSourceDlg::ShowFlags() {
    m_pByName->SetValue(m_options.byName != 0);
    m_pByIntroduction->SetValue(m_options.byIntroduction != 0);
    m_pByTime->SetValue(m_options.byTime != 0);
    // The two radio buttons show the flags; when both are set the first wins, as the search does.
    if (m_options.showResult1 || !m_options.showResult2)
        m_pResult1->SetValue(true);
    else
        m_pResult2->SetValue(true);
    m_pFromDate->ChangeValue(wxString(m_strFromDate));
    m_pToDate->ChangeValue(wxString(m_strToDate));
}

// Copies the controls back into the members and reduces each flag to 0 or 1. A loaded byTime of 5,
// for example, shows as checked and is read back as 1, the value EnableDateControls compares with.
// The search text and the scope are left out; OnOK reads them itself.
void CSearchSourceDlg::ReadControls() {
    m_options.byName = m_pByName->GetValue() ? 1 : 0;
    m_options.byIntroduction = m_pByIntroduction->GetValue() ? 1 : 0;
    m_options.byTime = m_pByTime->GetValue() ? 1 : 0;
    m_options.showResult1 = m_pResult1->GetValue() ? 1 : 0;
    m_options.showResult2 = m_pResult2->GetValue() ? 1 : 0;
    m_strFromDate = m_pFromDate->GetValue().ToStdWstring();
    m_strToDate = m_pToDate->GetValue().ToStdWstring();
}

void CSearchSourceDlg::EnableDateControls() {
    const bool on = m_options.byTime == 1;
    // FindWindow searches nested children too, so it reaches these controls inside the static box.
    // The labels and buttons have no member pointers and are found by id alone.
    for (int id : {ID_FROM_PICK, ID_TO_PICK, ID_FROM_LABEL, ID_TO_LABEL, ID_FROM_DATE, ID_TO_DATE})
        if (wxWindow* w = FindWindow(id))
            w->Enable(on);
}

void CSearchSourceDlg::OnInitDialog(wxInitDialogEvent&) {
    ShowFlags();
    const wxComboBox* frameCombo = m_frame.m_pSearchCombo;
    if (frameCombo)
        m_pSearchText->SetValue(frameCombo->GetValue());
    // Until this point m_pItemTree is null, and toggling or hiding the tree has no effect on the
    // layout.
    m_pItemTree = new CItemTreeDlg(this, m_frame);
    m_pTopSizer->Add(m_pItemTree, 0, wxEXPAND | wxTOP | wxBOTTOM | wxRIGHT, 8);
    // An item hidden through its sizer takes no space, so the dialog keeps its narrow width.
    m_pTopSizer->Hide(m_pItemTree);
    m_pTreeToggle->SetLabel(wxS(">>"));
    m_frame.m_pSearchSourceDlg = this;
    m_pItemTree->FillItemTree();
    ReadControls();
    EnableDateControls();
    HideItemTree();
    // The scope starts as the label held by the resource tree, and stays empty when the pane or
    // its tree does not exist.
    if (CNetResourceViewPane* pane = m_frame.m_wndNetResourceView; pane && pane->Tree())
        m_pScope->ChangeValue(wxString(pane->Tree()->m_strClickedLabel));
    if (frameCombo) {
        for (unsigned i = 0; i < frameCombo->GetCount(); ++i) m_pSearchText->Append(frameCombo->GetString(i));
        m_pSearchText->SetValue(frameCombo->GetValue());
    }
    // OnOK left these dates in the frame, so a new dialog starts from the last ones used.
    // ChangeValue sends no event, which is why ReadControls is called once more to bring them into
    // the members.
    m_pFromDate->ChangeValue(m_frame.m_strSearchFromDate);
    m_pToDate->ChangeValue(m_frame.m_strSearchToDate);
    ReadControls();
    m_pSearchText->SetFocus();
}

void CSearchSourceDlg::SetScopeText(const std::wstring& text) {
    m_pScope->ChangeValue(wxString(text));
}

bool CSearchSourceDlg::IsItemTreeShown() const {
    return m_pItemTree && m_pItemTree->IsShown();
}

// May be called at any time, also with the tree hidden or gone; then it just resets the button's
// label. Fit shrinks the dialog after the column has left the layout.
void CSearchSourceDlg::HideItemTree() {
    if (m_pItemTree && m_pItemTree->IsShown()) {
        m_pTopSizer->Hide(m_pItemTree);
        Fit();
    }
    m_pTreeToggle->SetLabel(wxS(">>"));
}

void CSearchSourceDlg::ToggleItemTree() {
    if (!m_pItemTree)
        return;
    // Hiding is handled before the library check, so a shown tree can be closed whatever the
    // library id is.
    if (m_pItemTree->IsShown()) {
        HideItemTree();
        return;
    }
    // With a library id of -1 the tree stays hidden and the button keeps its ">>".
    if (m_frame.LibrarySession().m_nLibraryId == -1)
        return;
    m_pTreeToggle->SetLabel(wxS("<<"));
    m_pTopSizer->Show(m_pItemTree);
    Fit();
}

void CSearchSourceDlg::PickDate(int buttonId) {
    CreateDatePopup(buttonId)->Popup();
}

CDatePickPopup* CSearchSourceDlg::CreateDatePopup(int buttonId) {
    HideItemTree();
    // The old calendar is cancelled before the new one is stored. Its callback clears m_pDatePopup
    // and schedules the destruction of whatever that member points to, which must still be the old
    // pop-up.
    if (m_pDatePopup)
        m_pDatePopup->Cancel();
    wxTextCtrl* edit = buttonId == ID_FROM_PICK ? m_pFromDate : m_pToDate;
    m_pDatePopup = new CDatePickPopup(this, [this, edit](const wxString& day) {
        edit->ChangeValue(day);
        ReadControls();
        // The pop-up goes once its own events are done.
        if (CDatePickPopup* popup = m_pDatePopup) {
            // The member is cleared at once, while the local copy goes into the deferred call.
            // Pick and Cancel still call Dismiss after this callback returns, so the pop-up has to
            // exist until then.
            m_pDatePopup = nullptr;
            CallAfter([popup] { popup->Destroy(); });
        }
    });
    wxWindow* button = FindWindow(buttonId);
    const wxRect r = button->GetScreenRect();
    // Lines up the right edges. GetRight is the last pixel inside the button: for x 300 and width
    // 24 it is 323, so a pop-up 200 wide starts at 324 - 200 = 124 and also ends at 323. The zero
    // size adds no further offset.
    m_pDatePopup->Position(wxPoint(r.GetRight() + 1 - m_pDatePopup->GetSize().x, r.GetBottom() + 1),
                           wxSize(0, 0));
    return m_pDatePopup;
}

void CSearchSourceDlg::OnOK() {
    ReadControls();
    // Stored before the check, so the frame remembers the dates even when the search is refused.
    m_frame.m_strSearchFromDate = m_strFromDate;
    m_frame.m_strSearchToDate = m_strToDate;
    SearchInput input;
    input.scopeText = m_pScope->GetValue().ToStdWstring();
    input.text = m_pSearchText->GetValue().ToStdWstring();
    input.fromDate = m_strFromDate;
    input.toDate = m_strToDate;
    input.options = m_options;
    libraryservice::SearchRequest request;
    // An empty return means the input was accepted. Otherwise the text is shown, the dialog stays
    // open and request is not used.
    const std::wstring refusal = CheckSearchInput(input, request);
    if (!refusal.empty()) {
        VkMessageBox(wxString(refusal), wxS("提示"), wxOK | wxICON_EXCLAMATION, this);
        return;
    }
    // The receiving list gets its library id before the request goes out, so the id is in place
    // when results arrive.
    if (CSearchItemView* view = m_frame.m_wndSearchItemView)
        view->List(request.resultWindow).m_strLibraryId =
            std::to_wstring(m_frame.LibrarySession().m_nLibraryId);
    m_frame.LibrarySession().RequestSearch(request);
    if (m_pItemTree) {
        m_pTopSizer->Detach(m_pItemTree);
        m_pItemTree->Destroy();
        m_pItemTree = nullptr;
    }
    if (wxComboBox* history = m_frame.m_pSearchCombo) {
        // The comparison is case-sensitive, so "Abc" and "abc" are separate entries. A text
        // already in the history is selected again instead of being added twice; Append returns
        // the index of a new one.
        const int at = history->FindString(wxString(input.text), true);
        history->SetSelection(at != wxNOT_FOUND ? at : history->Append(wxString(input.text)));
    }
    m_frame.m_pSearchSourceDlg = nullptr;
    // Goes through OnClosing, which saves the options just read.
    EndModal(wxID_OK);
}
