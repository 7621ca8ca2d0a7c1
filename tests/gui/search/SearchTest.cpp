// The search in the running client against kbserver: the dialog run modally with its check boxes,
// calendar and item tree; the 0x1009 it sends for each kind and the lines that come back into the
// two result lists; refusals that send nothing; the options file kept after a cancel; opening a
// result through the access request and the context menu's attachment, dock entry and list row.
#include <wx/calctrl.h>
#include <wx/checkbox.h>
#include <wx/radiobut.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "KbServerProcess.h"
#include "kb/KbPacket.h"
#include "messaging/ResourceItemView.h"
#include "messaging/UserMessageFrame.h"
#include "tests/gui/login/LoginDialogTest.h"
#include "ui/BearchStationPane.h"
#include "ui/CommandIds.h"
#include "ui/FrameDocuments.h"
#include "ui/FrameMenus.h"
#include "ui/FrameRoutes.h"
#include "ui/ItemTreeDlg.h"
#include "ui/SearchItemView.h"
#include "ui/SearchSourceDlg.h"

// Drives the real main frame through its menu command, with a local server process answering, and
// judges each step by the packets that process records and by the lines in the result lists. The
// fixture starts the server first and the client second, then opens library 60. Tests call
// RunDialog to act inside the modal loop, SentSearch to take the request, and WaitClosingLine
// before reading Lines. That order matters because replies arrive only while events are pumped.
// The packet record, the scripted message boxes and the frame's session are shared by all steps of
// one test.
VK_GUI_TEST_APP(CKelmarApp);

namespace {

using Packet = CKbServerProcess::Packet;
using Dlg = CSearchSourceDlg;

// Library 60 with two first-level items and four documents; library 61 with one.
const char* const kData =
    "[server]\nlibrarySession = 83001\n"
    "[library 60]\nname = 检索资料库\naccess = lib-search\nright = 15\n"
    "[item 60 010000]\nname = 文档\n[item 60 010100]\nname = 清单\n"
    "[item 60 010101]\nname = 甲\n[item 60 010102]\nname = 乙\n[item 60 020000]\nname = 图纸\n"
    "[document 7101]\nlibrary = 60\nitem = 010101\nname = 协议说明\nkeywords = 通讯\ncreated = 2026-03-01 "
    "10:00:00\n"
    "[document 7102]\nlibrary = 60\nitem = 010102\nname = 协议附录\nkeywords = 附录\ncreated = 2026-06-15 "
    "10:00:00\n"
    "[document 7103]\nlibrary = 60\nitem = 010101\nname = 会议纪要\nkeywords = 协议\ncreated = 2026-09-20 "
    "10:00:00\n"
    "[document 7104]\nlibrary = 60\nitem = 020000\nname = 图纸目录\ncreated = 2026-09-21 10:00:00\n"
    "[library 61]\nname = 别的资料库\naccess = lib-other\nright = 15\n"
    "[item 61 010000]\nname = 总目\n"
    "[document 7201]\nlibrary = 61\nitem = 010000\nname = 协议别册\n";

// Joins four bytes, lowest first, whatever the byte order of the host: BD 1B 00 00 gives 0x1BBD,
// which is document 7101. The last byte is widened before its shift because a set top bit would
// not fit a signed int. The caller must know that four bytes are there.
std::uint32_t ReadLe32(const std::uint8_t* p) {
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// Acts as a user click. SetValue changes the box without raising an event, so the checkbox event
// is built and sent by hand; without it the dialog's own handlers would not run. A missing control
// fails the assertion and leaves only this helper, not the calling test.
void SetCheck(wxWindow* dlg, int id, bool on) {
    auto* box = wxDynamicCast(dlg->FindWindow(id), wxCheckBox);
    ASSERT_NE(box, nullptr) << id;
    box->SetValue(on);
    wxCommandEvent e(wxEVT_CHECKBOX, id);
    e.SetEventObject(box);
    e.SetInt(on);
    box->GetEventHandler()->ProcessEvent(e);
}

// Selects one radio button and then sends the event that SetValue does not raise. The other button
// of the group is cleared by the toolkit, so callers name just the one they want.
void ChooseRadio(wxWindow* dlg, int id) {
    auto* radio = wxDynamicCast(dlg->FindWindow(id), wxRadioButton);
    ASSERT_NE(radio, nullptr) << id;
    radio->SetValue(true);
    wxCommandEvent e(wxEVT_RADIOBUTTON, id);
    e.SetEventObject(radio);
    radio->GetEventHandler()->ProcessEvent(e);
}

// Reads what a control shows, whichever kind it is: the content of a text field or combo box,
// otherwise the label, as for the tree's toggle button. An id that is not found gives an empty
// string and no failure.
wxString Value(wxWindow* dlg, int id) {
    wxWindow* w = dlg->FindWindow(id);
    if (auto* text = wxDynamicCast(w, wxTextCtrl))
        return text->GetValue();
    if (auto* combo = wxDynamicCast(w, wxComboBox))
        return combo->GetValue();
    return w ? w->GetLabel() : wxString();
}

// Holds one server process and one running client per test, with helpers that hide the modal loop
// and the waiting. The helpers lean on library 60 being open, which SetUp ensures.
class Search : public ClientFixture {
  protected:
    // The base set-up must come first since it makes the private folder that the data file is
    // written into. The server has to run before the library records are made, as they carry its
    // port, and the frame exists only after Start.
    void SetUp() override {
        ClientFixture::SetUp();
        const std::string path = m_dir.File("kbdata.ini");
        ASSERT_TRUE(vk_test::WriteFile(path, kData));
        ASSERT_TRUE(server.Start(path)) << server.Error();
        ASSERT_TRUE(Start());
        f = Frame();
        WithoutFileServer();
        CSessionTables& t = f->UserSession().m_tables;
        // The session tables are filled directly instead of by a login. Both libraries get a
        // record pointing to the same local port, so a test can switch between 60 and 61 on one
        // server.
        t.administeredLibraries = {60, 61};
        f->UserSession().m_nUserId = 1001;
        for (int id : {60, 61}) {
            LibraryRecord r;
            r.rightLevel = 15, r.libraryId = id, r.accessText = id == 60 ? L"lib-search" : L"lib-other";
            r.name = id == 60 ? L"检索资料库" : L"别的资料库";
            r.serviceAddress = L"127.0.0.1", r.servicePort = server.LibraryPort();
            t.libraries.push_back(r);
        }
        OpenLibrary(60);
    }
    // The first library is opened; a later one is switched to through the library combo.
    // The help start page's view writes "完成" into the status bar once it has loaded; a test that
    // reads the status bar waits for that first.
    void WaitForTheStartPage() {
        vk_test::PumpUntil(
            [&] { return f->m_pStatusPanes->GetPaneText(vk::ID_INDICATOR_MESSAGE) == wxS("完成"); }, 15000);
    }
    // Opens or switches to a library and returns once its item tree is complete. The completion
    // count is read before the request, so a completion that comes early is still noticed: with 1
    // beforehand, the wait ends at 2.
    void OpenLibrary(int id) {
        const int done = f->LibrarySession().m_nItemTreeCompletions;
        // An id of -1 means that no library is open yet.
        if (f->LibrarySession().m_nLibraryId == -1) {
            f->LibrarySession().OpenLibrary(id);
        } else {
            // The combo is reduced to a single entry with the id in brackets, such as "库 [61]",
            // and that entry is selected before the switch is asked for.
            f->m_pLibraryViews->ClearLibraryCombo();
            f->m_pLibraryViews->AddLibraryComboEntry(L"库 [" + std::to_wstring(id) + L"]");
            f->m_pLibraryViews->SelectLibraryComboEntry(0);
            f->LibrarySession().SwitchLibrary();
        }
        ASSERT_TRUE(vk_test::PumpUntil([&] { return f->LibrarySession().m_nItemTreeCompletions > done; }));
        ASSERT_EQ(f->LibrarySession().m_nLibraryId, id);
        // Taking the received packets empties the record, so the traffic of opening is not
        // mistaken for a later search. The boxes are cleared for the same reason: tests count them
        // from zero.
        server.Received("library");
        m_boxes.Clear();
    }
    // Runs the dialog modally from the main menu; the steps run inside its loop, and a dialog
    // they leave open is cancelled.
    bool RunDialog(const std::function<void(Dlg&)>& steps) {
        // Stays false when the command opens no dialog, which lets a test prove that nothing came
        // up.
        bool ran = false;
        // The hook replaces the frame's way of running the dialog. It refers to locals of this
        // call, so it is valid only until RunDialog returns; each call installs a new one before
        // it sends the command.
        f->m_runSearchDialog = [&](Dlg& d) {
            // ShowModal blocks, so the steps are queued beforehand and run from the dialog's own
            // event loop.
            d.CallAfter([&] {
                ran = true;
                steps(d);
                // A successful search has already ended the dialog, and ending it twice is an
                // error in the toolkit. If an assertion inside the steps fails, control still
                // comes here, so the modal loop cannot hang the test.
                if (d.IsModal())
                    d.EndModal(wxID_CANCEL);
            });
            // Away from the pointer: the display's focus follows it, and other tests' windows
            // share the display.
            d.Move(0, 0);
            return d.ShowModal();
        };
        wxCommandEvent command(wxEVT_MENU, vk::ID_LIBRARY_SEARCH);
        f->ProcessWindowEvent(command);
        vk_test::PumpPending();
        return ran;
    }
    // The 0x1009 the server received; none when nothing came.
    std::optional<Packet> SentSearch() {
        // Waits for any library packet, then takes the whole batch and picks the first 0x1009 out
        // of it. The rest of the batch is dropped, so the next call sees only newer traffic.
        if (!server.WaitReceived("library", 1, 3000))
            return std::nullopt;
        for (const Packet& p : server.Received("library"))
            if (p.code == 0x1009)
                return p;
        return std::nullopt;
    }
    std::vector<std::wstring> Lines(int list) {
        CExcelListCtrl& l = View().List(list);
        std::vector<std::wstring> out;
        for (long i = 0; i < l.GetItemCount(); ++i) out.push_back(l.LineText(i));
        return out;
    }
    // A search is complete when its last line is the count, for example "共有2条记录被发现.". An empty
    // list counts as unfinished, which also keeps back() from being called on nothing.
    bool WaitClosingLine(int list) {
        return vk_test::PumpUntil([&] {
            const auto lines = Lines(list);
            return !lines.empty() && lines.back().starts_with(L"共有");
        });
    }
    CSearchItemView& View() { return *f->m_wndSearchItemView; }
    // Reads in binary mode so that the carriage returns stay visible to the comparison. A file
    // that does not exist gives an empty string.
    std::string OptionsFile() {
        std::ifstream in(m_programDir + "/ResourceConfig_Net/SearchConfig.ini", std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // Fills the dialog for one search and presses "查询全部(F)".
    static void Fill(Dlg& d, const SearchOptions& o, const wxString& text, const std::wstring& from = L"",
                     const std::wstring& to = L"") {
        // The boxes are set through events, as a user would, so the dialog's date controls and
        // options follow. The scope is then set to the whole open library; a test wanting another
        // scope must change it afterwards or not use Fill.
        SetCheck(&d, Dlg::ID_BY_NAME, o.byName);
        SetCheck(&d, Dlg::ID_BY_INTRODUCTION, o.byIntroduction);
        SetCheck(&d, Dlg::ID_BY_TIME, o.byTime);
        ChooseRadio(&d, o.showResult1 ? Dlg::ID_RESULT1 : Dlg::ID_RESULT2);
        wxDynamicCast(d.FindWindow(Dlg::ID_SEARCH_TEXT), wxComboBox)->SetValue(text);
        d.ItemTree()->OnCurrentLibrary();
        // Both calendars are driven every time, even for a search without dates. An empty or
        // unreadable day cancels the calendar, which empties the field, so dates remembered from
        // an earlier run cannot leak into this one.
        for (auto [button, day] : {std::pair{Dlg::ID_FROM_PICK, from}, std::pair{Dlg::ID_TO_PICK, to}}) {
            d.CreateDatePopup(button);
            ASSERT_NE(d.DatePopup(), nullptr);
            wxDateTime when;
            if (day.empty() || !when.ParseISODate(wxString(day)))
                d.DatePopup()->Cancel();
            else
                d.DatePopup()->Pick(when);
        }
        Click(&d, wxID_OK);
    }

    CKbServerProcess server;
    // Borrowed from the application, which closes the frame in TearDown; valid once Start has
    // succeeded.
    CMainFrame* f = nullptr;
};

}  // namespace

// Goes through all seven non-empty combinations of the three boxes and compares the request, the
// list and the status bar. The start page is awaited first because its late "完成" would overwrite
// the status text read below.
TEST_F(Search, EachKindGoesIntoTheStatusLineAndTheRequest) {
    WaitForTheStartPage();
    // The options are listed as name, introduction, time, first window, second window. Name and
    // introduction widen each other, while time narrows: with all three set, 7101 matches by name
    // but drops out because it dates from March. The end day is included, as 7103 of 2026-09-20
    // shows, and 7104 of the next day is left out. Document 7201 matches by name but lies in
    // library 61, so it is absent throughout.
    struct Case {
        SearchOptions options;
        const wchar_t* text;
        const wchar_t *from, *to;
        std::vector<std::wstring> results;
    } cases[] = {
        {{1, 0, 0, 1, 0}, L"协议", L"", L"", {L"[7101\t] 协议说明", L"[7102\t] 协议附录"}},
        {{0, 1, 0, 1, 0}, L"协议", L"", L"", {L"[7103\t] 会议纪要"}},
        {{1, 1, 0, 1, 0},
         L"协议",
         L"",
         L"",
         {L"[7101\t] 协议说明", L"[7102\t] 协议附录", L"[7103\t] 会议纪要"}},
        {{0, 0, 1, 1, 0}, L"", L"2026-05-01", L"2026-09-20", {L"[7102\t] 协议附录", L"[7103\t] 会议纪要"}},
        {{1, 0, 1, 1, 0}, L"协议", L"2026-05-01", L"2026-12-31", {L"[7102\t] 协议附录"}},
        {{0, 1, 1, 1, 0}, L"协议", L"2026-05-01", L"2026-12-31", {L"[7103\t] 会议纪要"}},
        {{1, 1, 1, 1, 0},
         L"协议",
         L"2026-05-01",
         L"2026-12-31",
         {L"[7102\t] 协议附录", L"[7103\t] 会议纪要"}},
    };
    for (const Case& c : cases) {
        // The kind is a bit sum of name 1, introduction 2 and time 4, so name with time gives 5.
        const int kind = c.options.byName + 2 * c.options.byIntroduction + 4 * c.options.byTime;
        ASSERT_TRUE(RunDialog([&](Dlg& d) { Fill(d, c.options, c.text, c.from, c.to); }));
        EXPECT_EQ(m_boxes.Count(), 0u) << kind;
        const std::optional<Packet> sent = SentSearch();
        ASSERT_TRUE(sent) << kind;
        // The offsets checked below follow from fixed-width fields: the item code at 111 takes six
        // digits and a zero, the kind at 118 takes four bytes, and each date from 122 takes ten
        // characters and a zero, so the second starts at 133. The last byte, 148, is the result
        // window.
        ASSERT_EQ(sent->bytes.size(), 149u);
        EXPECT_EQ(ReadLe32(sent->bytes.data() + 118), static_cast<std::uint32_t>(kind));
        // The code "000000" stands for the whole library, which is the scope Fill chooses.
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(sent->bytes.data() + 111)), "000000");
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(sent->bytes.data() + 122)),
                  kind & 4 ? WideToUtf8(c.from) : "");
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(sent->bytes.data() + 133)),
                  kind & 4 ? WideToUtf8(c.to) : "");
        EXPECT_EQ(sent->bytes[148], 1);
        ASSERT_TRUE(WaitClosingLine(1)) << kind;
        const std::wstring status = f->m_pStatusPanes->GetPaneText(vk::ID_INDICATOR_MESSAGE).ToStdWstring();
        // The expected list is the status line, the results in order, then the count. Kind 1 gives
        // four lines, ending in "共有2条记录被发现.". Comparing the complete list also proves that the
        // lines of the previous case are gone.
        std::vector<std::wstring> want{libraryservice::SearchStatusLine(kind, c.text)};
        want.insert(want.end(), c.results.begin(), c.results.end());
        want.push_back(L"共有" + std::to_wstring(c.results.size()) + L"条记录被发现.");
        EXPECT_EQ(Lines(1), want) << kind;
        EXPECT_EQ(status, want.back());
    }
    EXPECT_TRUE(f->m_pDockingPanes->IsShown(vk::ID_PANE_SEARCH_RESULTS));
}

// Collects three refusals in one dialog run, then leaves it open so that RunDialog cancels it. The
// later runs depend on the options and dates left by the first one.
TEST_F(Search, RefusalsKeepTheDialogOpenAndACancelStillSavesTheOptions) {
    ASSERT_TRUE(RunDialog([&](Dlg& d) {
        Fill(d, {1, 0, 1, 1, 0}, L"协议", L"2026-05-01", L"");  // one empty date
        ASSERT_EQ(m_boxes.Count(), 1u);
        EXPECT_EQ(m_boxes.Shown()[0].text, wxS("请选择资料创建时间范围!"));
        EXPECT_EQ(m_boxes.Shown()[0].caption, wxS("提示"));
        EXPECT_TRUE(d.IsModal());
        // The text is 51 characters, over 100 bytes whether each takes two bytes (102) or three
        // (153). This Fill also cancels both calendars, which is why a date has to be picked again
        // below.
        Fill(d, {1, 0, 0, 1, 0}, wxString(std::wstring(51, L'协')));
        EXPECT_EQ(m_boxes.Shown().back().text, wxS("查询内容太长，最多100个字节!"));
        // The dates are remembered even by a refused search.
        d.CreateDatePopup(Dlg::ID_FROM_PICK);
        d.DatePopup()->Pick(wxDateTime(1, wxDateTime::May, 2026));
        // The overlong text is still in its field, so getting the scope message here also shows
        // that the scope is checked before the length.
        d.SetScopeText(L"");
        Click(&d, wxID_OK);
        EXPECT_EQ(m_boxes.Shown().back().text, wxS("请选择查询范围!"));
        EXPECT_TRUE(d.IsModal());
        // Changed boxes, then a cancel.
        SetCheck(&d, Dlg::ID_BY_INTRODUCTION, true);
        ChooseRadio(&d, Dlg::ID_RESULT2);
    }));
    // Waits a short while for a packet that must not come: neither the refusals nor the cancel may
    // reach the server.
    EXPECT_FALSE(server.WaitReceived("library", 1, 300));
    // The values are those of the boxes at the moment of the cancel, not of the last attempted
    // search: introduction and the second window were changed after it. Each value ends in a bar
    // and each line in CR LF.
    EXPECT_EQ(
        OptionsFile(),
        "[SEARCHSETTING]\r\nSearchFromNameFlag=1|\r\nSearchFromContentFlag=1|\r\nSearchFromTimeFlag=0|\r\n"
        "ShowResult1=0|\r\nShowResult2=1|\r\n");
    // The next run shows them, with the remembered dates; the date controls follow the time box.
    ASSERT_TRUE(RunDialog([&](Dlg& d) {
        EXPECT_EQ(d.Options(), (SearchOptions{1, 1, 0, 0, 1}));
        EXPECT_TRUE(wxDynamicCast(d.FindWindow(Dlg::ID_RESULT2), wxRadioButton)->GetValue());
        EXPECT_EQ(Value(&d, Dlg::ID_FROM_DATE), wxS("2026-05-01"));
        // The time box was saved as off, so the pick button starts disabled although its date is
        // filled in.
        EXPECT_FALSE(d.FindWindow(Dlg::ID_FROM_PICK)->IsEnabled());
        SetCheck(&d, Dlg::ID_BY_TIME, true);
        EXPECT_TRUE(d.FindWindow(Dlg::ID_FROM_PICK)->IsEnabled());
        // A calendar closed without a pick empties its date.
        d.CreateDatePopup(Dlg::ID_FROM_PICK);
        d.DatePopup()->Cancel();
        EXPECT_EQ(Value(&d, Dlg::ID_FROM_DATE), wxS(""));
    }));
    // A folder that cannot be made is reported, and the dialog still goes.
    std::filesystem::remove_all(m_programDir + "/ResourceConfig_Net");
    // A plain file in the folder's place makes creating the folder fail.
    ASSERT_TRUE(vk_test::WriteFile(m_programDir + "/ResourceConfig_Net", "not a folder"));
    // The three refusals are still recorded and would spoil the count of one expected below.
    m_boxes.Clear();
    ASSERT_TRUE(RunDialog([](Dlg&) {}));
    ASSERT_EQ(m_boxes.Count(), 1u);
    EXPECT_EQ(m_boxes.Shown()[0].text,
              wxString::FromUTF8("创建" + m_programDir +
                                 "/ResourceConfig_Net文件夹出错,请手动创建该文件夹，并设置为可写状态!"));
    EXPECT_EQ(m_boxes.Shown()[0].caption, wxS("错误"));
    // The frame must not keep a pointer to a dialog that has ended.
    EXPECT_EQ(f->m_pSearchSourceDlg, nullptr);
    // No library: the command is off and opens nothing.
    f->LibrarySession().m_nLibraryId = -1;
    // The enabled state is asked for as the menu would ask. RunDialog then sends the command
    // regardless of that state, so its false result shows that the command handler refuses by
    // itself.
    wxUpdateUIEvent update(vk::ID_LIBRARY_SEARCH);
    f->ProcessWindowEvent(update);
    EXPECT_FALSE(update.GetEnabled());
    EXPECT_FALSE(RunDialog([](Dlg&) {}));
}

// Runs the same search twice to show that a window's lines are replaced rather than added to, then
// uses the second window and checks that the first is untouched.
TEST_F(Search, TheSecondWindowLeavesTheFirstAndTheHistoryKeepsATextOnce) {
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(RunDialog([&](Dlg& d) { Fill(d, {1, 0, 0, 1, 0}, L"协议"); }));
        ASSERT_TRUE(SentSearch());
        ASSERT_TRUE(WaitClosingLine(1));
    }
    const std::vector<std::wstring> first = Lines(1);
    // Status line, 7101, 7102 and the count make four; appended results would have made eight.
    ASSERT_EQ(first.size(), 4u);
    // The repeated text is found at the selected position, and the count of one shows that it was
    // not entered a second time.
    EXPECT_EQ(f->m_pSearchCombo->FindString(wxS("协议"), true), f->m_pSearchCombo->GetSelection());
    EXPECT_EQ(f->m_pSearchCombo->GetCount(), 1u);

    ASSERT_TRUE(RunDialog([&](Dlg& d) {
        // The dialog starts with the history and the last text.
        EXPECT_EQ(Value(&d, Dlg::ID_SEARCH_TEXT), wxS("协议"));
        Fill(d, {1, 0, 0, 0, 1}, L"图纸");
    }));
    const std::optional<Packet> sent = SentSearch();
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->bytes[148], 2);
    ASSERT_TRUE(WaitClosingLine(2));
    EXPECT_EQ(Lines(2), (std::vector<std::wstring>{L"根据资料名称对网络知识库 '图纸'进行搜索...",
                                                   L"[7104\t] 图纸目录", L"共有1条记录被发现."}));
    EXPECT_EQ(Lines(1), first);
    // Tab positions start at zero, so 1 is the second list.
    EXPECT_EQ(View().Tabs().GetSelection(), 1);
    // The list remembers which library its results came from; opening a result later depends on
    // this.
    EXPECT_EQ(View().List(2).m_strLibraryId, L"60");
    EXPECT_EQ(f->m_pSearchCombo->GetCount(), 2u);

    // Nothing found: the status line and a count of 0.
    ASSERT_TRUE(RunDialog([&](Dlg& d) { Fill(d, {1, 0, 0, 0, 1}, L"没有的"); }));
    ASSERT_TRUE(SentSearch());
    ASSERT_TRUE(WaitClosingLine(2));
    EXPECT_EQ(Lines(2).size(), 2u);
    EXPECT_EQ(Lines(2).back(), L"共有0条记录被发现.");
}

// Puts results of different libraries into the two lists, so that list 2 belongs to a library no
// longer open while list 1 belongs to the current one.
TEST_F(Search, AResultOpensThroughTheAccessRequestOnlyInItsOwnLibrary) {
    // Results of library 61 in list 2, then library 60 is opened again.
    OpenLibrary(61);
    ASSERT_TRUE(RunDialog([&](Dlg& d) { Fill(d, {1, 0, 0, 0, 1}, L"协议"); }));
    ASSERT_TRUE(SentSearch());
    ASSERT_TRUE(WaitClosingLine(2));
    // Row 0 is the status line, so the first document is on row 1.
    ASSERT_EQ(Lines(2)[1], L"[7201\t] 协议别册");
    OpenLibrary(60);
    ASSERT_TRUE(RunDialog([&](Dlg& d) { Fill(d, {1, 0, 0, 1, 0}, L"协议"); }));
    ASSERT_TRUE(SentSearch());
    ASSERT_TRUE(WaitClosingLine(1));

    int menus = 0;
    // Stands in for the real popup, which would block waiting for the user. Returning wxID_NONE
    // chooses no command.
    f->m_trackPopupMenu = [&](wxMenu&, const wxPoint&) {
        ++menus;
        return wxID_NONE;
    };
    CExcelListCtrl& other = View().List(2);
    other.SetItemState(1, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
    // Opening and asking for the menu are each refused with a box of their own, hence two boxes
    // and no menu. The count starts from zero because OpenLibrary cleared the earlier ones.
    View().OpenSelected(other);
    View().ShowContextMenu(other, wxPoint(5, 5));
    ASSERT_EQ(m_boxes.Count(), 2u);
    for (const auto& box : m_boxes.Shown()) {
        EXPECT_EQ(box.text, wxS("该资料不在当前知识库内，打开失败!"));
        EXPECT_EQ(box.caption, wxS("错误"));
    }
    EXPECT_EQ(menus, 0);

    // The status and the closing line name no document.
    CExcelListCtrl& own = View().List(1);
    for (long row : {0L, static_cast<long>(own.GetItemCount() - 1)}) {
        own.SetItemState(row, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
        View().OpenSelected(own);
    }
    // Choosing a line without a document is silent: no packet goes out, and the count stays at the
    // two boxes from before.
    EXPECT_FALSE(server.WaitReceived("library", 1, 300));
    EXPECT_EQ(m_boxes.Count(), 2u);

    // A result of the open library: its information, then the access request in mode 0.
    own.SetItemState(1, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
    // Sends the list's own activation event, so the route from the control to the view is tested
    // too, unlike the direct calls above.
    wxListEvent activate(wxEVT_LIST_ITEM_ACTIVATED, own.GetId());
    activate.SetEventObject(&own);
    activate.m_itemIndex = 1;
    own.GetEventHandler()->ProcessEvent(activate);
    EXPECT_EQ(f->m_nFocusPaneAfterOpen, 3);
    ASSERT_TRUE(server.WaitReceived("library", 1, 5000));
    std::vector<Packet> sent = server.Received("library");
    // Exactly one packet may go out at first. The document id is at offset 10 in little-endian
    // order and the mode byte follows at 14.
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].code, 0x1109);
    EXPECT_EQ(ReadLe32(sent[0].bytes.data() + 10), 7101u);
    EXPECT_EQ(sent[0].bytes[14], 0);
    // The information reply asks for access; nothing is fetched before its answer.
    ASSERT_TRUE(
        vk_test::PumpUntil([&] { return f->LibrarySession().m_requestedDocument.documentId == L"7101"; }));
    // (The properties pane shows the document and may ask for more of it beside.)
    ASSERT_TRUE(server.WaitReceived("library", 1, 5000));
    // This batch holds only what came after the 0x1109 taken above. The access request 0x2204 is
    // searched for by code since other packets may lie beside it, and a zero count of 0x1109 shows
    // the information was not asked for again.
    sent = server.Received("library");
    const auto access =
        std::find_if(sent.begin(), sent.end(), [](const Packet& p) { return p.code == 0x2204; });
    ASSERT_NE(access, sent.end());
    EXPECT_EQ(std::count_if(sent.begin(), sent.end(), [](const Packet& p) { return p.code == 0x1109; }), 0);
    EXPECT_EQ(ReadLe32(access->bytes.data() + 10), 7101u);
    EXPECT_EQ(access->bytes[14], 0);
    EXPECT_EQ(f->LibrarySession().m_requestedDocument.documentId, L"7101");
}

TEST_F(Search, TheContextMenuAttachesDocksAndListsAResult) {
    ASSERT_TRUE(RunDialog([&](Dlg& d) { Fill(d, {1, 0, 0, 1, 0}, L"协议"); }));
    ASSERT_TRUE(SentSearch());
    ASSERT_TRUE(WaitClosingLine(1));
    CExcelListCtrl& list = View().List(1);
    int choice = 0;
    // The stub answers with whatever choice holds at that moment, so one hook serves all three
    // commands. It also checks the menu's four entries each time it opens.
    f->m_trackPopupMenu = [&](wxMenu& menu, const wxPoint&) {
        EXPECT_EQ(menu.GetMenuItemCount(), 4u);
        EXPECT_EQ(menu.FindItem(vk::IDM_SEARCH_TO_DOCK_STATION)->GetItemLabelText(), wxS("加入停靠站"));
        return choice;
    };
    list.SetItemState(2, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);  // 7102
    CUserMessageFrame* send = f->SendWindow();
    ASSERT_NE(send, nullptr);
    // The station may already hold rows, so the test compares with the count from before and
    // expects the new entry at that index.
    const std::size_t dockRows = f->m_wndBearchStation->List().GetItemCount();
    for (int command :
         {vk::IDM_SEARCH_TO_MESSAGE, vk::IDM_SEARCH_TO_DOCK_STATION, vk::IDM_SEARCH_TO_DOCUMENTS}) {
        choice = command;
        View().ShowContextMenu(list, wxPoint(5, 5));
    }
    // The document row is waited for, as it need not be there when the menu command returns; the
    // attachment and the dock entry are read only after that.
    ASSERT_TRUE(vk_test::PumpUntil([&] { return f->m_pDocuments->List().Model().Count() == 1; }));
    ASSERT_EQ(send->Attachments().Records().size(), 1u);
    EXPECT_EQ(send->Attachments().Records()[0].documentId, L"7102");
    EXPECT_EQ(send->Attachments().Records()[0].libraryId, L"60");
    ASSERT_EQ(static_cast<std::size_t>(f->m_wndBearchStation->List().GetItemCount()), dockRows + 1);
    EXPECT_EQ(f->m_wndBearchStation->List().GetItemText(dockRows, CBeachStationList::kColName),
              wxS("协议附录"));
    EXPECT_EQ(f->m_pDocuments->List().Model().Read(0).documentId, L"7102");
    EXPECT_EQ(m_boxes.Count(), 0u);
}

// Follows the scope from a press in the tree to the item code in the request. Everything up to the
// OK click runs within one dialog, so later steps rely on the tree state left by earlier ones.
TEST_F(Search, TheItemTreeGivesTheScope) {
    wxString clickedScope;
    ASSERT_TRUE(RunDialog([&](Dlg& d) {
        CItemTreeDlg* tree = d.ItemTree();
        ASSERT_NE(tree, nullptr);
        EXPECT_FALSE(d.IsItemTreeShown());
        Click(&d, Dlg::ID_TREE_TOGGLE);
        EXPECT_TRUE(d.IsItemTreeShown());
        EXPECT_EQ(Value(&d, Dlg::ID_TREE_TOGGLE), wxS("<<"));
        EXPECT_EQ(tree->GetPosition().x, 355 + 0);
        // The items in tree order, the first level bold.
        COfficeSearchTreeCtrl& t = tree->Tree();
        // Walks only the visible nodes. 甲 and 乙 are missing from the expected labels because their
        // parent 清单 is still collapsed, whereas the first level is already open.
        std::vector<wxString> labels;
        for (wxTreeItemId n = t.GetFirstVisibleItem(); n.IsOk(); n = t.GetNextVisible(n))
            labels.push_back(t.GetItemText(n));
        EXPECT_EQ(labels,
                  (std::vector<wxString>{wxS("文档(010000)"), wxS("清单(010100)"), wxS("图纸(020000)")}));
        EXPECT_TRUE(t.IsBold(t.GetFirstVisibleItem()));
        wxTreeItemIdValue cookie;
        const wxTreeItemId list = t.GetFirstChild(t.GetFirstVisibleItem(), cookie);
        // The node must be expanded first: a child of a collapsed node has no rectangle on screen,
        // and the press below needs one.
        t.Expand(list);
        const wxTreeItemId second = t.GetFirstChild(list, cookie);
        ASSERT_TRUE(second.IsOk());
        EXPECT_EQ(t.GetItemText(second), wxS("甲(010101)"));
        // A press on a node gives its label; one below the nodes gives nothing.
        const auto press = [&t](const wxTreeItemId& node) {
            // Turns a node into a point inside its text, two pixels from the left and halfway
            // down, so the press goes through the tree's hit testing. A node that is not laid out
            // fails here.
            wxRect r;
            ASSERT_TRUE(t.GetBoundingRect(node, r, true));
            t.PressAt(r.GetPosition() + wxPoint(2, r.height / 2));
        };
        press(second);
        EXPECT_EQ(Value(&d, Dlg::ID_SCOPE), wxS("甲(010101)"));
        // Three pixels above the bottom edge lies below the last node. The pressed label becomes
        // empty, yet the scope chosen before is kept.
        t.PressAt(wxPoint(5, t.GetClientSize().y - 3));
        EXPECT_EQ(t.PressedLabel(), L"");
        EXPECT_EQ(Value(&d, Dlg::ID_SCOPE), wxS("甲(010101)"));
        // An item added to the library after the fill is not shown until the next fill.
        f->LibrarySession().m_libraryItems.Append({L"030000", L"新项", 9, 0, L"", 15});
        const size_t count = t.GetCount();
        tree->FillItemTree();
        EXPECT_EQ(t.GetCount(), count + 1);
        // A click on a check box closes the tree.
        SetCheck(&d, Dlg::ID_BY_NAME, true);
        EXPECT_FALSE(d.IsItemTreeShown());
        EXPECT_EQ(Value(&d, Dlg::ID_TREE_TOGGLE), wxS(">>"));
        // The button gives the whole library, or nothing without one.
        Click(tree, CItemTreeDlg::ID_CURRENT_LIBRARY);
        EXPECT_EQ(Value(&d, Dlg::ID_SCOPE), wxS("当前网络知识库(000000)"));
        // The session is made to look closed for one call only. The id is put back before the
        // search, which needs an open library, and the scope seen meanwhile is kept for a check
        // after the dialog.
        f->LibrarySession().m_nLibraryId = -1;
        tree->OnCurrentLibrary();
        clickedScope = Value(&d, Dlg::ID_SCOPE);
        f->LibrarySession().m_nLibraryId = 60;
        press(t.GetLastChild(t.GetRootItem()));  // the item added last
        wxDynamicCast(d.FindWindow(Dlg::ID_SEARCH_TEXT), wxComboBox)->SetValue(wxS("协议"));
        Click(&d, wxID_OK);
    }));
    EXPECT_EQ(clickedScope, wxS(""));
    const std::optional<Packet> sent = SentSearch();
    ASSERT_TRUE(sent);
    // The scope label ends in the code in parentheses, and that code is what goes out: pressing
    // 新项(030000) sends "030000" instead of the whole-library "000000".
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(sent->bytes.data() + 111)), "030000");
    EXPECT_EQ(f->m_pSearchSourceDlg, nullptr);
}
