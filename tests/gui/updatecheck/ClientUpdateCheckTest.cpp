// The client's daily update check after a real login against kbserver, with the local HTTPS update
// site: a signed announcement of a newer version starts the updater and the client closes; a failed
// updater download starts nothing and the client stays; a second login that day asks nothing.
#include <filesystem>

#include "KbServerProcess.h"
#include "kb/UserSession.h"
#include "tests/gui/login/LoginDialogTest.h"
#include "tests/integration/support/UpdateSite.h"
#include "ui/UserLoginDlg.h"

VK_GUI_TEST_APP(CKelmarApp);

namespace fs = std::filesystem;

namespace {

const std::string kList = "/NetUpload/4.00.txt";
// Published with .exe, but stored by the client as UpdateVelkorWU, the name after the equals sign
// in the list's UPDATER line.
const std::string kUpdater = "/Download/UpdateVelkorWU.exe";
// This script acts as the updater. It writes its marker next to itself by way of $0, so the
// working directory does not matter.
const std::string kUpdaterScript = "#!/bin/sh\necho ran > \"$(dirname \"$0\")/updater-started\"\n";

// A login through the real dialog sets off the check: the client reads the signed list, fetches
// the updater, compares its hash and starts it. Tests judge the outcome by the files in the
// program folder, the requests the site saw and whether the frame lives on.
class ClientUpdateCheck : public ClientFixture {
  protected:
    // The site and kbserver must be running before their host, key and port can be read, and the
    // settings must be in place before the login that uses them.
    void SetUp() override {
        ClientFixture::SetUp();
        ASSERT_TRUE(site.Start(true));
        site.Publish(kUpdater, kUpdaterScript);
        // The hash is taken from the same bytes that were published, so an undamaged download
        // matches it.
        site.PublishSigned(kList, "VERSION=4.70\r\nUPDATER SHA256:" + vktest::Sha256Hex(kUpdaterScript) +
                                      "=UpdateVelkorWU\r\nDOWNLOAD=VelkorKm_Client\r\n");
        CProfile& p = CProfile::Instance();
        p.WriteString(L"Update", L"UpdateHost", Utf8ToWide(site.Host()));
        p.WriteString(L"Update", L"UpdateCaFile", Utf8ToWide(vktest::Certificates().caFile));
        p.WriteString(L"Update", L"UpdatePublicKey", Utf8ToWide(site.PublicKey()));
        const std::string data = m_dir.File("kbdata.ini");
        ASSERT_TRUE(
            vk_test::WriteFile(data,
                               "[server]\nunit = 测试单位\n[department 1]\nname = 部门1\n"
                               "[user 1001]\nlogin = zhang\npassword = pw\nname = 张三\ndepartment = 1\n"
                               "visibleDepartments = 1\n[library 1]\nname = 资料库1\naccess = lib-1\n"
                               "right = 15\n"));
        ASSERT_TRUE(server.Start(data)) << server.Error();
        ASSERT_TRUE(Start());
        f = Frame();
        WithoutFileServer();
        f->UserSession().m_strUserServerAddr = L"127.0.0.1";
        f->UserSession().m_nUserServerPort = server.UserPort();
        f->m_strLocalMapPath = wxString::FromUTF8(m_dir.Path()) + "/";
        m_boxes.Clear();
    }
    // Returns as soon as the login is recorded. The update check may still be running, so callers
    // wait for its result themselves.
    void LogIn() {
        auto* dlg = new CUserLoginDlg(*f);
        dlg->Show();
        Type(dlg, CUserLoginDlg::ID_USER_NAME, L"zhang");
        Type(dlg, CUserLoginDlg::ID_PASSWORD, L"pw");
        Click(dlg, wxID_OK);
        ASSERT_TRUE(vk_test::PumpUntil([&] { return f->UserSession().m_bLoggedIn != 0; }));
    }
    // The check has ended and its end was handled.
    bool CheckEnded() {
        // Once the check stops running, the comma expression handles the events still pending and
        // yields true. On a timeout the pump is skipped and the result is false.
        return vk_test::PumpUntil([&] { return !f || !f->UserSession().UpdateCheck().Running(); }, 20000) &&
               (vk_test::PumpPending(), true);
    }
    bool UpdaterRan() {
        // The script runs as a process of its own, so its marker may appear a little after it was
        // started.
        return vk_test::PumpUntil([&] { return fs::exists(m_programDir + "/updater-started"); }, 5000);
    }

    CKbServerProcess server;
    vktest::UpdateSite site;
    CMainFrame* f = nullptr;
};

}  // namespace

TEST_F(ClientUpdateCheck, ASignedNewerVersionStartsTheUpdaterAndTheClientCloses) {
    // The weak reference turns null when the frame is destroyed, whereas the raw pointer f would
    // keep its old value.
    wxWeakRef<wxWindow> window(f);
    LogIn();
    ASSERT_TRUE(vk_test::PumpUntil([&] { return !window; }, 20000));  // closed after the updater started
    EXPECT_TRUE(UpdaterRan());
    EXPECT_EQ(vktest::ReadFile(m_programDir + "/UpdateVelkorWU"), kUpdaterScript);
    EXPECT_EQ(CProfile::Instance().GetString(L"Update", L"UpdateDate"), Utf8ToWide(TodayText()));
    EXPECT_EQ(m_boxes.Count(), 0u);  // nothing is shown
}

TEST_F(ClientUpdateCheck, AFailedUpdaterDownloadStartsNothingAndASecondLoginThatDayAsksNothing) {
    // The rule touches only the updater's path, so the list still arrives and verifies, and the
    // failure comes from the download alone.
    site.SetRule(kUpdater, R"({"cut": 5})");
    LogIn();
    ASSERT_TRUE(CheckEnded());
    EXPECT_EQ(f->UserSession().UpdateCheck().LastOutcome().result, UpdateCheckOutcome::Result::Failed);
    EXPECT_TRUE(f->IsShown());
    EXPECT_FALSE(fs::exists(m_programDir + "/updater-started"));
    EXPECT_FALSE(fs::exists(m_programDir + "/UpdateVelkorWU"));
    EXPECT_EQ(site.RequestCount(kList), 1);
    EXPECT_EQ(m_boxes.Count(), 0u);

    // The same user logs in again the same day: the site is not asked again.
    site.SetRule(kUpdater, "");
    // Cleared so that the empty request log checked below speaks for the second login only.
    site.ClearRequests();
    // The login state is reset by hand. Without this, the wait for the user list would be met at
    // once by the value left from the first login.
    f->UserSession().m_bLoggedIn = 0;
    f->UserSession().m_bUserListCompleted = false;
    ASSERT_EQ(f->UserSession().ConnectAndGreet(), 1);
    ASSERT_TRUE(vk_test::PumpUntil([&] { return f->UserSession().m_bUserListCompleted; }));
    // Gives a check triggered by the finished login the chance to start before the test says there
    // is none.
    vk_test::PumpPending();
    EXPECT_FALSE(f->UserSession().UpdateCheck().Running());
    EXPECT_TRUE(site.Requests().empty());
    EXPECT_TRUE(f->IsShown());
}
