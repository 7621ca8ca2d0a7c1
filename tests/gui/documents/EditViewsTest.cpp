// The rich-text and text windows in the running client: the edit toolbar's commands and their
// update states, colours, the font boxes, the date dialog, the context menus, the text window's
// edit-menu commands through the main window, Ctrl+F3, the caret report, the properties sheet and
// the printed header and footer.
#include <wx/dcmemory.h>
#include <wx/settings.h>
#include <wx/statusbr.h>

#include "kb/RtfDocument.h"
#include "tests/gui/support/ClientFixture.h"
#include "ui/CommandIds.h"
#include "ui/FrameMenus.h"
#include "views/KelmarView.h"
#include "views/RichEditControlView.h"

// Opens small files in the client's rich-text and text windows, sends commands to them, and checks
// the text, formats, marks and tool states that result, and for saving the bytes on disk. Commands
// travel by three routes: MenuCommand goes through the main window, Tool through the child frame's
// toolbar, and ViewCommand straight to a view. A command that opens a modal dialog does not return
// until the dialog closes, so OnNextModal has to be called before it. Popup menus and the colour
// dialog are replaced by callbacks that record what was offered and give a prepared answer.
VK_GUI_TEST_APP(CKelmarApp);

namespace {

using namespace rich_ids;

// Runs step on the modal dialog that the next command opens, from inside its loop.
void OnNextModal(std::function<void(wxDialog*)> step) {
    // The call is queued and runs when an event loop next handles pending events, which is the
    // dialog's own loop once the command has opened it. The step is captured by value because this
    // function has returned by then.
    wxTheApp->CallAfter([step] {
        for (wxWindow* w : wxTopLevelWindows)
            if (auto* d = dynamic_cast<wxDialog*>(w); d && d->IsModal()) {
                // The step has to end the dialog, as the command that opened it is still waiting
                // underneath.
                step(d);
                return;
            }
        // Queues the same step again, so it is tried on each pass until a modal dialog is up.
        OnNextModal(step);  // not shown yet
    });
}

// The event goes to the dialog itself, where wxDialog's standard handling of wxID_OK and
// wxID_CANCEL ends the modal loop. A handler bound to the button alone would not see it.
void Click(wxWindow* dialog, int id) {
    wxCommandEvent click(wxEVT_BUTTON, id);
    click.SetEventObject(dialog->FindWindow(id));
    dialog->GetEventHandler()->ProcessEvent(click);
}

// Helpers for opening a file in either kind of window and for sending commands along the routes a
// user's action would take. The open helpers return null when the document or the expected view
// type is not there, so callers assert on the result first.
class EditViews : public ClientFixture {
  protected:
    void SetUp() override {
        ClientFixture::SetUp();
        ASSERT_TRUE(Start());
    }
    void TearDown() override {
        // The chooser is static and outlives the test, while the lambda set by the colour test
        // refers to that test's local variables. It is cleared before the client is closed.
        CRichEditControlView::SetColourChooser({});
        ClientFixture::TearDown();
    }
    // A command as the main window's menu sends it.
    void MenuCommand(int command) {
        // Menu items carry the id that vk::MenuId makes from a command number, not the number
        // itself.
        wxCommandEvent e(wxEVT_MENU, vk::MenuId(command));
        e.SetEventObject(Frame());
        Frame()->ProcessWindowEvent(e);
    }
    bool MenuEnabled(int command) {
        wxUpdateUIEvent ask(vk::MenuId(command));
        ask.SetEventObject(Frame());
        Frame()->ProcessWindowEvent(ask);
        // An update event that no handler enabled or disabled leaves the item as it is, so it
        // counts as enabled here.
        return !ask.GetSetEnabled() || ask.GetEnabled();
    }
    // The extra value carries a command's argument, such as the colour for ID_COLOUR_SELECTOR.
    static void ViewCommand(wxWindow* view, int id, long extra = 0) {
        wxCommandEvent e(wxEVT_MENU, id);
        e.SetExtraLong(extra);
        e.SetEventObject(view);
        view->GetEventHandler()->ProcessEvent(e);
    }
    CRichEditControlView* OpenRich(const std::string& rtf) {
        // The fixed name lets the save test read the same file back afterwards.
        const std::string path = m_dir.File("doc.miaoshu");
        EXPECT_TRUE(vk_test::WriteFile(path, rtf));
        CDocument* doc = App()->m_pRichTextTemplate->OpenDocumentFile(wxString::FromUTF8(path));
        vk_test::PumpPending();
        return doc ? dynamic_cast<CRichEditControlView*>(doc->Views().at(0)) : nullptr;
    }
    CKelmarView* OpenText(const std::string& name, const std::string& text) {
        const std::string path = m_dir.File(name);
        // The bytes are written as given, so the caller decides the encoding the window has to
        // recognise.
        EXPECT_TRUE(vk_test::WriteFile(path, text));
        CDocument* doc = App()->m_pTextTemplate->OpenDocumentFile(wxString::FromUTF8(path));
        vk_test::PumpPending();
        return doc ? dynamic_cast<CKelmarView*>(doc->Views().at(0)) : nullptr;
    }
    static void Tool(CChildFrame* frame, int id) {
        wxCommandEvent e(wxEVT_TOOL, id);
        // The event starts at the toolbar and climbs to the frame from there, as a real button
        // press does.
        e.SetEventObject(frame->GetEditToolBar());
        frame->GetEditToolBar()->GetEventHandler()->ProcessEvent(e);
    }
    static void ChooseInBox(wxComboBox* box, const wxString& value) {
        // A failed assertion leaves this helper but not the test that called it; the test goes on
        // with the box unchanged.
        ASSERT_NE(box->FindString(value), wxNOT_FOUND) << value;
        // Setting the selection from code sends no event in wx, so the choice is announced by hand
        // below.
        box->SetSelection(box->FindString(value));
        wxCommandEvent e(wxEVT_COMBOBOX, box->GetId());
        e.SetEventObject(box);
        e.SetString(value);
        box->GetEventHandler()->ProcessEvent(e);
    }
};

// Positions used in the tests: "Hello" is 0 to 5, "world" 6 to 11, and the second paragraph starts
// at 12, after the paragraph break. RTF gives sizes in half points, so \fs24 is 12 points.
const std::string kRtf =
    "{\\rtf1\\ansi\\ansicpg936{\\fonttbl{\\f0 Sans;}}\\f0\\fs24 Hello world\\par second line\\par}";

TEST_F(EditViews, EditToolbarCommandsFormatTheSelectionShowTheirStateAndAreSaved) {
    CRichEditControlView* view = OpenRich(kRtf);
    ASSERT_NE(view, nullptr);
    auto* frame = dynamic_cast<CChildFrame*>(view->GetParentFrame());
    ASSERT_NE(frame, nullptr);
    wxToolBar* bar = frame->GetEditToolBar();
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->GetId(), IDR_EDIT_TOOLBAR);
    for (int id : {ID_FONT_DIALOG, ID_FONT_NAME, ID_FONT_SIZE, ID_BOLD, ID_ITALIC, ID_UNDERLINE,
                   ID_ALIGN_LEFT, ID_ALIGN_CENTRE, ID_ALIGN_RIGHT, ID_BULLET, ID_INSERT_DATE, ID_TEXT_COLOUR})
        EXPECT_NE(bar->FindById(id), nullptr) << id;

    view->SetSelection(0, 5);  // "Hello"
    // The effect is asked of the view and the checked lists of the toolbar, so a format that is
    // applied but not shown fails as well.
    struct Row {
        int tool;
        std::function<bool()> effect;
        std::vector<int> checked, unchecked;  // tool states after the update
    };
    // The rows run in order on one selection and their formats add up. Right alignment replaces
    // centre, and the last row takes off the underline set by the third, which leaves bold,
    // italic, right and bullet for the check of the saved file. Changing the order changes those
    // expectations too.
    const Row rows[] = {
        {ID_BOLD, [&] { return view->IsSelectionBold(); }, {ID_BOLD}, {}},
        {ID_ITALIC, [&] { return view->IsSelectionItalics(); }, {ID_ITALIC}, {}},
        {ID_UNDERLINE, [&] { return view->IsSelectionUnderlined(); }, {ID_UNDERLINE}, {}},
        {ID_ALIGN_CENTRE,
         [&] { return view->IsSelectionAligned(wxTEXT_ALIGNMENT_CENTRE); },
         {ID_ALIGN_CENTRE},
         {ID_ALIGN_LEFT, ID_ALIGN_RIGHT}},
        {ID_ALIGN_RIGHT,
         [&] { return view->IsSelectionAligned(wxTEXT_ALIGNMENT_RIGHT); },
         {ID_ALIGN_RIGHT},
         {ID_ALIGN_LEFT, ID_ALIGN_CENTRE}},
        {ID_BULLET, [&] { return view->IsBulletParagraph(); }, {ID_BULLET}, {}},
        // A second press takes the mark off again.
        {ID_UNDERLINE, [&] { return !view->IsSelectionUnderlined(); }, {ID_BOLD, ID_ITALIC}, {ID_UNDERLINE}},
    };
    for (const Row& row : rows) {
        Tool(frame, row.tool);
        EXPECT_TRUE(row.effect()) << row.tool;
        // Tool states normally follow at idle time; this asks for them at once.
        bar->UpdateWindowUI();
        for (int id : row.checked) EXPECT_TRUE(bar->GetToolState(id)) << row.tool << " " << id;
        for (int id : row.unchecked) EXPECT_FALSE(bar->GetToolState(id)) << row.tool << " " << id;
    }
    // The rest of the text keeps its format; the second paragraph has no bullet.
    view->SetSelection(6, 11);
    bar->UpdateWindowUI();
    EXPECT_FALSE(bar->GetToolState(ID_BOLD));
    // Position 14 is two characters into the second paragraph, which keeps its left alignment and
    // has no bullet.
    view->SetInsertionPoint(14);
    bar->UpdateWindowUI();
    EXPECT_FALSE(bar->GetToolState(ID_BULLET));
    EXPECT_TRUE(bar->GetToolState(ID_ALIGN_LEFT));

    // Saving writes the formats through the RTF writer into the cached file.
    ViewCommand(view, CRichEditControlView::ID_SAVE);
    RtfDocument saved;
    // The file is parsed again instead of compared as text, so the check does not depend on how
    // the writer lays out its control words.
    ASSERT_TRUE(ReadRtf(vk_test::ReadFile(m_dir.File("doc.miaoshu")), saved));
    ASSERT_EQ(saved.paragraphs.size(), 2u);
    const RtfParagraph& first = saved.paragraphs[0];
    // Alignment and bullet belong to the whole paragraph even though just "Hello" was selected.
    EXPECT_EQ(first.alignment, RtfAlignment::Right);
    EXPECT_TRUE(first.bullet);
    ASSERT_FALSE(first.runs.empty());
    // A run ends where the format changes, so "Hello" stands apart from the plain " world".
    EXPECT_EQ(first.runs[0].text, L"Hello");
    EXPECT_TRUE(first.runs[0].format.bold);
    EXPECT_TRUE(first.runs[0].format.italic);
    EXPECT_FALSE(first.runs[0].format.underline);
    EXPECT_FALSE(saved.paragraphs[1].bullet);
}

TEST_F(EditViews, ColourCommandsAndTheColourDialog) {
    CRichEditControlView* view = OpenRich(kRtf);
    ASSERT_NE(view, nullptr);
    auto* frame = dynamic_cast<CChildFrame*>(view->GetParentFrame());
    // Selects the range as a side effect, so a test that goes on with another range has to select
    // it again. Text without a colour of its own gives 0xFFFFFFFF, which a colour masked to 24
    // bits cannot equal.
    auto colourOf = [&](long from, long to) {
        view->SetSelection(from, to);
        const wxRichTextAttr a = view->SelectionFormat();
        return a.HasTextColour() ? a.GetTextColour().GetRGB() & 0xFFFFFF : 0xFFFFFFFFu;
    };
    auto autoChecked = [&] {
        wxUpdateUIEvent ask(ID_AUTO_COLOUR);
        view->GetEventHandler()->ProcessEvent(ask);
        return ask.GetChecked();
    };
    // GetRGB puts red in the lowest byte, so kRed is 0x0000FF, while the selector's command below
    // takes red as 0xFF0000. A mix-up of the two orders would turn red into blue and fail here.
    const unsigned kAuto = 0xFFFFFFFFu, kRed = wxColour(255, 0, 0).GetRGB(),
                   kBlue = wxColour(0, 0, 255).GetRGB();

    view->SetSelection(0, 5);
    EXPECT_TRUE(autoChecked());
    ViewCommand(view, ID_COLOUR_SELECTOR, 0xFF0000);  // the selector's red
    EXPECT_EQ(colourOf(0, 5), kRed);
    EXPECT_EQ(view->GetCurrentColour(), *wxRED);
    EXPECT_FALSE(autoChecked());
    view->SetSelection(6, 11);
    Tool(frame, ID_TEXT_COLOUR);  // the button gives the current colour
    EXPECT_EQ(colourOf(6, 11), kRed);
    view->SetSelection(0, 5);
    // Automatic means that the text has no colour attribute at all; setting it to black would not
    // pass the next check.
    ViewCommand(view, ID_AUTO_COLOUR);
    EXPECT_EQ(colourOf(0, 5), kAuto);
    EXPECT_TRUE(autoChecked());
    EXPECT_EQ(colourOf(6, 11), kRed);  // only the selection changed

    // More colours: cancelling changes nothing, a chosen colour becomes current and is applied.
    wxColour offered;
    bool answer = false;
    // Writes blue into the colour even when it answers false, so the cancelled call shows that the
    // view goes by the answer and not by the changed value. The answer is captured by reference
    // and switched between the two calls.
    CRichEditControlView::SetColourChooser([&](wxWindow*, wxColour& c) {
        offered = c;
        c = *wxBLUE;
        return answer;
    });
    view->SetSelection(0, 5);
    ViewCommand(view, ID_MORE_COLOURS);
    EXPECT_EQ(colourOf(0, 5), kAuto);
    answer = true;
    // Selected again because colourOf moved the selection.
    view->SetSelection(0, 5);
    ViewCommand(view, ID_MORE_COLOURS);
    EXPECT_EQ(offered, wxSystemSettings::GetColour(wxSYS_COLOUR_BTNTEXT));  // after the automatic colour
    EXPECT_EQ(colourOf(0, 5), kBlue);
    EXPECT_EQ(view->GetCurrentColour(), *wxBLUE);
}

TEST_F(EditViews, FontBoxesApplyAndShowTheSelectionAndAMixedSizeShowsNone) {
    CRichEditControlView* view = OpenRich(kRtf);
    ASSERT_NE(view, nullptr);
    auto* frame = dynamic_cast<CChildFrame*>(view->GetParentFrame());
    wxComboBox* size = frame->GetFontSizeBox();
    wxComboBox* name = frame->GetFontNameBox();
    ASSERT_TRUE(size && name);
    ASSERT_GT(name->GetCount(), 0u);

    view->SetSelection(0, 5);
    ChooseInBox(size, "20");
    // The last face in the box is used, since the installed fonts differ between machines.
    const wxString face = name->GetString(name->GetCount() - 1);
    ChooseInBox(name, face);
    view->SetSelection(0, 5);
    EXPECT_EQ(view->SelectionFormat().GetFontSize(), 20);
    EXPECT_EQ(view->SelectionFormat().GetFontFaceName(), face);

    // The first range was set to 20, the second still has the file's 12 points, and the third
    // covers both, so no single size fits and the box shows an empty selection.
    struct Case {
        long from, to;
        wxString size;
    } cases[] = {{0, 5, "20"}, {6, 11, "12"}, {0, 11, ""}};
    for (const Case& c : cases) {
        view->SetSelection(c.from, c.to);
        // The box takes its value from the selection in its update handler, which is run here
        // without waiting for idle time.
        size->UpdateWindowUI();
        EXPECT_EQ(size->GetStringSelection(), c.size) << c.from << "-" << c.to;
    }
    view->SetSelection(0, 5);
    // The name box follows the selection in the same way as the size box.
    name->UpdateWindowUI();
    EXPECT_EQ(name->GetStringSelection(), face);
}

TEST_F(EditViews, DateDialogListsEachTextOnceAndInsertsTheChoice) {
    const wxDateTime t(19, wxDateTime::Dec, 2026, 7, 5, 9);
    // Of eight formats five texts remain: the empty one is dropped, the second "%Y-%m-%d" repeats
    // the first, and "DAY 19" equals "Day 19" when case is ignored. The 300 x's are cut to 255.
    const auto list = CDateDialog::Choices(t, {"%Y-%m-%d", "%Y/%m/%d", ""}, {"%Y-%m-%d", "Day %d", "DAY %d"},
                                           {"%H:%M:%S", std::string(300, 'x')});
    const std::vector<wxString> expected = {"2026-12-19", "2026/12/19", "Day 19", "07:05:09",
                                            wxString(255, 'x')};
    EXPECT_EQ(list, expected);

    CRichEditControlView* view = OpenRich(kRtf);
    ASSERT_NE(view, nullptr);
    auto* frame = dynamic_cast<CChildFrame*>(view->GetParentFrame());
    // Cancel inserts nothing; a double click on an entry confirms it in place of the selection.
    view->SetSelection(0, 5);
    // Queued before the tool is pressed, because Tool does not return while the dialog is open.
    OnNextModal([](wxDialog* d) { Click(d, wxID_CANCEL); });
    Tool(frame, ID_INSERT_DATE);
    EXPECT_TRUE(view->GetValue().StartsWith("Hello world"));
    wxString chosen;
    OnNextModal([&](wxDialog* d) {
        auto* dlg = dynamic_cast<CDateDialog*>(d);
        ASSERT_NE(dlg, nullptr);
        EXPECT_EQ(dlg->GetId(), CDateDialog::IDD);
        ASSERT_GT(dlg->GetList()->GetCount(), 1u);
        // The first entry is selected when the dialog opens, so the test picks the second to prove
        // that the choice counts.
        EXPECT_EQ(dlg->GetList()->GetSelection(), 0);
        dlg->GetList()->SetSelection(1);
        chosen = dlg->GetList()->GetString(1);
        // Selecting an entry from code sends no event, so the double click that confirms it is
        // sent by hand.
        wxCommandEvent dclick(wxEVT_LISTBOX_DCLICK, CDateDialog::IDC_FORMATS);
        dclick.SetEventObject(dlg->GetList());
        dlg->GetList()->GetEventHandler()->ProcessEvent(dclick);
    });
    Tool(frame, ID_INSERT_DATE);
    // The 6 added characters are " world": the date took the place of "Hello" and the rest of the
    // line followed it.
    EXPECT_EQ(view->GetValue().Left(chosen.length() + 6), chosen + " world");
    // The insertion leaves nothing to undo, yet the document counts as changed.
    EXPECT_FALSE(view->CanUndo());
    EXPECT_TRUE(view->IsModified());
}

TEST_F(EditViews, ContextMenusOpenThroughTheMainWindowAndTheirCommandsReachTheView) {
    std::vector<wxString> labels;
    int choose = 0;
    // Stands in for the popup and returns the command held in choose, as if the user had picked
    // it. The main window then passes that command on, and the effect is looked for in the view.
    Frame()->m_trackPopupMenu = [&](wxMenu& menu, const wxPoint&) {
        labels.clear();
        for (wxMenuItem* item : menu.GetMenuItems())
            if (!item->IsSeparator())
                labels.push_back(item->GetItemLabelText());
        return vk::MenuId(choose);
    };
    auto contextMenu = [](wxWindow* view) {
        wxContextMenuEvent e(wxEVT_CONTEXT_MENU, view->GetId(), wxDefaultPosition);  // from the keyboard
        e.SetEventObject(view);
        view->GetEventHandler()->ProcessEvent(e);
    };

    CRichEditControlView* rich = OpenRich(kRtf);
    ASSERT_NE(rich, nullptr);
    // Select all leaves a trace that is easy to check: the selected text equals the whole text.
    choose = vk::ID_EDIT_SELECT_ALL;
    contextMenu(rich);
    EXPECT_EQ(labels,
              (std::vector<wxString>{"回退", "剪切", "复制", "粘贴", "全部选择", "查找", "替换", "字体"}));
    EXPECT_EQ(rich->GetStringSelection(), rich->GetValue());

    CKelmarView* text = OpenText("menu.txt", "one\ntwo\n");
    ASSERT_NE(text, nullptr);
    text->GotoLine(1);
    choose = vk::ID_EDIT_BOOKMARK;
    contextMenu(text);
    EXPECT_EQ(labels.front(), "剪切");
    EXPECT_NE(std::find(labels.begin(), labels.end(), "设置书签"), labels.end());
    EXPECT_TRUE(text->IsBookmarked(1));
}

TEST_F(EditViews, TextCommandsOfTheEditMenuRunInTheActiveTextWindow) {
    CKelmarView* view = OpenText("code.txt", "alpha beta\n\tgamma delta\nbeta end\nlast\n");
    ASSERT_NE(view, nullptr);
    // With no bookmark set there is nothing to move to, so both commands are off; the same holds
    // again after the clear command at the end of the table.
    EXPECT_FALSE(MenuEnabled(vk::ID_EDIT_NEXT_BOOKMARK));
    EXPECT_FALSE(MenuEnabled(vk::ID_EDIT_PREV_BOOKMARK));

    struct Row {
        int line;     // caret line before the command
        int command;  // through the main window's menu
        std::function<bool()> effect;
    };
    const Row rows[] = {
        {0, vk::ID_EDIT_BOOKMARK, [&] { return view->IsBookmarked(0); }},
        {2, vk::ID_EDIT_BOOKMARK, [&] { return view->IsBookmarked(2) && view->HasBookmarks(); }},
        {1, vk::ID_EDIT_NEXT_BOOKMARK, [&] { return view->GetCurrentLine() == 2; }},
        {2, vk::ID_EDIT_NEXT_BOOKMARK, [&] { return view->GetCurrentLine() == 0; }},  // round the end
        {0, vk::ID_EDIT_PREV_BOOKMARK, [&] { return view->GetCurrentLine() == 2; }},
        {3, vk::ID_EDIT_BREAKPOINT, [&] { return view->HasBreakpoint(3) && !view->IsBookmarked(3); }},
        {3, vk::ID_EDIT_BREAKPOINT, [&] { return !view->HasBreakpoint(3); }},
        {2, vk::ID_EDIT_BOOKMARK, [&] { return !view->IsBookmarked(2) && view->IsBookmarked(0); }},
        {1, vk::ID_EDIT_CLEAR_BOOKMARKS, [&] { return !view->HasBookmarks(); }},
    };
    for (const Row& row : rows) {
        view->GotoLine(row.line);
        MenuCommand(row.command);
        EXPECT_TRUE(row.effect()) << row.command << " at line " << row.line;
    }
    EXPECT_FALSE(MenuEnabled(vk::ID_EDIT_NEXT_BOOKMARK));

    // Go to line: the dialog offers the editor's lines and moves the caret.
    OnNextModal([](wxDialog* d) {
        auto* dlg = dynamic_cast<CGoToLineDlg*>(d);
        ASSERT_NE(dlg, nullptr);
        // The text has four lines and ends with a line break, so the editor counts an empty fifth
        // line.
        EXPECT_EQ(dlg->LineBox()->GetMax(), 5);
        dlg->LineBox()->SetValue(4);
        Click(d, wxID_OK);
    });
    MenuCommand(vk::ID_EDIT_GOTO_LINE);
    EXPECT_EQ(view->GetCurrentLine(), 3);

    // Commands without a menu item: case, tabs, white space.
    view->SetSelection(0, 5);
    ViewCommand(view, CKelmarView::ID_UPPER_CASE);
    EXPECT_EQ(view->GetLine(0), "ALPHA beta\n");
    ViewCommand(view, CKelmarView::ID_LOWER_CASE);
    EXPECT_EQ(view->GetLine(0), "alpha beta\n");
    view->SetSelection(view->PositionFromLine(1), view->PositionFromLine(2));
    // The tab at the start of the line becomes four spaces, and the next command turns the four
    // back into one tab.
    ViewCommand(view, CKelmarView::ID_UNTABIFY);
    EXPECT_EQ(view->GetLine(1), "    gamma delta\n");
    ViewCommand(view, CKelmarView::ID_TABIFY);
    EXPECT_EQ(view->GetLine(1), "\tgamma delta\n");
    EXPECT_EQ(view->GetLine(2), "beta end\n");
    // The command is a switch: the first call shows white space and the second hides it.
    ViewCommand(view, CKelmarView::ID_WHITE_SPACE);
    EXPECT_TRUE(view->IsWhiteSpaceShown());
    wxUpdateUIEvent ask(CKelmarView::ID_WHITE_SPACE);
    view->GetEventHandler()->ProcessEvent(ask);
    EXPECT_TRUE(ask.GetChecked());
    ViewCommand(view, CKelmarView::ID_WHITE_SPACE);
    EXPECT_FALSE(view->IsWhiteSpaceShown());

    // The caret report goes to a pane the main window's status bar does not have.
    wxStatusBar* bar = Frame()->GetStatusBar();
    // Kept field by field, so that a report written into any field of the status bar would be
    // noticed.
    std::vector<wxString> before;
    for (int i = 0; i < bar->GetFieldsCount(); ++i) before.push_back(bar->GetStatusText(i));
    view->GotoPos(view->PositionFromLine(2) + 3);
    view->Update();
    // The report follows the caret with some delay, so the test waits for it, at most three
    // seconds.
    vk_test::PumpUntil([&] { return view->GetCaretReport() == "Ln 3, Col 4"; }, 3000);
    EXPECT_EQ(view->GetCaretReport(), "Ln 3, Col 4");
    for (int i = 0; i < bar->GetFieldsCount(); ++i) EXPECT_EQ(bar->GetStatusText(i), before[i]) << i;
}

TEST_F(EditViews, CtrlF3FindsTheSelectionOrTheWordAtTheCaret) {
    CKelmarView* view = OpenText("find.txt", "alpha beta\ngamma  beta\nbeta\tx\n");
    ASSERT_NE(view, nullptr);
    // Sends Ctrl+F3, with Shift for the upward search, as a key event to the view.
    auto press = [&](bool shift) {
        wxKeyEvent key(wxEVT_KEY_DOWN);
        key.m_keyCode = WXK_F3;
        key.SetControlDown(true);
        key.SetShiftDown(shift);
        key.SetEventObject(view);
        view->GetEventHandler()->ProcessEvent(key);
    };
    const int secondBeta = view->PositionFromLine(1) + 7;
    const int thirdBeta = view->PositionFromLine(2);
    struct Case {
        int from, to;  // the selection before, from == to for none
        bool shift;
        wxString searched;
        // A position where the match must start. With -1 the search text alone is checked, and
        // with -2 the selected text has to be the blank itself.
        int foundAt;
    } cases[] = {
        {8, 8, false, "beta", secondBeta},                       // the word at the caret
        {secondBeta, secondBeta + 4, false, "beta", thirdBeta},  // the selection, down
        {thirdBeta, thirdBeta + 4, true, "beta", secondBeta},    // Shift: upwards
        {thirdBeta + 2, thirdBeta + 6, false, "ta    x", -1},    // tab: four spaces
        {view->PositionFromLine(1) + 6, view->PositionFromLine(1) + 6, false, " ", -2},  // white space
    };
    for (const Case& c : cases) {
        view->SetSelection(c.from, c.to);
        press(c.shift);
        EXPECT_EQ(view->FindData().GetFindString(), c.searched) << c.from;
        if (c.foundAt >= 0) {
            EXPECT_EQ(view->GetSelectionStart(), c.foundAt) << c.from;
        } else if (c.foundAt == -2) {
            EXPECT_EQ(view->GetSelectedText(), " ");
        }
    }
    // Through the accelerator's command as well.
    view->SetSelection(0, 5);
    ViewCommand(view, CKelmarView::ID_FIND_SELECTION);
    EXPECT_EQ(view->FindData().GetFindString(), "alpha");
}

TEST_F(EditViews, ASplitTextWindowShowsOneTextInTwoViewsThatShareMarksAndWhiteSpace) {
    CKelmarView* first = OpenText("split.txt", "one\ntwo\nthree\n");
    ASSERT_NE(first, nullptr);
    auto* frame = dynamic_cast<CChildTxtFrame*>(first->GetParentFrame());
    ASSERT_NE(frame, nullptr);
    CDocument* doc = first->GetDocument();
    // The same command splits the window and, when sent again further down, joins it.
    MenuCommand(vk::ID_WINDOW_SPLIT);
    vk_test::PumpPending();
    ASSERT_TRUE(frame->IsSplit());
    CKelmarView* second = frame->GetSecondView();
    ASSERT_EQ(doc->Views().size(), 2u);
    EXPECT_EQ(second->GetText(), first->GetText());
    second->DocumentEnd();
    second->AddText("four\n");
    EXPECT_EQ(first->GetLine(3), "four\n");
    EXPECT_TRUE(first->IsModified());

    // The menu's commands go to the pane in use; marks show in both.
    second->GotoLine(1);
    // The second view was used last, so it gets the command; the bookmark is then looked for in
    // the first.
    MenuCommand(vk::ID_EDIT_BOOKMARK);
    EXPECT_TRUE(first->IsBookmarked(1));
    ViewCommand(first, CKelmarView::ID_WHITE_SPACE);
    EXPECT_TRUE(second->IsWhiteSpaceShown());
    // Switched on from the first view and off from the second, so the setting has to travel both
    // ways.
    ViewCommand(second, CKelmarView::ID_WHITE_SPACE);
    EXPECT_FALSE(first->IsWhiteSpaceShown());

    MenuCommand(vk::ID_WINDOW_SPLIT);
    vk_test::PumpPending();
    EXPECT_FALSE(frame->IsSplit());
    EXPECT_EQ(doc->Views().size(), 1u);
    // Joining the window drops one view, and the text typed in that view stays in the document.
    EXPECT_EQ(first->GetLine(3), "four\n");

    // Closing a split window lets the document go with both views.
    const size_t documents = App()->m_pTextTemplate->DocumentCount();
    MenuCommand(vk::ID_WINDOW_SPLIT);
    vk_test::PumpPending();
    ASSERT_TRUE(frame->IsSplit());
    // The frame is destroyed later, from the event loop. The weak reference turns null at that
    // moment, so the wait ends without touching a deleted window.
    wxWeakRef<wxWindow> gone(frame);
    frame->CloseFrame();
    vk_test::PumpUntil([&] { return !gone; }, 3000);
    EXPECT_EQ(App()->m_pTextTemplate->DocumentCount(), documents - 1);
}

TEST_F(EditViews, SavingATextFileKeepsTheEncodingItWasReadIn) {
    // Both files hold the same two characters, as four bytes in one and six in the other. They
    // must look alike in the window, and each must get its own bytes back with abc added.
    struct Case {
        std::string name, before, after;
    } cases[] = {
        {"gbk.txt", "\xd6\xd0\xce\xc4\n", "\xd6\xd0\xce\xc4\nabc"},  // 中文 in the system code page
        {"utf8.txt", "\xe4\xb8\xad\xe6\x96\x87\n", "\xe4\xb8\xad\xe6\x96\x87\nabc"},
    };
    for (const Case& c : cases) {
        CKelmarView* view = OpenText(c.name, c.before);
        ASSERT_NE(view, nullptr);
        EXPECT_EQ(view->GetText(), wxString::FromUTF8("中文\n")) << c.name;
        view->DocumentEnd();
        view->AddText("abc");
        MenuCommand(vk::ID_SAVE_ACTIVE);
        EXPECT_EQ(vk_test::ReadFile(m_dir.File(c.name)), c.after) << c.name;
        EXPECT_FALSE(view->IsModified());
        // No file with .part added to its name may stay beside the saved one.
        EXPECT_FALSE(wxFileExists(wxString::FromUTF8(m_dir.File(c.name + ".part"))));
    }
}

TEST_F(EditViews, FilesDroppedOnATextWindowOpenAsDocumentsOfTheirOwn) {
    CKelmarView* view = OpenText("target.txt", "target");
    ASSERT_NE(view, nullptr);
    const std::string dropped = m_dir.File("dropped.txt");
    ASSERT_TRUE(vk_test::WriteFile(dropped, "dropped text"));
    wxArrayString files;
    files.Add(wxString::FromUTF8(dropped));
    // This file is not created, so of two dropped names one opens and the count is 1.
    files.Add(wxString::FromUTF8(m_dir.File("missing.txt")));
    EXPECT_EQ(view->OpenDroppedFiles(files), 1);
    vk_test::PumpPending();
    auto docs = App()->m_pTextTemplate->Documents();
    ASSERT_EQ(docs.size(), 2u);
    EXPECT_EQ(docs[1]->GetPathName(), wxString::FromUTF8(dropped));
    // A text control's usual reaction to a drop would be to change its own text, so the target is
    // checked as well.
    EXPECT_EQ(view->GetText(), "target");
}

TEST_F(EditViews, PropertiesSheetPutsTheOtherTextWindowsIntoTheOverwriteMode) {
    CKelmarView* a = OpenText("a.txt", "a");
    CKelmarView* b = OpenText("b.txt", "b");
    ASSERT_TRUE(a && b);
    // The flag is set directly, so neither window has changed its own mode yet.
    App()->m_bOverwrite = 1;  // Insert pressed once since the windows opened
    OnNextModal([](wxDialog* d) { Click(d, wxID_OK); });
    ViewCommand(a, CKelmarView::ID_PROPERTIES);
    EXPECT_TRUE(b->GetOvertype());
    // The window from which the sheet was opened keeps its mode; the other one takes over the
    // flag.
    EXPECT_FALSE(a->GetOvertype());
    // Cancelling changes no window.
    App()->m_bOverwrite = 0;
    OnNextModal([](wxDialog* d) { Click(d, wxID_CANCEL); });
    ViewCommand(a, CKelmarView::ID_PROPERTIES);
    EXPECT_TRUE(b->GetOvertype());
}

TEST_F(EditViews, PrintedPagesCarryTheHeaderFooterAndMargins) {
    EXPECT_EQ(CKelmarView::PrintTitle("/cache/dir/note.txt", "x"), "note.txt");
    EXPECT_EQ(CKelmarView::PrintTitle("C:\\dir\\note.txt", "x"), "note.txt");
    EXPECT_EQ(CKelmarView::PrintTitle("", "Untitled*"), "Untitled");

    std::string text;
    // Two hundred lines do not fit on a page 800 pixels high, so there has to be a second page.
    for (int i = 1; i <= 200; ++i) text += "line " + std::to_string(i) + "\n";
    CKelmarView* view = OpenText("long.txt", text);
    ASSERT_NE(view, nullptr);
    const int w = 600, h = 800;
    wxBitmap bitmap(w, h, 24);
    wxMemoryDC dc(bitmap);
    std::unique_ptr<wxPrintout> printout(view->CreatePrintout());
    EXPECT_EQ(printout->GetTitle(), "long.txt");
    // The DC, the resolutions and the page size have to be known before OnPreparePrinting, which
    // divides the text into pages by them. Equal resolutions for screen and printer keep the scale
    // at 1.
    printout->SetDC(&dc);
    printout->SetPPIScreen(96, 96);
    printout->SetPPIPrinter(96, 96);
    printout->SetPageSizePixels(w, h);
    printout->SetPaperRectPixels(wxRect(0, 0, w, h));
    printout->OnPreparePrinting();
    int minPage = 0, maxPage = 0, from = 0, to = 0;
    printout->GetPageInfo(&minPage, &maxPage, &from, &to);
    EXPECT_EQ(minPage, 1);
    EXPECT_GT(maxPage, 1);
    EXPECT_TRUE(printout->HasPage(maxPage));
    // The last page reported is really the last: the one after it is refused.
    EXPECT_FALSE(printout->HasPage(maxPage + 1));

    dc.SetBackground(*wxWHITE_BRUSH);
    // The bitmap's first contents are undefined, so it is cleared to white; otherwise stray pixels
    // could pass for print.
    dc.Clear();
    ASSERT_TRUE(printout->OnPrintPage(1));
    // The bitmap has to be released from the DC before its pixels are read.
    dc.SelectObject(wxNullBitmap);
    const wxImage page = bitmap.ConvertToImage();
    auto dark = [&](int x, int y) { return page.GetRed(x, y) < 128; };
    // The header's line above the top margin, the footer's below the bottom margin, both between
    // the left and right margins.
    const int headerY = CKelmarView::kMarginTop - 5, footerY = h - 1 - CKelmarView::kMarginBottom + 5;
    EXPECT_TRUE(dark(w / 2, headerY));
    EXPECT_TRUE(dark(w / 2, footerY));
    EXPECT_TRUE(dark(CKelmarView::kMarginLeft + 1, headerY));
    // A few pixels beyond the left and right margins the line must have ended.
    EXPECT_FALSE(dark(CKelmarView::kMarginLeft - 3, headerY));
    EXPECT_FALSE(dark(w - CKelmarView::kMarginRight + 3, headerY));
    bool textInsideMargins = false, textInLeftMargin = false;
    // Scans the height between the margins, 2 pixels in from each so that the edges do not count.
    // The printed lines are short, so the left half of the page is enough to find text.
    for (int y = CKelmarView::kMarginTop + 2; y < h - CKelmarView::kMarginBottom - 2; ++y) {
        for (int x = 0; x < CKelmarView::kMarginLeft - 2; ++x) textInLeftMargin |= dark(x, y);
        for (int x = CKelmarView::kMarginLeft; x < w / 2; ++x) textInsideMargins |= dark(x, y);
    }
    EXPECT_TRUE(textInsideMargins);
    EXPECT_FALSE(textInLeftMargin);

    // An untitled document prints its title without the modified mark.
    CDocument* untitled = App()->m_pTextTemplate->OpenDocumentFile(wxString());
    ASSERT_NE(untitled, nullptr);
    auto* blank = dynamic_cast<CKelmarView*>(untitled->Views().at(0));
    // Typing makes the document modified, which is what would add the mark to its title.
    blank->AddText("x");
    std::unique_ptr<wxPrintout> other(blank->CreatePrintout());
    EXPECT_EQ(other->GetTitle(), "Untitled");
}

}  // namespace
