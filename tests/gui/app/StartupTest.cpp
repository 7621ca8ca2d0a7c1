/*
 * Starts the whole client under different conditions and checks what it has set up, or that it
 * ended without a main window. Conditions such as settings, program path, files in the way or a
 * failing step must be in place before Start(), which returns false when the client refuses to
 * run. CloseClient() then allows another start in the same test, which shows what is freed at the
 * exit and what is kept. One test runs the real program as a separate process and reads its result
 * from a log file.
 */
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>

#include "platform/core/MainWindow.h"
#include "tests/gui/support/ClientFixture.h"
#include "transfer/engine/SpeedLimit.h"
#include "transfer/queue/CommandQueue.h"
#include "views/HtmlViewsView.h"
#include "views/KelmarView.h"

VK_GUI_TEST_APP(CKelmarApp);

namespace {
using Startup = ClientFixture;

TEST_F(Startup, OpensMaximisedWithTheHelpStartPageAndRecordsItself) {
    // Written before the start, so that a frame showing 4 must have read it from the settings.
    CProfile::Instance().WriteInt(L"Settings", L"DefFontSize", 4);
    ASSERT_TRUE(Start());
    CMainFrame* frame = Frame();
    ASSERT_NE(frame, nullptr);
    EXPECT_TRUE(frame->IsShown());
    EXPECT_TRUE(frame->IsMaximized());
    EXPECT_EQ(frame->GetTitle(), L"Velkor网络知识文件管理");
    EXPECT_EQ(frame->m_nFontSize, 4);

    // The help page comes once the loop has run after the window was shown.
    ASSERT_EQ(frame->m_webViews.size(), 1u);
    CHtmlViewsView* view = frame->m_webViews[0];
    EXPECT_TRUE(view->GetCurrentAddress().EndsWith("/bin/Help_Net/index.htm")) << view->GetCurrentAddress();
    EXPECT_EQ(frame->m_pWorkspace->GetPageCount(), 1u);
    EXPECT_EQ(frame->GetActiveDocumentFrame(), view->GetParentFrame());
    CWebBrowser* browser = view->GetBrowser();
    ASSERT_NE(browser, nullptr) << view->GetBrowserError();
    // The page's title arrives however long a busy machine makes it take; the bound only keeps a
    // broken engine from holding the run.
    const wxString helpTitle = L"Velkor网络知识文件管理 - 帮助首页";
    EXPECT_TRUE(vk_test::PumpUntil([&] { return browser->GetCurrentTitle() == helpTitle; }, 300000))
        << browser->GetCurrentTitle();

    EXPECT_EQ(Setting(L"Version"), std::optional<std::wstring>(L"4.60"));
    EXPECT_TRUE(std::filesystem::is_directory(m_programDir + "/ResourceConfig"));
    // A normal start shows no message box at all.
    EXPECT_EQ(m_boxes.Count(), 0u);
}

TEST_F(Startup, OpensEveryFileNamedOnTheCommandLineAsATextDocument) {
    std::string first = m_dir.File("first.txt"), second = m_dir.File("second.txt");
    ASSERT_TRUE(vk_test::WriteFile(first, "第一个文件\n"));
    ASSERT_TRUE(vk_test::WriteFile(second, WideToCodePage(L"第二个文件", 936)));  // GBK bytes
    ASSERT_TRUE(Start({wxString::FromUTF8(first), wxString::FromUTF8(second)}));

    auto docs = App()->m_pTextTemplate->Documents();
    ASSERT_EQ(docs.size(), 2u);
    EXPECT_EQ(docs[0]->GetPathName(), wxString::FromUTF8(first));
    EXPECT_EQ(docs[1]->GetTitle(), "second.txt");
    auto* view = dynamic_cast<CKelmarView*>(docs[1]->Views().at(0));
    ASSERT_NE(view, nullptr);
    // The first file is UTF-8 and this one GBK, with nothing naming the encoding, so the loader
    // has to recognise it from the bytes to give back the same characters.
    EXPECT_EQ(view->GetText(), wxString::FromUTF8("第二个文件"));
    EXPECT_EQ(Frame()->m_pWorkspace->GetPageCount(), 2u);
    EXPECT_TRUE(Frame()->m_webViews.empty());  // no help page when files are named
}

TEST_F(Startup, CreatesTheTransferInterfaceAndSetsTheEngineLanguageToEnglish) {
    const std::pair<std::wstring, std::wstring> cases[] = {
        {L"Deutsch", L"English"}, {L"English", L"English"}, {L"", L""},  // empty counts as English
    };
    for (const auto& [stored, expected] : cases) {
        // The options outlive a client, so without the reset a case would begin with what the one
        // before it left.
        OptionsStore::ResetForTests();
        OptionsStore::SetOptionString(OPTION_LANGUAGE, stored);
        ASSERT_TRUE(Start());
        // An empty language is left empty rather than written out, while any other stored language
        // is replaced.
        EXPECT_EQ(OptionsStore::GetOptionString(OPTION_LANGUAGE), expected) << WideToUtf8(stored);
        ASSERT_NE(Frame()->m_pTransferApi, nullptr);
        // Registering the same name again yields the same id, so the frame and the engines agree
        // on the message by sharing only its name.
        EXPECT_EQ(Frame()->m_nReplyMessageId, RegisterWindowMessage(kTransferReplyMessageName));
        EXPECT_EQ(Frame()->m_pCommandQueue->GetTransferApi(), Frame()->m_pTransferApi);
        EXPECT_EQ(GetMainWindowTarget(), Frame());  // engines post their status texts here
        CloseClient();
    }
}

TEST_F(Startup, LoadsTheSpeedLimitRulesAndFreesThemAtTheExit) {
    // The bar separates rules: S5|S6 gives two for index 0, and S7 in option 91 gives one for
    // index 1.
    OptionsStore::SetOptionString(90, L"S5|S6");
    OptionsStore::SetOptionString(91, L"S7");
    ASSERT_TRUE(Start());
    EXPECT_EQ(SpeedLimitRules(0).size(), 2u);
    EXPECT_EQ(SpeedLimitRules(1).size(), 1u);
    CloseClient();
    // The rule lists are reached without any client object, so rules not freed at the exit would
    // still be there for the next start.
    EXPECT_TRUE(SpeedLimitRules(0).empty());
    EXPECT_TRUE(SpeedLimitRules(1).empty());
}

struct BlockedCase {
    const char* name;
    bool programBelowAFile;  // else the program folder holds a file named ResourceConfig
};

class ResourceConfigBlocked : public ClientFixture, public ::testing::WithParamInterface<BlockedCase> {};

// In both cases a plain file stands where a folder is needed, which blocks creating it even for a
// user whom permission bits would not stop. The message must name the full path, since the user is
// asked to create that folder by hand.
TEST_P(ResourceConfigBlocked, AsksForTheFolderByItsFullPathAndEnds) {
    std::string folder = m_programDir;
    if (GetParam().programBelowAFile) {
        ASSERT_TRUE(vk_test::WriteFile(m_dir.File("plainfile"), "x"));
        // The program's folder would lie below a plain file, so neither it nor ResourceConfig
        // inside it can be created.
        folder = m_dir.File("plainfile/bin");
        UseProgramPath(folder + "/VelkorKm_Client");
    } else {
        ASSERT_TRUE(vk_test::WriteFile(m_programDir + "/ResourceConfig", "not a folder"));
    }
    EXPECT_FALSE(Start());
    EXPECT_EQ(Frame(), nullptr);
    auto shown = m_boxes.Shown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text,
              wxString::FromUTF8("请手动创建文件夹" + folder + "/ResourceConfig,并将该文件夹设置为可写状态"));
    EXPECT_EQ(shown[0].caption, L"Velkor网络知识文件管理");
    // The start ended before the version was recorded, so a blocked start leaves no mark in the
    // settings.
    EXPECT_FALSE(Setting(L"Version").has_value());
}

INSTANTIATE_TEST_SUITE_P(Cases, ResourceConfigBlocked,
                         ::testing::Values(BlockedCase{"FileNamedResourceConfig", false},
                                           BlockedCase{"ProgramBelowAFile", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// An icon of 0 stands for a box without any icon, as in the Sockets case; the two Winsock cases
// share one message and the error icon.
struct RefusalCase {
    const char* name;
    SystemInitStep step;
    const char* message;
    long icon;
};

class StartupRefusal : public ClientFixture, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(StartupRefusal, ShowsItsMessageAndEndsWithoutAWindow) {
    // Has to come before Start(), which then meets the failure at the chosen step.
    FailSystemInitStepForTests(GetParam().step);
    EXPECT_FALSE(Start());
    EXPECT_EQ(Frame(), nullptr);
    auto shown = m_boxes.Shown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, wxString::FromUTF8(GetParam().message));
    EXPECT_EQ(shown[0].style & wxICON_MASK, GetParam().icon);
    EXPECT_EQ(WinsockStartCount(), 0);  // a refused version is cleaned up again
}

INSTANTIATE_TEST_SUITE_P(
    Steps, StartupRefusal,
    ::testing::Values(RefusalCase{"Sockets", SystemInitStep::Sockets, "SOCKET启动失败", 0},
                      RefusalCase{"WinsockStart", SystemInitStep::Winsock, "套接字初始化失败", wxICON_ERROR},
                      RefusalCase{"WinsockVersion", SystemInitStep::WinsockVersion, "套接字初始化失败",
                                  wxICON_ERROR}),
    [](const auto& info) { return std::string(info.param.name); });

// Without a slash in the path no folder can be derived from it. Unlike a blocked ResourceConfig,
// this ends the start with no message.
TEST_F(Startup, AProgramPathWithoutAFolderEndsSilently) {
    UseProgramPath("VelkorKm_Client");
    EXPECT_FALSE(Start());
    EXPECT_EQ(m_boxes.Count(), 0u);
}

// The real program, copied into a folder where ResourceConfig cannot be made: it reports and ends.
TEST(ClientProgram, EndsWithTheFolderMessageWhenResourceConfigCannotBeCreated) {
    vk_test::TempDir dir;
    std::string program = dir.File("VelkorKm_Client");
    // The program looks for ResourceConfig beside itself, so the copy makes the temporary folder
    // its program folder.
    std::filesystem::copy_file(BinDir() + "/VelkorKm_Client", program);
    ASSERT_TRUE(vk_test::WriteFile(dir.File("ResourceConfig"), "x"));
    std::string log = dir.File("boxes.log");
    // The two variables send message boxes to a log file and settings to a private file, so no box
    // waits for an answer. The paths stand in single quotes, so the temporary folder's name must
    // not contain one.
    std::string cmd = "cd '" + dir.Path() + "' && VELKORKM_MESSAGEBOX_LOG='" + log + "' VELKORKM_REGISTRY='" +
                      dir.File("registry.ini") + "' '" + program + "' >/dev/null 2>&1";
    int status = std::system(cmd.c_str());
    // std::system returns a wait status, and its exit code means something only if the process
    // ended by itself.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_NE(WEXITSTATUS(status), 0);
    // A shell that could not run the program would give a nonzero code too; only this line proves
    // that the program ran and reported. Each box is logged as caption, tab, text and newline.
    EXPECT_EQ(vk_test::ReadFile(log), "Velkor网络知识文件管理\t请手动创建文件夹" + dir.Path() +
                                          "/ResourceConfig,并将该文件夹设置为可写状态\n");
}
}  // namespace

namespace {
// Opening f0 to f4 leaves f4, f3, f2, f1, with f0 pushed out. Opening f1 again moves it to the
// front without a second entry: f1, f4, f3, f2. File1, File2 and File4 are therefore f1, f4 and
// f2.
TEST_F(Startup, KeepsTheLastFourOpenedFilesForTheNextStart) {
    std::vector<wxString> files;
    for (int i = 0; i < 5; ++i) {
        std::string f = m_dir.File("f" + std::to_string(i) + ".txt");
        ASSERT_TRUE(vk_test::WriteFile(f, "x"));
        files.push_back(wxString::FromUTF8(f));
    }
    files.push_back(files[1]);  // opened again: moves to the top
    ASSERT_TRUE(Start(files));
    CloseClient();
    auto recent = [](int i) {
        return CProfile::Instance().GetString(L"Recent File List", L"File" + std::to_wstring(i));
    };
    EXPECT_EQ(recent(1), files[1].ToStdWstring());
    EXPECT_EQ(recent(2), files[4].ToStdWstring());
    EXPECT_EQ(recent(4), files[2].ToStdWstring());
    // Started without files, so the list can only come from the settings. It counts from 0 where
    // the stored names count from 1, so index 3 is File4.
    ASSERT_TRUE(Start());
    ASSERT_EQ(App()->RecentFiles().size(), 4u);
    EXPECT_EQ(App()->RecentFiles()[3], files[2]);
}
}  // namespace
