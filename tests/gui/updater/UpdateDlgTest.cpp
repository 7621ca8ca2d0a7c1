// The update dialog in a real window against the local HTTPS update site: the check and its
// refusals, the staged downloads, a failed file keeping the old install, leaving mid-download, and
// the version the real client records.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <wx/button.h>

#include <chrono>
#include <filesystem>

#include "kb/UpdateVerify.h"
#include "platform/core/ProgramPath.h"
#include "platform/core/Registry.h"
#include "platform/core/TextUtil.h"
#include "tests/gui/support/GuiTestSupport.h"
#include "tests/integration/support/UpdateSite.h"
#include "updater/UpdateDlg.h"

namespace fs = std::filesystem;

namespace {

const std::string kList = "/NetUpload/4.00.txt";

// Tests publish a list, open the dialog, press its button and compare the install folder with the
// expected entries. The dialog pointer is raw: a test that destroys the dialog must set dlg to
// null, or TearDown would destroy it again.
class UpdateDlgTest : public ::testing::Test {
  protected:
    // The site must run before its host and key can be stored. The installed 4.60 is below the
    // 4.70 most lists announce, so an update is offered unless a test changes one of them.
    void SetUp() override {
        ASSERT_TRUE(vktest::Certificates().ok);
        ASSERT_TRUE(site.Start(true));
        auto& reg = CRegistry::Instance();
        const std::wstring update = ClientSectionKey(L"Update");
        reg.SetString(update, L"UpdateHost", Utf8ToWide(site.Host()));
        reg.SetString(update, L"UpdateCaFile", Utf8ToWide(vktest::Certificates().caFile));
        reg.SetString(update, L"UpdatePublicKey", Utf8ToWide(site.PublicKey()));
        SetInstalled(L"4.60");
        folder = fs::path(dir.Path()) / "install";
        fs::create_directories(folder);
        // The dialog finds its install folder through the module path, so this keeps downloads
        // inside the temporary folder and away from the test program's own.
        SetModuleFilePathForTests(Utf8ToWide((folder / "UpdateVelkorWU").string()));
        // The client the updater starts at the end: it only says that it ran.
        Put("VelkorKm_Client", "#!/bin/sh\necho ran > \"$(dirname \"$0\")/client-started\"\n");
        // The execute bits let the script be started as a program.
        chmod((folder / "VelkorKm_Client").c_str(), 0755);
    }
    // Destroy() on a top-level window only schedules the deletion, so the pending work is pumped
    // afterwards. The module path is then reset for the tests that follow.
    void TearDown() override {
        if (dlg)
            dlg->Destroy();
        vk_test::PumpPending();
        SetModuleFilePathForTests(L"");
    }
    void SetInstalled(const wchar_t* version) {
        CRegistry::Instance().SetString(ClientSectionKey(L"Settings"), L"Version", version);
    }
    void Put(const std::string& rel, const std::string& bytes) {
        vktest::WriteFile((folder / rel).string(), bytes);
    }
    std::string Get(const std::string& rel) { return vktest::ReadFile((folder / rel).string()); }
    // Publishes a file below the version folder; its list line carries its hash.
    std::string File(const std::string& rel, const std::string& bytes) {
        site.Publish("/NetUpload/4.00/" + rel, bytes);
        return "DOWNLOAD SHA256:" + vktest::Sha256Hex(bytes) + "=" + rel + "\r\n";
    }
    // Opens the dialog and waits for its check to end: offered (the button waits) or refused.
    void Open() {
        dlg = new CUpdateDlg();
        // A short pause between connection attempts keeps the test with a stopped site quick.
        dlg->Options().connectBackoffMs = 10;
        dlg->SetThreadWaitMs(3000);
        dlg->Show();
        vk_test::PumpUntil([&] { return !dlg->IsShown() || dlg->FileText().StartsWith(L"共有"); }, 15000);
    }
    // Sends the click to the button without a mouse and waits for the end of the update, whether
    // it succeeded or failed. A test that wants to act during a download cannot use it.
    void UpdateNow() {
        auto* button = wxDynamicCast(dlg->FindWindow(CUpdateDlg::IDC_UPDATE_NOW), wxButton);
        ASSERT_NE(button, nullptr);
        wxCommandEvent click(wxEVT_BUTTON, CUpdateDlg::IDC_UPDATE_NOW);
        click.SetEventObject(button);
        button->ProcessWindowEvent(click);
        ASSERT_TRUE(vk_test::PumpUntil([&] { return dlg->Ended(); }, 20000));
    }
    bool ClientStarted() {
        return vk_test::PumpUntil([&] { return fs::exists(folder / "client-started"); }, 5000);
    }
    // Lists files and folders at every depth, relative to the install folder. Directory iteration
    // has no fixed order, hence the sort. Comparing the whole list also reveals temporary files
    // left behind.
    std::vector<std::string> Entries() {
        std::vector<std::string> out;
        for (const auto& e : fs::recursive_directory_iterator(folder))
            out.push_back(fs::relative(e.path(), folder).string());
        std::sort(out.begin(), out.end());
        return out;
    }

    // Members are destroyed in reverse order, so the private registry outlives the site, the
    // folder and the boxes.
    vk_test::PrivateRegistry registry;
    vktest::UpdateSite site;
    vktest::TempDir dir;
    fs::path folder;
    CScriptedMessageBoxes boxes;
    CUpdateDlg* dlg = nullptr;
};

}  // namespace

TEST_F(UpdateDlgTest, OffersTheNewVersionAndLandsItsFilesThroughTemporaryNames) {
    Put("a.dll", "old a");
    // One file replaces an existing one, and the other needs the folders bin and bin/x, which do
    // not exist yet.
    site.PublishSigned(kList, "VERSION=4.70\r\n" + File("a.dll", "new a") +
                                  File("bin/x/y.dll", std::string(40000, 'y')) + "UPLOADDES=Help pages\r\n");
    Open();
    ASSERT_TRUE(dlg->IsShown());
    EXPECT_EQ(boxes.Count(), 0u);
    EXPECT_TRUE(dlg->VersionText().Contains(L"当前版本4.60,可升级到最新版本4.70")) << dlg->VersionText();
    EXPECT_EQ(dlg->DescriptionText(), L"1) Help pages\n");
    EXPECT_EQ(dlg->FileText(), L"共有2个文件需要更新");
    EXPECT_EQ(Get("a.dll"), "old a");  // nothing fetched before the user asks

    UpdateNow();
    EXPECT_FALSE(dlg->UpdateNowEnabled());
    EXPECT_EQ(dlg->FinishedFiles(), 2);
    EXPECT_EQ(dlg->FailedFiles(), 0);
    EXPECT_EQ(dlg->FileText(), L"文件更新完毕,总共2个文件更新成功！");
    EXPECT_EQ(dlg->Progress(), 100);
    ASSERT_EQ(boxes.Count(), 1u);
    EXPECT_EQ(boxes.Shown()[0].text, L"客户端已经更新完毕,需要重起客户端以验证最新版本!");
    EXPECT_EQ(boxes.Shown()[0].caption, L"更新完毕");
    EXPECT_EQ(Get("a.dll"), "new a");
    EXPECT_EQ(Get("bin/x/y.dll"), std::string(40000, 'y'));
    ASSERT_EQ(dlg->Statuses().size(), 2u);
    for (const auto& s : dlg->Statuses()) EXPECT_EQ(s.state, "Finished");
    EXPECT_TRUE(ClientStarted());
    EXPECT_FALSE(dlg->IsShown());
    // The exact list shows that no temporary name survived: only the client, the two new files
    // with their folders, and the client's marker.
    EXPECT_EQ(Entries(), (std::vector<std::string>{"VelkorKm_Client", "a.dll", "bin", "bin/x", "bin/x/y.dll",
                                                   "client-started"}));
}

TEST_F(UpdateDlgTest, ADuplicateLineIsFetchedAgainAndDoesNotStall) {
    const std::string line = File("a.dll", "new a");
    // The same line twice counts as two files and is requested twice, and both count as finished
    // although only one file ends up on disk.
    site.PublishSigned(kList, "VERSION=4.70\r\n" + line + line);
    Open();
    ASSERT_TRUE(dlg->IsShown());
    EXPECT_EQ(dlg->FileText(), L"共有2个文件需要更新");
    UpdateNow();
    EXPECT_EQ(dlg->FinishedFiles(), 2);
    EXPECT_EQ(site.RequestCount("/NetUpload/4.00/a.dll"), 2);
    EXPECT_EQ(Get("a.dll"), "new a");
    EXPECT_TRUE(ClientStarted());
    EXPECT_EQ(Entries(), (std::vector<std::string>{"VelkorKm_Client", "a.dll", "client-started"}));
}

TEST_F(UpdateDlgTest, AFailingSecondFileKeepsTheOldInstall) {
    struct Case {
        const char* what;
        const char* rule;  // for the second file
        bool wrongHash;
    } cases[] = {
        {"404", R"({"status": 404})", false}, {"cut", R"({"cut": 5000})", false}, {"hash", "", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Put("a.dll", "old a");
        Put("b.dll", "old b");
        // The marker from the previous pass would otherwise make ClientStarted() true at once.
        fs::remove(folder / "client-started");
        std::string second = File("b.dll", std::string(20000, 'b'));
        // File() has already published the 20000 bytes, so the download itself succeeds and only
        // the hash comparison fails.
        if (c.wrongHash)
            second = "DOWNLOAD SHA256:" + vktest::Sha256Hex("other") + "=b.dll\r\n";
        site.SetRule("/NetUpload/4.00/b.dll", c.rule);
        site.PublishSigned(kList,
                           "VERSION=4.70\r\n" + File("a.dll", "new a") + second + File("c/c.dll", "new c"));
        site.ClearRequests();
        boxes.Clear();
        Open();
        ASSERT_TRUE(dlg->IsShown());
        UpdateNow();
        EXPECT_EQ(dlg->FailedFiles(), 1);
        EXPECT_EQ(dlg->FinishedFiles(), 1);  // a failed file is not counted as done
        EXPECT_EQ(Get("a.dll"), "old a");
        EXPECT_EQ(Get("b.dll"), "old b");
        EXPECT_TRUE(ClientStarted());  // the old client comes back
        // No folder c and no temporary file may be left, only the old files and the marker.
        EXPECT_EQ(Entries(),
                  (std::vector<std::string>{"VelkorKm_Client", "a.dll", "b.dll", "client-started"}));
        EXPECT_EQ(site.RequestCount("/NetUpload/4.00/c/c.dll"), 0);  // the rest is not fetched in vain
        ASSERT_EQ(boxes.Count(), 1u);
        EXPECT_TRUE(boxes.Shown()[0].text.StartsWith(L"客户端更新失败,原有版本保持不变。"))
            << boxes.Shown()[0].text;
        EXPECT_TRUE(boxes.Shown()[0].text.Contains(L"b.dll"));
        EXPECT_EQ(dlg->FileText(), L"更新失败,原有版本保持不变");
        dlg->Destroy();
        dlg = nullptr;
        // The rule is lifted so that the next case starts with its own rule only.
        site.SetRule("/NetUpload/4.00/b.dll", "");
    }
}

// Each case publishes one list, sets one installed version and expects the dialog to close by
// itself with the given box. The install folder must hold only the client afterwards, without its
// marker, so a refusal does not start the client either.
TEST_F(UpdateDlgTest, RefusalsSayWhyCloseTheDialogAndChangeNothing) {
    const std::string good = "VERSION=4.70\r\nDOWNLOAD=a.dll\r\n";
    site.Publish("/NetUpload/4.00/a.dll", "new a");
    struct Case {
        const char* what;
        std::string list;
        int sign;                  // 1 signed, 0 no signature, -1 signature of other bytes
        const wchar_t* installed;  // null: no settings key at all
        const wchar_t* message;    // the box's start; null: no box
    } cases[] = {
        {"unsigned", good, 0, L"4.60", L"更新文件列表的签名校验失败,不能更新!"},
        {"tampered", good, -1, L"4.60", L"更新文件列表的签名校验失败,不能更新!"},
        {"dot-dot", good + "DOWNLOAD=../evil\r\n", 1, L"4.60", L"更新文件列表含有不安全的文件路径,不能更新!"},
        {"absolute", good + "DOWNLOAD=/abs\r\n", 1, L"4.60", L"更新文件列表含有不安全的文件路径,不能更新!"},
        {"no files", "VERSION=4.70\r\n", 1, L"4.60", L"没有下载的文件列表,不能更新!"},
        {"no version", "VERSION=\r\nDOWNLOAD=a.dll\r\n", 1, L"4.60", L"该软件已经是最新版本,无需更新!"},
        {"no key", good, 1, nullptr, L"无法获取现有企业版版本,请首先运行客户端软件"},
        {"same", good, 1, L"4.70", L"当前版本已经最新,无需更新"},
        {"same with a blank", "VERSION=4.60\r\nDOWNLOAD=a.dll\r\n", 1, L"4.60 ",
         L"当前版本已经最新,无需更新"},
        {"older list", good, 1, L"10.0", L"当前版本已经最新,无需更新"},
        {"version too long", good, 1, L"4.6000000000000000000000000", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        site.PublishWithSignature(kList, c.list, c.sign);
        // The key is deleted in every pass, so a null entry really means no key and no version
        // carries over from the case before.
        CRegistry::Instance().DeleteKey(ClientSectionKey(L"Settings"));
        if (c.installed)
            SetInstalled(c.installed);
        boxes.Clear();
        Open();
        EXPECT_FALSE(dlg->IsShown());
        if (c.message) {
            ASSERT_EQ(boxes.Count(), 1u);
            EXPECT_TRUE(boxes.Shown()[0].text.StartsWith(c.message)) << boxes.Shown()[0].text;
        } else {
            EXPECT_EQ(boxes.Count(), 0u);
        }
        EXPECT_EQ(Entries(), (std::vector<std::string>{"VelkorKm_Client"}));
        // The requests are not cleared between passes, so zero here covers all the cases so far.
        EXPECT_EQ(site.RequestCount("/NetUpload/4.00/a.dll"), 0);
        dlg->Destroy();
        dlg = nullptr;
    }
    // No key for the lists: the site is not asked.
    site.ClearRequests();
    CRegistry::Instance().SetString(ClientSectionKey(L"Update"), L"UpdatePublicKey", L"");
    boxes.Clear();
    Open();
    EXPECT_FALSE(dlg->IsShown());
    ASSERT_EQ(boxes.Count(), 1u);
    EXPECT_EQ(boxes.Shown()[0].text, L"没有设置更新文件列表的签名公钥,不能更新!");
    EXPECT_TRUE(site.Requests().empty());
    dlg->Destroy();
    dlg = nullptr;
    // The key goes back in first; without it the next part would stop at the missing key and never
    // try to connect.
    CRegistry::Instance().SetString(ClientSectionKey(L"Update"), L"UpdatePublicKey",
                                    Utf8ToWide(site.PublicKey()));

    // An update site nobody answers at.
    site.Stop();
    boxes.Clear();
    Open();
    EXPECT_FALSE(dlg->IsShown());
    ASSERT_EQ(boxes.Count(), 1u);
    EXPECT_EQ(boxes.Shown()[0].text, L"连接网络失败");
}

TEST_F(UpdateDlgTest, LeavingDuringADownloadStopsItsThreadAndLeavesNothingBehind) {
    site.PublishSigned(kList, "VERSION=4.70\r\n" + File("big.dat", std::string(2000000, 'z')));
    // The delay slows the 2,000,000 bytes down enough for the dialog to be left while they are
    // still arriving.
    site.SetRule("/NetUpload/4.00/big.dat", R"({"delay": 0.05})");
    Open();
    ASSERT_TRUE(dlg->IsShown());
    auto* button = wxDynamicCast(dlg->FindWindow(CUpdateDlg::IDC_UPDATE_NOW), wxButton);
    wxCommandEvent click(wxEVT_BUTTON, CUpdateDlg::IDC_UPDATE_NOW);
    click.SetEventObject(button);
    // The click is sent by hand because UpdateNow() would wait until the update had ended.
    button->ProcessWindowEvent(click);
    // Progress above zero proves that the download is under way before the exit button is pressed.
    ASSERT_TRUE(vk_test::PumpUntil([&] { return dlg->Progress() > 0; }, 10000));
    wxCommandEvent exitClick(wxEVT_BUTTON, CUpdateDlg::IDC_EXIT);
    dlg->FindWindow(CUpdateDlg::IDC_EXIT)->ProcessWindowEvent(exitClick);
    EXPECT_FALSE(dlg->IsShown());
    const auto start = std::chrono::steady_clock::now();
    // A direct delete runs the destructor here, where it can be timed, while Destroy() would put
    // it off. Open() set the thread wait to 3000 ms, so using up that whole wait would fail the
    // check below.
    delete dlg;  // waits for the thread, which stops reading once the window is gone
    dlg = nullptr;
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
    // The partly downloaded file has to be gone as well.
    EXPECT_EQ(Entries(), (std::vector<std::string>{"VelkorKm_Client"}));
    EXPECT_FALSE(fs::exists(folder / "client-started"));
}

TEST_F(UpdateDlgTest, ReadsTheVersionTheRealClientWrote) {
    // Removes the 4.60 that SetUp stored, so that the 4.60 awaited below is the one the client
    // writes.
    CRegistry::Instance().DeleteKey(ClientSectionKey(L"Settings"));
    const std::string client = std::string(VK_TEST_BIN_DIR) + "/VelkorKm_Client";
    // Parent and child use the same registry file: the child gets it through the environment, and
    // the parent polls its text.
    const std::string registryFile = CRegistry::Instance().FilePath();
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // The child leads its own process group, so the negative pid given to kill() also reaches
        // processes it started in that group.
        setpgid(0, 0);
        setenv("VELKORKM_REGISTRY", registryFile.c_str(), 1);
        setenv("VELKORKM_MESSAGEBOX_LOG", (dir.Path() + "/boxes.log").c_str(), 1);
        freopen("/dev/null", "w", stdout);
        freopen("/dev/null", "w", stderr);
        execl(client.c_str(), client.c_str(), static_cast<char*>(nullptr));
        // Reached only if execl fails. _exit ends the child without running the exit handlers and
        // stream flushes it inherited from the test program.
        _exit(127);
    }
    const bool wrote = vk_test::PumpUntil(
        [&] { return vktest::ReadFile(registryFile).find("4.60") != std::string::npos; }, 30000);
    // The client is killed and reaped before the result is asserted, so a failed wait does not
    // leave it running.
    kill(-pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    ASSERT_TRUE(wrote);
    CRegistry::Instance().UseFile(registryFile);  // read what the other program wrote
    site.PublishSigned(kList, "VERSION=4.70\r\n" + File("a.dll", "a"));
    Open();
    ASSERT_TRUE(dlg->IsShown()) << (boxes.Count() ? boxes.Shown()[0].text : wxString());
    EXPECT_TRUE(dlg->VersionText().Contains(L"当前版本4.60,可升级到最新版本4.70")) << dlg->VersionText();
}
