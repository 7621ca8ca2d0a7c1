/*
 * Starts the client inside the test process and checks the main frame's timers, exit, commands,
 * document table and engine replies, along with the window messages and message boxes beneath
 * them. Client tests write their settings first, call Start(), and only then reach the window
 * through Frame(). Commands and keys are handed straight to the event handlers, while posted
 * messages and delayed window destruction need PumpPending or PumpUntil before their effect can be
 * checked. Message boxes are answered by a script or responder and looked at afterwards, so no
 * test waits for a user.
 */
#include <wx/datetime.h>
#include <wx/dcclient.h>
#include <wx/filename.h>

#include <atomic>
#include <set>
#include <thread>

#include "app/AboutDlg.h"
#include "platform/core/Registry.h"
#include "tests/gui/support/ClientFixture.h"
#include "tests/integration/support/StuckListener.h"
#include "transfer/engine/AsyncRequestData.h"
#include "transfer/engine/DirectoryListing.h"
#include "transfer/ui/QueueView.h"
#include "views/HtmlViewsView.h"
#include "views/KelmarView.h"

namespace {
using MainFrame = ClientFixture;

// A set of three ids that still has three members shows they are distinct, so no timer replaces
// another. The frame is read again after CloseMainFrame, which stops the timers and hides the
// window but leaves the object alive.
TEST_F(MainFrame, RunsThreeTimersWithTheirOwnIdsAndStopsThemAtExit) {
    ASSERT_TRUE(Start());
    CMainFrame* f = Frame();
    const CWindowTimers& t = f->Timers();
    std::set<UINT> ids = {f->CommandQueueTimerId(), f->UserKeepAliveTimerId(), f->LibraryKeepAliveTimerId()};
    EXPECT_EQ(ids.size(), 3u);
    EXPECT_EQ(ids.count(0), 0u);
    EXPECT_EQ(t.Interval(f->CommandQueueTimerId()), 1000u);
    EXPECT_EQ(t.Interval(f->UserKeepAliveTimerId()), 60000u);
    EXPECT_EQ(t.Interval(f->LibraryKeepAliveTimerId()), 60000u);
    EXPECT_EQ(t.RunningIds().size(), 3u);
    f->CloseMainFrame();
    EXPECT_TRUE(t.RunningIds().empty());
    EXPECT_FALSE(f->IsShown());
}

// An id of -1 stands for nobody logged in or no library open. queueShutdowns is also the value
// expected in m_bClosing, as the flag is raised together with the queue's shutdown.
struct ExitCase {
    const char* name;
    int userId;
    int libraryId;
    bool writesLastUser;
    int queueShutdowns;
};

class MainFrameExit : public ClientFixture, public ::testing::WithParamInterface<ExitCase> {};

// The exit does its work in graded steps: the font size is saved in every case, the last user only
// when one is logged in, and the transfer queue is shut down only when a library is open as well.
TEST_P(MainFrameExit, SavesTheUserAndStopsTheEnginesOnlyWhenThereIsOne) {
    ASSERT_TRUE(Start());
    CMainFrame* f = Frame();
    // Changed in the frame only, not in the settings, so finding 5 under DefFontSize at the end
    // shows that the exit wrote it.
    f->m_nFontSize = 5;
    f->UserSession().m_nUserId = GetParam().userId;
    f->LibrarySession().m_nLibraryId = GetParam().libraryId;
    CQueueCtrl* queue = f->m_wndQueueView->GetQueueCtrl();
    f->CloseMainFrame();
    f->CloseMainFrame();  // a second close stops nothing twice
    EXPECT_EQ(queue->ShutdownCount(), GetParam().queueShutdowns);
    EXPECT_EQ(f->m_bClosing, GetParam().queueShutdowns);
    EXPECT_EQ(f->m_pUserMessageFrame, nullptr);
    if (GetParam().writesLastUser)
        EXPECT_EQ(SettingNumber(L"LastUserID"), std::optional<std::uint32_t>(GetParam().userId));
    else
        EXPECT_FALSE(SettingNumber(L"LastUserID").has_value());
    EXPECT_EQ(SettingNumber(L"DefFontSize"), std::optional<std::uint32_t>(5));
}

// The case names become part of the test names, so they must be unique and made of letters, digits
// and underscores only.
INSTANTIATE_TEST_SUITE_P(Cases, MainFrameExit,
                         ::testing::Values(ExitCase{"NobodyLoggedIn", -1, -1, false, 0},
                                           ExitCase{"LoggedInNoLibrary", 7, -1, true, 0},
                                           ExitCase{"LoggedInWithLibrary", 7, 2, true, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(MainFrame, ClosingTheWindowRunsTheExitAndDestroysIt) {
    ASSERT_TRUE(Start());
    // The weak reference turns null when the window is destroyed. A plain pointer could not show
    // that, and destruction comes only once events are pumped after Close().
    wxWeakRef<wxWindow> frame(Frame());
    Frame()->Close();
    EXPECT_TRUE(vk_test::PumpUntil([&] { return !frame; }));
    EXPECT_TRUE(SettingNumber(L"DefFontSize").has_value());
}

// Each case is a full start and exit, because the frame takes these settings over while starting.
// A missing slash is added, an existing one is not doubled, and an empty setting falls back to the
// home folder.
TEST_F(MainFrame, ReadsTheLocalMappingFolderWithATrailingSlash) {
    const std::pair<std::wstring, wxString> cases[] = {
        {L"/data/cache", "/data/cache/"},
        {L"/data/cache/", "/data/cache/"},
        {L"", wxFileName::GetHomeDir() + "/"},
    };
    for (const auto& [stored, expected] : cases) {
        CProfile::Instance().WriteString(L"Settings", L"ServerToLocPath", stored);
        CProfile::Instance().WriteString(L"Settings", L"ServerIpAddr", L"10.0.0.5");
        CProfile::Instance().WriteString(L"Settings", L"ServerPort", L"8810");
        ASSERT_TRUE(Start());
        EXPECT_EQ(Frame()->m_strLocalMapPath, expected) << stored;
        EXPECT_EQ(Frame()->UserSession().m_strUserServerAddr, L"10.0.0.5");
        EXPECT_EQ(Frame()->UserSession().m_nUserServerPort, 8810);
        EXPECT_EQ(Frame()->m_strProgramFolder, wxString::FromUTF8(m_programDir + "/"));
        // Ends this client so that the next case starts a new one with its own settings.
        CloseClient();
    }
}

// One press as the toolkit delivers it to the focused window: key down, char, key up. (Real key
// input would race with the other GUI tests for the shared display's focus.)
void PressKey(wxWindow* w, int keyCode) {
    // The char event follows even if the key-down handler consumed the press, so a flag flipped in
    // two of the three handlers would end up unchanged and fail the test.
    for (wxEventType type : {wxEVT_KEY_DOWN, wxEVT_CHAR, wxEVT_KEY_UP}) {
        wxKeyEvent ev(type);
        ev.m_keyCode = keyCode;
        ev.SetEventObject(w);
        w->GetEventHandler()->ProcessEvent(ev);
    }
}

TEST_F(MainFrame, InsertFlipsTheOverwriteFlagOncePerPress) {
    std::string file = m_dir.File("note.txt");
    ASSERT_TRUE(vk_test::WriteFile(file, "abc"));
    ASSERT_TRUE(Start({wxString::FromUTF8(file)}));
    auto* view = dynamic_cast<CKelmarView*>(App()->m_pTextTemplate->Documents().at(0)->Views().at(0));
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(App()->m_bOverwrite, 0);
    // Whichever window has the focus: the editor, the workspace, the frame itself.
    wxWindow* targets[] = {view, Frame()->m_pWorkspace, Frame(), view};
    // Follows the flag through the four presses as 1, 0, 1, 0. A press that is missed or counted
    // twice breaks the sequence at once, and the target it went to shows where.
    int expected = 0;
    for (wxWindow* w : targets) {
        PressKey(w, WXK_INSERT);
        expected ^= 1;
        EXPECT_EQ(App()->m_bOverwrite, expected);
    }
    PressKey(view, 'a');
    EXPECT_EQ(App()->m_bOverwrite, expected);  // other keys leave it
    PressKey(view, WXK_INSERT);
    // The fifth Insert brings the flag from 0 to 1; after the update the editor's own overtype
    // mode must agree with it.
    App()->UpdateTextViews(nullptr);
    EXPECT_TRUE(view->GetOvertype());
}

// The workspace holds two text pages and one web page, so the command has to work through both
// document templates and leave neither with a document.
TEST_F(MainFrame, CloseAllPagesEmptiesTheOpenDocumentTable) {
    std::string a = m_dir.File("a.txt"), b = m_dir.File("b.txt");
    ASSERT_TRUE(vk_test::WriteFile(a, "a"));
    ASSERT_TRUE(vk_test::WriteFile(b, "b"));
    ASSERT_TRUE(Start({wxString::FromUTF8(a), wxString::FromUTF8(b)}));
    CMainFrame* f = Frame();
    ASSERT_NE(f->NavigateTo("about:blank"), nullptr);
    auto docs = App()->m_pTextTemplate->Documents();
    ASSERT_EQ(docs.size(), 2u);
    // Records are added by hand, each tied to the frame of a page that is really open, since files
    // named at the start come from no library.
    for (int i = 0; i < 2; ++i)
        f->Session().Documents().OpenDocumentTable().push_back({L"doc", std::to_wstring(100 + i), L"/kb",
                                                                L"0", L"1", L"/tmp",
                                                                docs[i]->Views()[0]->GetParentFrame()});
    // This record has no frame, so no closing tab can take it along; the command must empty the
    // table of it all the same.
    f->Session().Documents().OpenDocumentTable().push_back(
        {L"orphan", L"300", L"/kb", L"0", L"1", L"/tmp", nullptr});
    ASSERT_EQ(f->m_pWorkspace->GetPageCount(), 3u);

    wxCommandEvent cmd(wxEVT_MENU, ID_WINDOW_CLOSE_ALL_PAGES);
    f->ProcessWindowEvent(cmd);  // reaches the application's handler
    vk_test::PumpPending();
    EXPECT_TRUE(f->Session().Documents().OpenDocuments().empty());
    EXPECT_TRUE(f->m_webViews.empty());
    EXPECT_EQ(f->m_pWorkspace->GetPageCount(), 0u);
    EXPECT_EQ(App()->m_pTextTemplate->DocumentCount(), 0u);
    EXPECT_EQ(App()->m_pWebTemplate->DocumentCount(), 0u);
}

// The counterpart to closing all pages: one closed tab may remove only the record that points to
// its own frame.
TEST_F(MainFrame, ClosingATabDropsItsOpenDocumentRecord) {
    std::string a = m_dir.File("a.txt");
    ASSERT_TRUE(vk_test::WriteFile(a, "a"));
    ASSERT_TRUE(Start({wxString::FromUTF8(a)}));
    CMainFrame* f = Frame();
    CChildFrameBase* page = App()->m_pTextTemplate->Documents().at(0)->Views()[0]->GetParentFrame();
    f->Session().Documents().OpenDocumentTable().push_back(
        {L"doc", L"100", L"/kb", L"0", L"1", L"/tmp", page});
    // Tied to no frame, so it must survive the closing of page. Removing by position, or clearing
    // the table, would lose it.
    f->Session().Documents().OpenDocumentTable().push_back(
        {L"other", L"101", L"/kb", L"0", L"1", L"/tmp", nullptr});
    // page may be destroyed once events are pumped, so it is not used after this call.
    EXPECT_TRUE(page->CloseFrame());
    vk_test::PumpPending();
    ASSERT_EQ(f->Session().Documents().OpenDocuments().size(), 1u);
    EXPECT_EQ(f->Session().Documents().OpenDocuments()[0].documentId, L"101");
    EXPECT_EQ(f->m_pWorkspace->GetPageCount(), 0u);
}

// Keeps every message in the order of arrival, for the test to compare with the order of posting.
class Receiver : public CMessageWindow<wxFrame> {
  public:
    Receiver() : CMessageWindow<wxFrame>(nullptr, wxID_ANY, "receiver") {}
    void OnWindowMessage(UINT msg, WPARAM w, LPARAM l) override {
        got.push_back({msg, w, l});
        // Once false it stays false, so a single message delivered on another thread is still
        // visible at the end.
        onGuiThread = onGuiThread && wxThread::IsMain();
    }
    struct Got {
        UINT msg;
        WPARAM wParam;
        LPARAM lParam;
    };
    std::vector<Got> got;
    bool onGuiThread = true;
};

// Covers a window's whole life as a target: messages queued from a worker arrive complete and in
// order, and after destruction the same address is refused.
TEST(WindowMessages, PostsFromAnyThreadArriveInOrderOnTheGuiThread) {
    auto* r = new Receiver();
    std::thread worker([r] {
        // Negative lParam values show that the sign survives the way through the queue.
        for (int i = 0; i < 50; ++i) PostMessage(r, WM_USER + 1, static_cast<WPARAM>(i), -i);
    });
    // The GUI thread handles no events while it waits here, so a PostMessage that waited for its
    // receiver would hang the test.
    worker.join();
    ASSERT_TRUE(vk_test::PumpUntil([&] { return r->got.size() == 50; }));
    for (int i = 0; i < 50; ++i) {
        EXPECT_EQ(r->got[i].wParam, static_cast<WPARAM>(i));
        EXPECT_EQ(r->got[i].lParam, -i);
    }
    EXPECT_TRUE(r->onGuiThread);
    // Converted while the window still exists. Afterwards the pointer is only an address, and
    // IsWindow and PostMessage must find out that it is gone without following it.
    MessageTarget* target = r;
    r->Destroy();
    vk_test::PumpPending();
    EXPECT_FALSE(IsWindow(target));
    EXPECT_FALSE(PostMessage(target, WM_USER + 1, 0, 0));
}

// alive is the number of records constructed and not yet destroyed. It is a plain int: the worker
// that constructs records is joined before the GUI thread frees any, and that order keeps the
// count right.
struct CountedRecord {
    static inline int alive = 0;
    CountedRecord() { ++alive; }
    ~CountedRecord() { --alive; }
};

// Adopts records of wParam 1 and refuses the others.
class AdoptingReceiver : public CMessageWindow<wxFrame> {
  public:
    AdoptingReceiver() : CMessageWindow<wxFrame>(nullptr, wxID_ANY, "adopting") {}
    void OnWindowMessage(UINT, WPARAM w, LPARAM l) override {
        ++handled;
        // Adopting takes ownership out of the message. A record left alone, as with wParam 2, has
        // to be freed by the posting side once the handler returns.
        if (w == 1)
            kept.push_back(AdoptPosted<CountedRecord>(l));
    }
    std::vector<std::unique_ptr<CountedRecord>> kept;
    int handled = 0;
};

TEST(WindowMessages, AWindowAdoptsItsRecordsAndWhatItRefusesOrNeverSeesIsFreed) {
    auto* r = new AdoptingReceiver();
    std::thread worker([r] {
        PostRecord<CountedRecord>(r, WM_USER + 2, 1, std::make_unique<CountedRecord>());
        PostRecord<CountedRecord>(r, WM_USER + 2, 2, std::make_unique<CountedRecord>());
    });
    worker.join();
    ASSERT_TRUE(vk_test::PumpUntil([&] { return r->handled == 2; }));
    EXPECT_EQ(r->kept.size(), 1u);
    // Two records were posted and one was kept, so a count of 2 would mean the refused one leaked,
    // and 0 that the kept one was freed under its owner.
    EXPECT_EQ(CountedRecord::alive, 1);
    r->kept.clear();
    // Still queued when the window goes: freed with the pending event.
    ASSERT_TRUE(PostRecord<CountedRecord>(r, WM_USER + 2, 1, std::make_unique<CountedRecord>()));
    // Deleted directly, without pumping, so the last message is never delivered and nobody can
    // adopt its record.
    delete r;
    EXPECT_EQ(CountedRecord::alive, 0);
}

TEST(MessageBoxes, TheScriptAnswersAndRecordsEveryBox) {
    CScriptedMessageBoxes boxes;
    boxes.Answer(wxNO);
    EXPECT_EQ(VkMessageBox(L"第一", L"提示", wxYES_NO), wxNO);
    EXPECT_EQ(VkMessageBox(L"第二", L"错误", wxYES_NO), wxYES);  // script used up: the default answer
    EXPECT_EQ(VkMessageBox(L"第三"), wxOK);
    auto shown = boxes.Shown();
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[1].caption, L"错误");
    EXPECT_EQ(shown[2].caption, L"Velkor网络知识文件管理");  // no caption: the application title
}

TEST(MessageBoxes, ABoxRaisedOnAnotherThreadIsShownOnTheGuiThread) {
    std::atomic<int> shown{0};
    std::thread::id shownOn;
    wxString text;
    // Takes the place of the real box. The counter is raised last, so once it reads 1 the thread
    // id and text are already stored.
    SetMessageBoxResponder([&](const wxString& t, const wxString&, long) {
        shownOn = std::this_thread::get_id();
        text = t;
        ++shown;
        return wxOK;
    });
    std::thread worker([] { VkPostMessageBox(L"无法保存", L"错误", wxOK | wxICON_ERROR); });
    // The worker ends although nobody has answered the box, so posting one does not wait for the
    // GUI thread.
    worker.join();
    EXPECT_EQ(shown, 0);  // not on the worker
    EXPECT_TRUE(vk_test::PumpUntil([&] { return shown == 1; }));
    EXPECT_EQ(shownOn, std::this_thread::get_id());
    EXPECT_EQ(text, L"无法保存");
    VkPostMessageBox(L"在界面线程上");  // on the GUI thread: at once
    EXPECT_EQ(shown, 2);
    // The responder refers to this test's local variables and must be gone before they are. The
    // checks above are all EXPECT, which go on after a failure, so this line is still reached.
    SetMessageBoxResponder(nullptr);
}
}  // namespace

namespace {
// While a connect waits for a server that does not answer, the window keeps painting.
TEST_F(MainFrame, PaintsWhileAConnectWaitsForAServerThatDoesNotAnswer) {
    ASSERT_TRUE(Start());
    CMainFrame* f = Frame();
    // Gives the connect a port where no answer comes, so that it has to wait until its timeout.
    vktest::StuckListener stuck;
    ASSERT_NE(stuck.Port(), 0);
    CProfile::Instance().WriteInt(L"Settings", L"ConnectTimeout", 1);
    auto* probe = new wxWindow(f, wxID_ANY, wxPoint(0, 0), wxSize(60, 60));
    int paints = 0;
    probe->Bind(wxEVT_PAINT, [&](wxPaintEvent&) {
        // A paint handler has to create its paint DC even when it draws nothing, as on some
        // platforms the area otherwise stays invalid and is painted again and again.
        wxPaintDC dc(probe);
        ++paints;
    });
    probe->Show();
    probe->Raise();
    // Lets the paints caused by showing the probe happen before the counter is reset. Refresh then
    // only marks the window for painting, so any paint counted later was delivered inside
    // ConnectUserService.
    wxYield();
    paints = 0;
    probe->Refresh();
    f->UserSession().m_strUserServerAddr = L"127.0.0.1";
    f->UserSession().m_nUserServerPort = stuck.Port();
    EXPECT_TRUE(f->UserSession().ConnectUserService() == false);
    EXPECT_GT(paints, 0);  // painted during the connect, before any loop ran again
    // The paint handler refers to this function's local variables, so the probe must not outlive
    // them.
    probe->Destroy();
}

// Levels 7 and 8 sit on either side of the limit, and -1 is tried as well. Both the menu state and
// the command are tested, because a command can be sent while its menu entry is disabled and must
// then refuse by itself.
TEST_F(MainFrame, NewRootItemNeedsRightLevelEight) {
    ASSERT_TRUE(Start());
    for (int level : {-1, 7, 8, 9}) {
        Frame()->LibrarySession().m_nLibraryRight = level;
        wxUpdateUIEvent update(ID_LIBRARY_NEW_ROOT_ITEM);
        Frame()->ProcessWindowEvent(update);
        EXPECT_EQ(update.GetEnabled(), level >= 8) << level;
        // Drops the boxes of the previous level, so the count below belongs to this pass alone.
        m_boxes.Clear();
        wxCommandEvent run(wxEVT_MENU, ID_LIBRARY_NEW_ROOT_ITEM);
        Frame()->ProcessWindowEvent(run);
        auto shown = m_boxes.Shown();
        if (level >= 8) {
            EXPECT_TRUE(shown.empty()) << level;
        } else {
            ASSERT_EQ(shown.size(), 1u) << level;
            EXPECT_EQ(shown[0].text, L"您无权添加知识库根项!");
            EXPECT_EQ(shown[0].caption, L"错误");
            // The style also carries button bits; the mask leaves the icon for the comparison.
            EXPECT_EQ(shown[0].style & wxICON_MASK, wxICON_EXCLAMATION);
        }
    }
}

TEST_F(MainFrame, AboutBoxNamesTheProductAndItsVersion) {
    ASSERT_TRUE(Start());
    CAboutDlg dlg(Frame());
    EXPECT_EQ(dlg.GetTitle(), L"关于Velkor网络知识文件管理");
    EXPECT_EQ(dlg.GetVersionText(), L"Velkor网络知识文件管理系统--知识库访问客户端 v4.6");
    EXPECT_TRUE(dlg.GetNoticeText().Contains(wxString::Format("%d", wxDateTime::Now().GetYear())));
    EXPECT_EQ(dlg.GetSiteUrl(), MakerSiteUrl());
}

// Nothing is handled until the pump near the end, so the replies queue up first and the frame then
// takes them in the order posted.
TEST_F(MainFrame, TakesEngineRepliesWithTheirRecordsAndNeverFreesAStaleOne) {
    ASSERT_TRUE(Start());
    UINT reply = Frame()->m_nReplyMessageId;
    // Posted as the engine thread does; each record belongs to the frame once posted.
    ASSERT_TRUE(PostRecord<DirectoryListing>(Frame(), reply, FteReplyWParam(FTE_REPLY_LISTING, 0),
                                             std::make_unique<DirectoryListing>()));
    ASSERT_TRUE(PostRecord<EngineStatusMessage>(Frame(), reply, FteReplyWParam(FTE_REPLY_STATUS_TEXT, 0),
                                                std::make_unique<EngineStatusMessage>()));
    ASSERT_TRUE(PostRecord<FileTransferStatus>(Frame(), reply, FteReplyWParam(FTE_REPLY_TRANSFER_STATUS, 0),
                                               std::make_unique<FileTransferStatus>()));
    // A listing reply without a record: the frame has to cope with a zero lParam.
    ASSERT_TRUE(PostMessage(Frame(), reply, FteReplyWParam(FTE_REPLY_LISTING, 0), 0));
    // Carries a real record under a wParam at the limit instead of one built by FteReplyWParam, so
    // an unexpected reply code is tried together with its ownership.
    ASSERT_TRUE(PostRecord<DirectoryListing>(Frame(), reply, FTE_REPLY_WPARAM_LIMIT,
                                             std::make_unique<DirectoryListing>()));
    // A question goes back to the engine, which refuses it (not connected) and frees it; the same
    // pointer arriving again as a plain value is a stale question the frame must neither answer nor
    // free a second time.
    auto question = std::make_unique<COverwriteRequestData>();
    // Taken before the move empties question. From then on it serves only as an address to post
    // and to look up, never to read through.
    CAsyncRequestData* stale = question.get();
    const WPARAM ask = FteReplyWParam(FTE_REPLY_ASYNC_REQUEST, FTE_ASYNCREQUEST_OVERWRITE);
    ASSERT_TRUE(PostRecord<CAsyncRequestData>(Frame(), reply, ask, std::move(question)));
    ASSERT_TRUE(PostMessage(Frame(), reply, ask, reinterpret_cast<LPARAM>(stale)));
    vk_test::PumpPending();
    EXPECT_FALSE(CAsyncRequestData::IsLive(stale));
    EXPECT_TRUE(IsWindow(Frame()));
}
}  // namespace

namespace {
TEST_F(MainFrame, FileNewAndNewResourceOpenTheHelpStartPage) {
    ASSERT_TRUE(Start());
    ASSERT_EQ(Frame()->m_webViews.size(), 1u);
    // The start page is the web view in front: the help start page opens there again.
    for (int id : {ID_FILE_NEW, ID_NEW_RESOURCE}) {
        // Clears the address first, so the check below can pass only if this command opened the
        // page again, not because an earlier pass left it there.
        Frame()->m_webViews[0]->SetCurrentAddress(wxString());
        wxCommandEvent cmd(wxEVT_MENU, id);
        Frame()->ProcessWindowEvent(cmd);
        ASSERT_EQ(Frame()->m_webViews.size(), 1u);
        EXPECT_TRUE(Frame()->m_webViews[0]->GetCurrentAddress().EndsWith("/Help_Net/index.htm"));
    }
    // Without a web page window in front, it opens in a new one.
    Frame()->m_webViews[0]->GetParentFrame()->CloseFrame();
    // Lets the closed page disappear before the command runs; otherwise it could still be found as
    // the web view in front.
    vk_test::PumpPending();
    wxCommandEvent cmd(wxEVT_MENU, ID_FILE_NEW);
    Frame()->ProcessWindowEvent(cmd);
    ASSERT_EQ(Frame()->m_webViews.size(), 1u);
    EXPECT_TRUE(Frame()->m_webViews[0]->GetCurrentAddress().EndsWith("/Help_Net/index.htm"));
    EXPECT_EQ(Frame()->m_pWorkspace->GetPageCount(), 1u);
}
}  // namespace
