// The login, server-settings and password-change dialogs on a started client.
#include "tests/gui/login/LoginDialogTest.h"

#include <wx/dcclient.h>
#include <wx/filefn.h>
#include <wx/filepicker.h>

#include "platform/ui/ModalDialog.h"
#include "ui/AlterUserPasswordDlg.h"
#include "ui/NoticeDlg.h"
#include "ui/ServerSettingDlg.h"
#include "ui/UserLoginDlg.h"
#include "views/HtmlViewsView.h"

// Dialogs are shown without a modal loop, filled in by control id and sent button and key events;
// the tests then check the recorded message boxes, the session fields and the stored settings. No
// test here starts a server, so an accepted login is judged by the values handed to the session.
// The fixture starts the client and empties the box record before each test. Tests that fake a
// logged-in user set the session's user id themselves and put it back to -1 at the end. The notice
// dialog tests run on the same fixture under an alias.
VK_GUI_TEST_APP(CKelmarApp);

namespace {

class LoginDialogs : public ClientFixture {
  protected:
    // A failed ASSERT in SetUp() keeps the test body from running, so the tests can use Frame()
    // without checking that the client started. The boxes are cleared last, so that one shown
    // during the start does not count in a test.
    void SetUp() override {
        ClientFixture::SetUp();
        ASSERT_TRUE(Start());
        m_boxes.Clear();
    }
    // A login dialog as the login command opens it, shown without a modal loop.
    CUserLoginDlg* OpenLogin() {
        // The caller ends the dialog with Destroy(), which for a top-level window queues the
        // deletion for the event loop instead of deleting at once.
        auto* dlg = new CUserLoginDlg(*Frame());
        dlg->Show();
        return dlg;
    }
    // Sets the values that OK checks directly in the running session and frame, without going
    // through the settings dialog or the profile.
    void Configure(const wxString& address, int port, const wxString& folder) {
        Frame()->UserSession().m_strUserServerAddr = address;
        Frame()->UserSession().m_nUserServerPort = port;
        Frame()->m_strLocalMapPath = folder;
    }
    // No box at all gives an empty string, so a comparison with an expected text fails instead of
    // reading past an empty record.
    wxString LastBox() { return m_boxes.Count() ? m_boxes.Shown().back().text : wxString(); }
};

// Each refused row has one bad value, so the single box expected tells which check stopped it.
// Blanks count as missing for the address, the folder and the password. The first accepted row
// sits on both limits: 25 characters make 50 bytes of name and 10 make 20 bytes of password.
TEST_F(LoginDialogs, OkChecksTheSettingsAndTheEntriesInOrder) {
    const wxString name26(wxUniChar(L'张'), 26), name25(wxUniChar(L'张'), 25);
    struct Case {
        const wchar_t* address;
        int port;
        const wchar_t* folder;
        wxString user, password;
        const wchar_t* message;  // null: accepted and handed to the session
    } cases[] = {
        {L"  ", 9000, L"/tmp/", L"zhang", L"pw", L"请首先配置服务器IP地址!"},
        {L"127.0.0.1", 0, L"/tmp/", L"zhang", L"pw", L"请配置服务器端口!"},
        {L"127.0.0.1", 9000, L" ", L"zhang", L"pw", L"请首先配置网络知识库在本地磁盘的映射路径!"},
        {L"127.0.0.1", 9000, L"/tmp/", L"zhang", L"   ", L"请输入用户密码!"},
        // The fields carry 50 and 20 bytes of GBK: 26 Chinese characters are 52 bytes.
        {L"127.0.0.1", 9000, L"/tmp/", name26, L"pw", L"用户名过长，最多50个字节(25个汉字)!"},
        {L"127.0.0.1", 9000, L"/tmp/", L"zhang", wxString(wxUniChar(L'密'), 11),
         L"用户密码过长，最多20个字节!"},
        {L"127.0.0.1", 9000, L"/tmp/", name25, wxString(wxUniChar(L'密'), 10), nullptr},
        {L"127.0.0.1", 9000, L"/tmp/", L"", L" pw ", nullptr},  // an empty name is not refused
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message ? c.message : L"accepted");
        Configure(c.address, c.port, c.folder);
        // Emptied for each row, so that a name found afterwards can only come from this row's
        // dialog.
        Frame()->UserSession().m_strUserName.clear();
        CUserLoginDlg* dlg = OpenLogin();
        Type(dlg, CUserLoginDlg::ID_USER_NAME, c.user);
        Type(dlg, CUserLoginDlg::ID_PASSWORD, c.password);
        m_boxes.Clear();
        Click(dlg, wxID_OK);
        if (c.message) {
            // ASSERT, because the lines below read the first box and need it to exist.
            ASSERT_EQ(m_boxes.Count(), 1u);
            EXPECT_EQ(m_boxes.Shown()[0].text, c.message);
            EXPECT_EQ(m_boxes.Shown()[0].caption, L"提示");
            EXPECT_TRUE(Frame()->UserSession().m_strUserName.empty());  // nothing went to the session
        } else {
            EXPECT_EQ(Frame()->UserSession().m_strUserName, c.user);
            // The password arrives trimmed, " pw " as "pw", while the name is compared as typed.
            EXPECT_EQ(Frame()->UserSession().m_strPassword, wxString(c.password).Strip(wxString::both));
            // The "?" fallback makes a missing entry fail even in the row whose expected name is
            // empty.
            EXPECT_EQ(Setting(L"UserLogin").value_or(L"?"), c.user.ToStdWstring());
        }
        EXPECT_TRUE(dlg->IsShown());  // the login result closes it, never OK itself
        dlg->Destroy();
    }
}

TEST_F(LoginDialogs, ShowsTheServerAndOffersTheGuideOnlyBeforeTheFirstLogin) {
    Configure(L"10.1.2.3", 9000, L"/tmp/");
    CUserLoginDlg* dlg = OpenLogin();
    EXPECT_EQ(Frame()->m_pLoginDlg, dlg);
    EXPECT_EQ(TextOf(dlg, CUserLoginDlg::ID_SERVER_TEXT), L"正在连接到服务器 10.1.2.3");
    EXPECT_EQ(TextOf(dlg, CUserLoginDlg::ID_HELP_LINK), L"点击查看登陆帮助");
    dlg->Destroy();
    // Lets the queued deletion happen before the frame's pointer is checked.
    vk_test::PumpPending();
    EXPECT_EQ(Frame()->m_pLoginDlg, nullptr);

    // Both entries must be in the profile before the next dialog is created, which then shows the
    // stored name and leaves the link text empty.
    CProfile::Instance().WriteInt(L"Settings", L"LastUserID", 1001);
    CProfile::Instance().WriteString(L"Settings", L"UserLogin", L"张三");
    dlg = OpenLogin();
    EXPECT_EQ(TextOf(dlg, CUserLoginDlg::ID_HELP_LINK), L"");
    EXPECT_EQ(wxDynamicCast(dlg->FindWindow(CUserLoginDlg::ID_USER_NAME), wxTextCtrl)->GetValue(), L"张三");
    dlg->Destroy();
}

// Esc depends on the session's user id: the same dialog ignores it at -1 and closes at 1001,
// clearing the frame's pointer as it goes.
TEST_F(LoginDialogs, EscapeDoesNothingBeforeALoginAndASecondCommandOpensNothing) {
    CUserLoginDlg* dlg = OpenLogin();
    PressEscape(dlg);
    EXPECT_TRUE(dlg->IsShown());
    EXPECT_EQ(Frame()->m_pLoginDlg, dlg);

    int opened = 0;
    {
        // A dialog opened by the command would be counted and cancelled here instead of blocking
        // the test in its modal loop. The inner block limits the responder to this one command.
        CScopedModalDialogResponder count([&](wxDialog&) {
            ++opened;
            return static_cast<int>(wxID_CANCEL);
        });
        Frame()->OnKbLogin();
    }
    EXPECT_EQ(opened, 0);

    Frame()->UserSession().m_nUserId = 1001;  // a user is logged in: Esc closes it
    PressEscape(dlg);
    EXPECT_FALSE(dlg->IsShown());
    EXPECT_EQ(Frame()->m_pLoginDlg, nullptr);
    dlg->Destroy();
    Frame()->UserSession().m_nUserId = -1;
}

TEST_F(LoginDialogs, TheCommandsOpenTheirDialogsAndLoginIsOfferedOnlyToNobody) {
    std::vector<wxString> titles;
    // Cancelling at once lets each command return without input, and the titles keep the order in
    // which the dialogs came up.
    CScopedModalDialogResponder record([&](wxDialog& d) {
        titles.push_back(d.GetTitle());
        return static_cast<int>(wxID_CANCEL);
    });
    for (int id : {CMainFrame::ID_LIBRARY_LOGIN, CMainFrame::ID_CHANGE_PASSWORD}) {
        wxCommandEvent command(wxEVT_MENU, id);
        Frame()->ProcessWindowEvent(command);
    }
    EXPECT_EQ(titles, (std::vector<wxString>{L"用户登陆", L"更改用户密码"}));
    for (int user : {-1, 1001}) {
        Frame()->UserSession().m_nUserId = user;
        // The handler's answer is stored in the event, so each user id gets a new one.
        wxUpdateUIEvent update(CMainFrame::ID_LIBRARY_LOGIN);
        Frame()->ProcessWindowEvent(update);
        EXPECT_EQ(update.GetEnabled(), user == -1);
    }
    Frame()->UserSession().m_nUserId = -1;
}

// The user id must be set before the dialog opens, as that is when OK gets disabled. EnableLogin()
// then enables it although the id is still 1001.
TEST_F(LoginDialogs, LoginIsDisabledWhileAUserIsLoggedIn) {
    Frame()->UserSession().m_nUserId = 1001;
    CUserLoginDlg* dlg = OpenLogin();
    EXPECT_FALSE(dlg->FindWindow(wxID_OK)->IsEnabled());
    dlg->EnableLogin();
    EXPECT_TRUE(dlg->FindWindow(wxID_OK)->IsEnabled());
    dlg->Destroy();
    Frame()->UserSession().m_nUserId = -1;
}

TEST_F(LoginDialogs, ServerSettingsAreSavedByOkAndTheTitleBarButNotByEscape) {
    Configure(L"127.0.0.1", 9000, L"/srv/map/");
    struct Case {
        int how;  // 0 OK, 1 title bar, 2 Esc
        bool saves;
    } cases[] = {{0, true}, {1, true}, {2, false}};
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        auto* dlg = new CServerSettingDlg(*Frame(), Frame());
        dlg->Show();
        EXPECT_EQ(wxDynamicCast(dlg->FindWindow(CServerSettingDlg::ID_PORT), wxTextCtrl)->GetValue(),
                  L"9000");
        // Each round types another port, 9100, 9101, then 9102, so a value saved in an earlier
        // round cannot pass for this one's.
        wxString port = wxString::Format(L"%d", 9100 + round++);
        Type(dlg, CServerSettingDlg::ID_HOST, L"192.168.0.7");
        Type(dlg, CServerSettingDlg::ID_PORT, port + L"x");  // read as the number it starts with
        wxDynamicCast(dlg->FindWindow(CServerSettingDlg::ID_LOCAL_PATH), wxDirPickerCtrl)
            ->SetPath(L"/data/知识库");
        if (c.how == 0)
            Click(dlg, wxID_OK);
        if (c.how == 1)
            dlg->Close();
        if (c.how == 2)
            PressEscape(dlg);
        EXPECT_FALSE(dlg->IsShown());
        if (c.saves) {
            EXPECT_EQ(Setting(L"ServerIpAddr").value_or(L""), L"192.168.0.7");
            // The setting keeps the text as typed, such as "9100x", while the session gets the
            // number 9100.
            EXPECT_EQ(Setting(L"ServerPort").value_or(L""), (port + L"x").ToStdWstring());
            // The folder was picked without a final slash; both the setting and the frame's path
            // have one added.
            EXPECT_EQ(Setting(L"ServerToLocPath").value_or(L""), L"/data/知识库/");
            EXPECT_EQ(Frame()->UserSession().m_nUserServerPort, wxAtoi(port));
            EXPECT_EQ(Frame()->m_strLocalMapPath, L"/data/知识库/");
        } else {
            EXPECT_EQ(Frame()->UserSession().m_nUserServerPort, 9000);
        }
        // Undoes the round: the next dialog must open on port 9000 again, and the address must be
        // saved anew to be found.
        CProfile::Instance().WriteString(L"Settings", L"ServerIpAddr", L"");
        Configure(L"127.0.0.1", 9000, L"/srv/map/");
        dlg->Destroy();
    }
}

// The comparison is case-sensitive, so "secret1" fails against "Secret1". The last row passes that
// check and fails on length: 11 characters of two bytes make 22, over the limit of 20.
TEST_F(LoginDialogs, PasswordChangeChecksTheOldPasswordExactly) {
    Frame()->UserSession().m_strDisplayName = L"张三";
    Frame()->UserSession().m_strPassword = L"Secret1";
    struct Case {
        const wchar_t* old;
        wxString fresh;
        const wchar_t* message;
    } cases[] = {
        {L"", L"new1", L"当前用户密码不正确，请重新填写!"},
        {L"secret1", L"new1", L"当前用户密码不正确，请重新填写!"},
        {L"Secret1", wxString(wxUniChar(L'新'), 11), L"新密码过长，最多20个字节!"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        auto* dlg = new CAlterUserPasswordDlg(*Frame());
        dlg->Show();
        EXPECT_EQ(TextOf(dlg, CAlterUserPasswordDlg::ID_PROMPT), L"对当前用户'张三'进行密码修改");
        Type(dlg, CAlterUserPasswordDlg::ID_OLD_PASSWORD, c.old);
        Type(dlg, CAlterUserPasswordDlg::ID_NEW_PASSWORD, c.fresh);
        m_boxes.Clear();
        Click(dlg, wxID_OK);
        ASSERT_EQ(m_boxes.Count(), 1u);
        EXPECT_EQ(LastBox(), c.message);
        EXPECT_TRUE(dlg->IsShown());
        EXPECT_EQ(Frame()->UserSession().m_strPassword, L"Secret1");
        dlg->Destroy();
    }
}

}  // namespace

namespace {

using NoticeDialog = LoginDialogs;

TEST_F(NoticeDialog, WrapsItsTextInsideTheLabelAndBreaksChineseAnywhere) {
    auto* dlg = new CViewHelpDlg(Frame());
    dlg->Show();
    wxClientDC dc(dlg->m_pText);
    const int width = 200;
    struct Case {
        wxString text;
        size_t minLines;
    } cases[] = {
        {wxString(wxUniChar(L'字'), 60), 3},
        {L"please reconnect the library service before you go on", 2},
        {L"   您现在不能继续进行操作，原因是向后台服务发送的请求未能回复", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        dlg->SetNoticeText(c.text);
        dlg->ApplyTextFont();
        std::vector<wxString> lines = dlg->m_pText->WrappedLines(dc, width);
        // A lower bound, since the exact number of lines depends on the font in use.
        EXPECT_GE(lines.size(), c.minLines);
        wxString joined;
        for (const wxString& line : lines) {
            EXPECT_LE(dc.GetTextExtent(line).GetWidth(), width) << line;
            joined += line;
        }
        // Nothing is lost but the blanks a Latin line was broken at.
        wxString expected = c.text;
        // Only the Latin text is compared without its blanks, on both sides. The Chinese texts
        // must come back exactly, including the leading blanks of the third.
        if (c.text.StartsWith(L"please")) {
            expected.Replace(L" ", L"");
            joined.Replace(L" ", L"");
        }
        EXPECT_EQ(joined, expected);
    }
    dlg->Destroy();
}

TEST_F(NoticeDialog, TheHelpButtonOpensThePageOfTheNoticesKind) {
    struct Case {
        int kind;
        const wchar_t* page;
    } cases[] = {{1, L"TransfilePro.htm"}, {2, L"NetDownReConnect.htm"}, {3, L"DownloadZeroFile.htm"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.page);
        auto* dlg = new CViewHelpDlg(Frame());
        EXPECT_EQ(Frame()->m_pNoticeDlg, dlg);
        dlg->Show();
        // The kind is taken at the click, so setting it after the dialog was built is early
        // enough.
        Frame()->m_nHelpPageChoice = c.kind;
        // An open view is reused, so the expected count is max(0, 1) = 1 when there is none yet
        // and max(1, 1) = 1 when there is one.
        const size_t views = std::max<size_t>(Frame()->m_webViews.size(), 1);
        Click(dlg, CViewHelpDlg::IDC_VIEW_HELP);
        EXPECT_EQ(Frame()->m_pNoticeDlg, nullptr);
        // The page opens in the web view in front, or in a new one when none is.
        ASSERT_TRUE(vk_test::PumpUntil([&] {
            // The size is compared first and views is at least 1, so back() is not reached on an
            // empty list.
            return Frame()->m_webViews.size() == views &&
                   Frame()->m_webViews.back()->GetCurrentAddress().EndsWith(wxString(L"/Help_Net/") + c.page);
        }));
        EXPECT_TRUE(wxFileExists(wxString::FromUTF8(m_programDir) + L"/Help_Net/" + c.page));
    }
    // Any other kind opens nothing.
    Frame()->m_nHelpPageChoice = 0;
    const size_t views = Frame()->m_webViews.size();
    Frame()->OnKbHelpPage();
    EXPECT_EQ(Frame()->m_webViews.size(), views);
}

}  // namespace
