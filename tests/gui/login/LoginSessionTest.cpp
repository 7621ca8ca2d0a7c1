// Logging in through the login dialog against kbserver: the session tables after a good login, every
// refused result, the notices and the kick-out, a second login as another user, and the password
// change.
#include <wx/statusbr.h>

#include <algorithm>
#include <sstream>

#include "KbServerProcess.h"
#include "platform/ui/ModalDialog.h"
#include "tests/gui/login/LoginDialogTest.h"
#include "tests/integration/support/KbLoginData.h"
#include "ui/AlterUserPasswordDlg.h"
#include "ui/UserLoginDlg.h"

// Starts a kbserver process, usually on data the test has written, logs the client in and compares
// the session tables, texts and sent packet codes with that data. StartWith() has to come first;
// LogIn() then types, clicks and waits for the user list, and Settle() makes sure no earlier reply
// is still on its way. Commands to the server force login results and push notices, while
// RawPacket lays out packets byte by byte for replies in an unusual order. The client runs in the
// test's own process, so waits for its state go through PumpUntil(), which lets it handle what has
// arrived.
VK_GUI_TEST_APP(CKelmarApp);

namespace {

// Used from both sides: one test expects it as the text that comes with KICK, the other sends it
// in an ordinary notice and expects the same ending.
const wchar_t kKickText[] = L"你已经被管理员踢出来了，如有问题，请和管理员联系!";

using vk_test::Data;

// The server is a member and is therefore destroyed after TearDown() has taken the client down.
// The pointer f is not reset when the window goes, so tests that close the window follow it
// through a wxWeakRef.
class LoginSession : public ClientFixture {
  protected:
    // The order is fixed: the data file must exist before the server is started on it, and the
    // server must run before its port can be given to the session.
    void StartWith(const Data& data) {
        const std::string path = m_dir.File("kbdata.ini");
        ASSERT_TRUE(vk_test::WriteFile(path, data.Text()));
        ASSERT_TRUE(server.Start(path)) << server.Error();
        ASSERT_TRUE(Start());
        f = Frame();
        WithoutFileServer();
        f->UserSession().m_strUserServerAddr = L"127.0.0.1";
        f->UserSession().m_nUserServerPort = server.UserPort();
        // OK refuses a login without a local path, so the test's own directory is set, with the
        // final slash that saved paths carry.
        f->m_strLocalMapPath = wxString::FromUTF8(m_dir.Path()) + "/";
        m_boxes.Clear();
    }
    void TearDown() override {
        // The weak reference is null if the dialog has already been deleted; otherwise the dialog
        // is ended before the client.
        if (dlg)
            dlg->Destroy();
        ClientFixture::TearDown();
    }
    // Types the credentials into the login dialog and presses "登陆".
    void PressLogin(const wxString& user, const wxString& password) {
        // One dialog serves several tries: it is created on the first call and reused as long as
        // it exists, so a test can try again after a refusal in the same window.
        if (!dlg) {
            dlg = new CUserLoginDlg(*f);
            dlg->Show();
        }
        Type(dlg, CUserLoginDlg::ID_USER_NAME, user);
        Type(dlg, CUserLoginDlg::ID_PASSWORD, password);
        Click(dlg, wxID_OK);
    }
    // Everything the client has sent is answered, and handled, once the notice shows: the server
    // answers in arrival order, so the keep-alive is the client's last packet only after the
    // answers to all before it went out, and the notice follows them on the same connection.
    bool Settle() {
        // Counted before the notice is requested, so a box that is already there cannot end the
        // wait.
        size_t before = m_boxes.Count();
        f->UserSession().SendUserServiceKeepAlive();
        if (server.Command("WAITLAST user 0 5000") != "OK" || server.Command("NOTICE sync|sync") != "OK")
            return false;
        // Replies handled on the way may show boxes of their own, so the caption of the last one
        // is checked too. The count comes first and guarantees that back() has an element.
        return vk_test::PumpUntil(
            [&] { return m_boxes.Count() > before && m_boxes.Shown().back().caption == "sync"; });
    }
    // The completion flag is not reset here. After an earlier login it is still set and would end
    // the wait at once, so tests that connect again clear it first.
    bool LogIn(const wxString& user, const wxString& password) {
        PressLogin(user, password);
        return vk_test::PumpUntil([&] { return f->UserSession().m_bUserListCompleted; }) && Settle();
    }
    // Codes the client sent on the user service since the last call.
    std::vector<std::uint16_t> SentCodes() {
        std::vector<std::uint16_t> codes;
        for (const auto& p : server.Received("user")) codes.push_back(p.code);
        return codes;
    }
    static size_t Count(const std::vector<std::uint16_t>& codes, std::uint16_t code) {
        return std::count(codes.begin(), codes.end(), code);
    }
    wxString StatusBarText() { return f->GetStatusBar() ? f->GetStatusBar()->GetStatusText(0) : wxString(); }

    CKbServerProcess server;
    CMainFrame* f = nullptr;
    wxWeakRef<CUserLoginDlg> dlg;  // gone with the main window
};

// The parameter is the number of users in the server's data, so one body covers lists of different
// lengths.
class GoodLogin : public LoginSession, public ::testing::WithParamInterface<int> {};

TEST_P(GoodLogin, FillsTheTablesWhateverThePacketBoundaries) {
    Data data;
    data.users = GetParam();
    data.online = 149;  // with the user itself: 100 + 50
    data.extraUser = "adminLibraries = 3 4\n";
    StartWith(data);
    ASSERT_TRUE(LogIn(L"zhang", L"pw"));

    EXPECT_FALSE(dlg->IsShown());  // the login result closed it
    EXPECT_EQ(f->m_pLoginDlg, nullptr);
    EXPECT_EQ(f->UserSession().m_nUserId, 1001);
    EXPECT_EQ(f->UserSession().m_strDisplayName, L"张三");
    EXPECT_EQ(f->UserSession().m_strAppTitle, L"奥凡特测试单位知识文件管理系统");
    EXPECT_EQ(f->GetTitle(), L"欢迎登陆奥凡特测试单位知识文件管理系统");
    EXPECT_EQ(f->UserSession().m_strStatusText, L"张三 已登陆，身份：普通用户");
    EXPECT_EQ(StatusBarText(), f->UserSession().m_strStatusText);

    const CSessionTables& t = f->UserSession().m_tables;
    // ASSERT, because the loop below indexes up to this size.
    ASSERT_EQ(t.users.size(), static_cast<size_t>(GetParam()));
    // The data numbers its users from 0: with 11 of them the last has id 2010 and a name ending in
    // 10. Comparing by index also checks that the list keeps the order of the data.
    for (int u = 0; u < GetParam(); ++u) {
        EXPECT_EQ(t.users[u].userId, 2000 + u);
        EXPECT_EQ(t.users[u].name, L"用户" + std::to_wstring(u));
        EXPECT_EQ(t.users[u].departmentId, 1);
    }
    // The logged-in user 1001 adds to neither count: with parameter 0 both are empty.
    EXPECT_EQ(t.userNameCache.size(), t.users.size());
    ASSERT_EQ(t.departments.size(), 11u);  // 10 + 1
    EXPECT_EQ(t.departments[10].name, L"部门11");
    ASSERT_EQ(t.libraries.size(), 4u);  // 3 + 1
    EXPECT_EQ(t.libraries[3].name, L"资料库4");
    EXPECT_EQ(t.libraries[3].accessText, L"lib-4");
    EXPECT_EQ(t.libraries[3].servicePort, server.LibraryPort());
    EXPECT_EQ(t.administeredLibraries, (std::vector<int>{3, 4}));
    EXPECT_EQ(t.onlineUsers.size(), 150u);
    // An unknown id gives an empty name, which is the case when the data has no users.
    EXPECT_EQ(f->UserSession().FindUserName(2000), GetParam() ? L"用户0" : L"");
    EXPECT_EQ(f->UserSession().FindDepartmentIdByName(L"部门2"), 2);

    // The chain: lists, after-libraries, after-departments, after list A, the ids, after the users
    // (once), the identity request (once).
    const auto codes = SentCodes();
    // Exactly one of each: a second one would mean that a list spread over several packets had set
    // off the next request more than once.
    for (std::uint16_t code : {0x1000, 0x1603, 0x100C, 0x100D, 0x100E, 0x1004, 0x1700})
        EXPECT_EQ(Count(codes, code), 1u) << std::hex << code;
    EXPECT_EQ(CProfile::Instance().GetInt(L"LastHistory", L"UserID", -1), 1001);
    EXPECT_EQ(CProfile::Instance().GetInt(L"LastHistory", L"ServerPort", -1), server.UserPort());
    // The setting holds the login name as typed, not the display name.
    EXPECT_EQ(Setting(L"UserLogin").value_or(L""), L"zhang");
}

// With 0 the user list is empty and must still be reported as completed, or LogIn() would fail.
// The other values vary where the list ends.
INSTANTIATE_TEST_SUITE_P(Users, GoodLogin, ::testing::Values(0, 1, 10, 11, 25));

TEST_F(LoginSession, ResultOneIsAcceptedAndGoesStraightToTheDepartmentIds) {
    StartWith(Data{});
    // The credentials are correct, so the forced result is what makes this login differ from an
    // ordinary one.
    ASSERT_EQ(server.Command("LOGINRESULT 1"), "OK");
    ASSERT_TRUE(LogIn(L"zhang", L"pw"));
    EXPECT_EQ(f->UserSession().m_nUserId, 1001);
    EXPECT_EQ(f->UserSession().m_tables.users.size(), 3u);
    const auto codes = SentCodes();
    // Result 1 leaves out this one step of the chain; the requests after it still go out once each
    // and the users arrive as usual.
    EXPECT_EQ(Count(codes, 0x100D), 0u);
    EXPECT_EQ(Count(codes, 0x100E), 1u);
    EXPECT_EQ(Count(codes, 0x1004), 1u);
}

// Rows with -1 are refused by the data itself: no such login, a wrong password, and user 3001 with
// its closed flag. The others force a result on correct credentials, with 9 bringing up the
// general text about a broken network or other causes.
TEST_F(LoginSession, EachRefusedResultShowsItsOwnTextAndLeavesTheDialogOpen) {
    Data data;
    data.more = "[user 3001]\nlogin = closed\npassword = pw\nname = 封闭\ndepartment = 1\nclosed = 1\n";
    StartWith(data);
    struct Case {
        const wchar_t* user;
        const wchar_t* password;
        int forced;  // -1: the server's own answer
        const wchar_t* text;
    } cases[] = {
        {L"nobody", L"pw", -1, L"登陆错误:不存在该用户"},
        {L"zhang", L"wrong", -1, L"登陆错误:该用户密码错误"},
        {L"zhang", L"pw", 4, L"登陆错误:查找到多个用户"},
        {L"zhang", L"pw", 5, L"登陆错误:该用户已经在其它地方登陆"},
        {L"closed", L"pw", -1, L"登陆错误:管理员已经将你的帐号封闭，如有问题，请和管理员联系"},
        {L"zhang", L"pw", 9, L"登陆错误:可能因为网络中断或者其他原因"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // A forced result holds for one login: the closed account after the 5 and the last login
        // after the 9 get the server's own answer again.
        if (c.forced >= 0) {
            ASSERT_EQ(server.Command("LOGINRESULT " + std::to_string(c.forced)), "OK");
        }
        m_boxes.Clear();
        // LogIn() would not do here, since it waits for a user list that a refused login does not
        // bring.
        PressLogin(c.user, c.password);
        ASSERT_TRUE(vk_test::PumpUntil([&] { return m_boxes.Count() > 0; }));
        EXPECT_EQ(m_boxes.Shown()[0].text, c.text);
        EXPECT_EQ(m_boxes.Shown()[0].caption, L"错误");
        EXPECT_EQ(StatusBarText(), c.text);
        EXPECT_TRUE(dlg->IsShown());
        // OK has to be usable again, because the next row clicks it in the same dialog.
        EXPECT_TRUE(dlg->FindWindow(wxID_OK)->IsEnabled());
        EXPECT_EQ(f->UserSession().m_nUserId, -1);
        EXPECT_EQ(f->UserSession().m_bLoggedIn, 0);
    }
    // The dialog is still good for a try that succeeds.
    ASSERT_TRUE(LogIn(L"zhang", L"pw"));
    EXPECT_EQ(f->UserSession().m_nUserId, 1001);
}

// In a NOTICE command the part before the bar becomes the caption and the part after it the text.
// The other two commands carry no caption; the client shows its own, and puts the 4.70 into the
// version text.
TEST_F(LoginSession, NoticesAreShownAndTheKickOutClosesTheWindowAfterItsNotice) {
    StartWith(Data{});
    ASSERT_TRUE(LogIn(L"zhang", L"pw"));
    struct Case {
        const char* command;
        const wchar_t* caption;
        const wchar_t* text;
    } cases[] = {
        {"NOTICE 系统维护|今晚十点停机维护", L"系统维护", L"今晚十点停机维护"},
        {"VERSIONNOTICE 4.70", L"客户端版本通知", L"系统后台仅支持版本'4.70'，请更新下载!"},
        {"SUSPEND", L"系统休停", L"系统暂时处于停休状态，请稍后再试！"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        m_boxes.Clear();
        ASSERT_EQ(server.Command(c.command), "OK");
        ASSERT_TRUE(vk_test::PumpUntil([&] { return m_boxes.Count() > 0; }));
        EXPECT_EQ(m_boxes.Shown()[0].caption, c.caption);
        EXPECT_EQ(m_boxes.Shown()[0].text, c.text);
        // These notices leave the main window open, unlike the kick-out that follows.
        EXPECT_TRUE(f->IsShown());
    }

    // Taken while the window still exists: it turns null on deletion, whereas f would keep
    // pointing at freed memory.
    wxWeakRef<wxWindow> window(f);
    m_boxes.Clear();
    ASSERT_EQ(server.Command("KICK"), "OK");
    ASSERT_TRUE(vk_test::PumpUntil([&] { return !window; }));
    // The record of boxes outlives the window, so the notice can still be read after the wait.
    ASSERT_EQ(m_boxes.Count(), 1u);
    EXPECT_EQ(m_boxes.Shown()[0].caption, L"踢出通知");
    EXPECT_EQ(m_boxes.Shown()[0].text, kKickText);
    // The exit wrote the user who was kicked out.
    EXPECT_EQ(SettingNumber(L"LastUserID").value_or(0), 1001u);
}

TEST_F(LoginSession, AServerNoticeWithTheKickOutTextEndsTheProgramToo) {
    StartWith(Data{});
    ASSERT_TRUE(LogIn(L"zhang", L"pw"));
    wxWeakRef<wxWindow> window(f);
    // The caption differs from that of a real kick-out, so the text alone must be what ends the
    // program. It is converted to UTF-8 like the rest of the command.
    ASSERT_EQ(server.Command("NOTICE 通知|" + WideToUtf8(kKickText)), "OK");
    EXPECT_TRUE(vk_test::PumpUntil([&] { return !window; }));
}

// The first user administers a department and libraries and has item rights; the second has none
// of these and sees department 3 alone. Whatever is left of the first user's tables after the
// second login would therefore show up in the checks at the end.
TEST_F(LoginSession, ASecondLoginAsAnotherUserKeepsNothingOfTheFirst) {
    Data data;
    // Each right reads library:item code:level. Three belong to library 1 and one to library 2, so
    // opening library 1 must bring exactly 3 entries, the second being 010100 with level 7.
    data.extraUser =
        "adminDepartments = 1\nadminLibraries = 1 2\nrights = 1:010000:15 1:010100:7 1:020000:3 2:010000:9\n";
    data.more =
        "[user 1002]\nlogin = li\npassword = pw2\nname = 李四\ndepartment = 3\nvisibleDepartments = 3\n";
    StartWith(data);
    ASSERT_TRUE(LogIn(L"zhang", L"pw"));
    EXPECT_EQ(f->UserSession().m_strStatusText, L"张三 已登陆，身份：部门管理员");

    // The library session reports library 1 as opened; the server answers with its item rights.
    CKbPacket report(0x1005, 26);
    // The report carries the session number at offset 6, the user id at 10 and the library id at
    // 14.
    report.PutU32(6, f->UserSession().m_dwUserSession);
    report.PutU32(10, 1001);
    report.PutU32(14, 1);
    ASSERT_TRUE(f->UserSession().SendToUserService(report));
    ASSERT_TRUE(vk_test::PumpUntil([&] { return f->UserSession().m_tables.itemRights.size() == 3; }));
    EXPECT_EQ(f->UserSession().m_tables.itemRights[1].itemCode, L"010100");
    EXPECT_EQ(f->UserSession().m_tables.itemRights[1].rightLevel, 7);
    // The administrator check goes by the library that is current, so one from the first user's
    // list is set. It stays set through the second login, where the same check must then fail.
    f->LibrarySession().m_nLibraryId = 2;
    EXPECT_TRUE(f->UserSession().IsCurrentLibraryAdministrator());
    std::wstring name;
    EXPECT_TRUE(f->UserSession().FindCachedUserName(2000, name));

    // The second login bypasses the dialog: ConnectAndGreet() takes name and password from the
    // session. The completion flag must be cleared before it, or the wait below could be met by
    // the first login.
    f->UserSession().m_strUserName = L"li";
    f->UserSession().m_strPassword = L"pw2";
    f->UserSession().m_bUserListCompleted = false;
    ASSERT_EQ(f->UserSession().ConnectAndGreet(), 1);
    // The id is checked along with the flag, so that the list counts only once the second user is
    // the one logged in.
    ASSERT_TRUE(vk_test::PumpUntil(
        [&] { return f->UserSession().m_bUserListCompleted && f->UserSession().m_nUserId == 1002; }));
    ASSERT_TRUE(Settle());
    EXPECT_EQ(f->UserSession().m_strStatusText, L"李四 已登陆，身份：普通用户");
    EXPECT_TRUE(f->UserSession().m_tables.itemRights.empty());
    EXPECT_TRUE(f->UserSession().m_tables.administeredLibraries.empty());
    EXPECT_FALSE(f->UserSession().IsCurrentLibraryAdministrator());
    EXPECT_FALSE(f->UserSession().FindCachedUserName(2000, name));  // of the first user's department
    ASSERT_EQ(f->UserSession().m_tables.users.size(), 1u);          // department 3 holds 李四 alone
    EXPECT_EQ(f->UserSession().m_tables.userNameCache.size(), 1u);
}

TEST_F(LoginSession, ATooLongNameIsRefusedBeforeAnythingIsSent) {
    StartWith(Data{});
    PressLogin(wxString(wxUniChar(L'张'), 26), L"pw");
    ASSERT_EQ(m_boxes.Count(), 1u);
    EXPECT_EQ(m_boxes.Shown()[0].text, L"用户名过长，最多50个字节(25个汉字)!");
    // The refusal comes before any connection is made: the service is not marked open, no socket
    // exists and the server has received nothing.
    EXPECT_EQ(f->UserSession().m_bUserServiceOpen, 0);
    EXPECT_EQ(f->UserSession().m_pUserSocket, nullptr);
    EXPECT_TRUE(server.Received("user").empty());
}

TEST_F(LoginSession, APasswordChangeIsKeptOnlyWhenItWasSent) {
    StartWith(Data{});
    ASSERT_TRUE(LogIn(L"zhang", L"pw"));
    // Returns whether OK closed the dialog, not whether the change went through: the failed change
    // at the end returns true as well. The state is read before Destroy().
    auto change = [&](const wxString& old, const wxString& fresh) {
        auto* d = new CAlterUserPasswordDlg(*f);
        d->Show();
        Type(d, CAlterUserPasswordDlg::ID_OLD_PASSWORD, old);
        Type(d, CAlterUserPasswordDlg::ID_NEW_PASSWORD, fresh);
        Click(d, wxID_OK);
        bool closed = !d->IsShown();
        d->Destroy();
        return closed;
    };
    m_boxes.Clear();
    // The blanks around the new password are trimmed before it is stored.
    EXPECT_TRUE(change(L"pw", L"  新密码9  "));
    EXPECT_EQ(m_boxes.Count(), 0u);
    EXPECT_EQ(f->UserSession().m_strPassword, L"新密码9");

    // The server took it: a new session logs in with the stored (new) password.
    f->UserSession().m_bUserListCompleted = false;
    // This connects with the password held in the session, so result 0 shows that client and
    // server agree on the new one.
    ASSERT_EQ(f->UserSession().ConnectAndGreet(), 1);
    ASSERT_TRUE(vk_test::PumpUntil([&] { return f->UserSession().m_bUserListCompleted; }));
    EXPECT_EQ(f->UserSession().m_nLoginResult, 0);

    // A change that cannot be sent keeps the old password.
    f->UserSession().CloseUserService();
    f->UserSession().m_bUserServiceLost = 0;
    m_boxes.Clear();
    EXPECT_TRUE(change(L"新密码9", L"another"));
    ASSERT_EQ(m_boxes.Count(), 1u);
    EXPECT_EQ(m_boxes.Shown()[0].text, L"通讯中断,修改用户密码失败!");
    EXPECT_EQ(f->UserSession().m_strPassword, L"新密码9");
}

TEST_F(LoginSession, StoredMessagesArriveWithTheirFurtherContentAndAttachments) {
    Data data;
    const std::string longText(300, 'm');
    // Message 62 goes to another user and must not arrive, which leaves one entry in the table.
    // The 300 characters of message 61 have to be put together again from its first packet and the
    // further content.
    data.more =
        "[message 61]\nto = 1001\nfrom = 2000\ntime = 2026-12-18 09:30\ncontent = " + longText +
        "\nattachments = 900:1:方案.doc 901:1:说明.txt\n[message 62]\nto = 2000\nfrom = 1001\ncontent = no\n";
    StartWith(data);
    ASSERT_TRUE(LogIn(L"zhang", L"pw"));
    const CSessionTables& t = f->UserSession().m_tables;
    ASSERT_EQ(t.messages.size(), 1u);
    EXPECT_EQ(t.messages[0].messageId, 61u);
    EXPECT_EQ(t.messages[0].senderName, L"用户0");
    EXPECT_EQ(t.messages[0].senderUserId, 2000u);
    EXPECT_EQ(t.messages[0].content, std::wstring(300, L'm'));
    // Of each attachment entry in the data, the first part becomes the document id and the last
    // one its name.
    ASSERT_EQ(t.attachments.size(), 2u);
    EXPECT_EQ(t.attachments[1].documentName, L"说明.txt");
    EXPECT_EQ(t.attachments[1].documentId, 901u);
    EXPECT_EQ(t.attachments[1].messageId, 61u);
}

}  // namespace

namespace {

// A server packet laid out by hand, for what the server's own logic never sends.
struct RawPacket {
    std::vector<std::uint8_t> b;
    // The header is the code in bytes 0 and 1 and the total length in bytes 2 to 5, low byte
    // first; everything else stays zero until set. Code 0x2001 with length 681 (0x2A9) starts 01
    // 20 A9 02 00 00. The length must be at least 6 to hold this header.
    RawPacket(std::uint16_t code, std::uint32_t length) : b(length, 0) {
        b[0] = code & 0xFF;
        b[1] = code >> 8;
        U32(2, length);
    }
    // Writes low byte first. The offset is not checked, so at + 4 must lie within the packet's
    // length; the same care is needed with U8() and Text(). Returning the packet lets the calls be
    // chained.
    RawPacket& U32(size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) b[at + i] = (v >> (8 * i)) & 0xFF;
        return *this;
    }
    RawPacket& U8(size_t at, std::uint8_t v) {
        b[at] = v;
        return *this;
    }
    // Writes no terminator: the zero bytes from the constructor end the text, so the field must be
    // larger than the text.
    RawPacket& Text(size_t at, const std::wstring& w) {
        std::string s = WideToCodePage(w);
        std::copy(s.begin(), s.end(), b.begin() + at);
        return *this;
    }
};

// The user-service packets are all sent first and checked after one Settle(), whose notice follows
// them on the same connection. The second half turns to the library connection: the request set
// off by the right level, then what RequestOpenDocument() sends or holds back.
TEST_F(LoginSession, LivePacketsAndRepliesOutOfTheUsualOrder) {
    Data data;
    data.libraries = 0;  // no library opens by itself: the library connection is the test's
    StartWith(data);
    ASSERT_TRUE(LogIn(L"zhang", L"pw"));
    f->LibrarySession().m_strLibraryServerAddr = L"127.0.0.1";
    f->LibrarySession().m_nLibraryServerPort = server.LibraryPort();
    ASSERT_TRUE(f->LibrarySession().ConnectKnowledgeService());
    ASSERT_TRUE(server.WaitClient("library"));
    // An arbitrary session number that the library packets further down must carry.
    f->LibrarySession().m_dwLibrarySession = 777;
    // Called to drop the codes sent during the login, so that the counts below cover what follows.
    SentCodes();
    // Kept for comparison: running the completion step a second time must change neither the
    // status text nor the number of cached names.
    const wxString status = f->UserSession().m_strStatusText;
    const size_t cached = f->UserSession().m_tables.userNameCache.size();

    // A second end of the user list: the completion step has run for this login already.
    ASSERT_TRUE(server.Send("user", RawPacket(0x2001, 681).b));
    // Online changes: 2000 comes online twice, 1001 goes offline, an unknown id goes offline.
    ASSERT_TRUE(server.Send("user", RawPacket(0x2701, 115)
                                        .U32(6, 2000)
                                        .U32(10, 2000)
                                        .U32(14, 1001)
                                        .U32(18, 4242)
                                        .U8(26, 1)
                                        .U8(27, 1)
                                        .U8(28, 0)
                                        .U8(29, 0)
                                        .U32(111, 4)
                                        .b));
    // A live message in three parts, then its attachments with a count beyond the field array.
    ASSERT_TRUE(server.Send(
        "user", RawPacket(0x1607, 352).U32(6, 2001).U32(10, 77).Text(14, L"用户1").Text(95, L"开头").b));
    ASSERT_TRUE(server.Send("user", RawPacket(0x1608, 1039).U32(6, 2001).U32(10, 77).Text(14, L"，后文").b));
    // Same message number but sender 2002, so this part must not be joined to the message from
    // 2001. The content ends up as the first two parts alone.
    ASSERT_TRUE(server.Send("user", RawPacket(0x1608, 1039).U32(6, 2002).U32(10, 77).Text(14, L"别人的").b));
    // Byte 1104 holds the count. The packet claiming 11 entries adds nothing, and the next one,
    // with a count of 1, supplies the single attachment expected below.
    ASSERT_TRUE(server.Send("user", RawPacket(0x1609, 1105).U32(10, 77).U8(1104, 11).b));
    ASSERT_TRUE(server.Send("user", RawPacket(0x1609, 1105).U32(10, 77).Text(14, L"附件.doc").U8(1104, 1).b));
    // Stored messages: six do not fit the packet's five.
    ASSERT_TRUE(server.Send("user", RawPacket(0x1600, 1735).U32(1731, 6).b));
    // The right level in the library being opened asks for the item tree.
    ASSERT_TRUE(server.Send("user", RawPacket(0x200B, 14).U32(10, 7).b));
    ASSERT_TRUE(Settle());

    EXPECT_EQ(f->UserSession().m_strStatusText, status);
    EXPECT_EQ(f->UserSession().m_tables.userNameCache.size(), cached);
    // The users reply still asks for what follows; it went out after the keep-alive.
    EXPECT_EQ(server.Command("WAITLAST user 1004 5000"), "OK");
    // The repeated end of the list brings another 0x1004 but no 0x1700, because the identity
    // request belongs to the completion step, which runs once for a login.
    const auto codes = SentCodes();
    EXPECT_EQ(Count(codes, 0x1004), 1u);
    EXPECT_EQ(Count(codes, 0x1700), 0u);

    const auto& online = f->UserSession().m_tables.onlineUsers;
    // Coming online twice leaves a single entry.
    EXPECT_EQ(std::count(online.begin(), online.end(), 2000), 1);
    EXPECT_EQ(std::count(online.begin(), online.end(), 1001), 0);

    ASSERT_EQ(f->UserSession().m_tables.messages.size(), 1u);
    EXPECT_EQ(f->UserSession().m_tables.messages[0].content, L"开头，后文");
    ASSERT_EQ(f->UserSession().m_tables.attachments.size(), 1u);
    EXPECT_EQ(f->UserSession().m_tables.attachments[0].documentName, L"附件.doc");

    // This is the 7 sent at offset 10 of the 0x200B packet. Its arrival also causes the one
    // library packet checked next.
    EXPECT_EQ(f->LibrarySession().m_nLibraryRight, 7);
    // Settle() speaks for the user connection alone; packets on the library connection have to be
    // waited for separately.
    ASSERT_TRUE(server.WaitReceived("library", 1));
    auto library = server.Received("library");
    ASSERT_EQ(library.size(), 1u);
    EXPECT_EQ(library[0].code, 0x1000);
    EXPECT_EQ(library[0].length, 11u);
    EXPECT_EQ(library[0].session, 777u);
    EXPECT_EQ(library[0].bytes[10], 1);

    // A document by its id, with the purpose flag.
    ASSERT_TRUE(f->LibrarySession().RequestOpenDocument(5001, 2));
    ASSERT_TRUE(server.WaitReceived("library", 1));
    library = server.Received("library");
    ASSERT_EQ(library.size(), 1u);
    EXPECT_EQ(library[0].code, 0x1109);
    EXPECT_EQ(library[0].length, 15u);
    EXPECT_EQ(library[0].session, 777u);
    // Puts the low two bytes of the id together, low byte first: 5001 is 0x1389, sent as 89 13.
    // The shift binds tighter than the OR, so no parentheses are needed.
    EXPECT_EQ(library[0].bytes[10] | library[0].bytes[11] << 8, 5001);
    EXPECT_EQ(library[0].bytes[14], 2);

    // Opening the current document again sends nothing; opening another one while the current one
    // is under maintenance ends that maintenance first.
    f->LibrarySession().m_currentDocument.documentId = L"5001";
    EXPECT_FALSE(f->LibrarySession().RequestOpenDocument(5001, 0));
    // Ending enabled while beginning is disabled is the state that counts as being under
    // maintenance.
    f->LibrarySession().m_bEndMaintenanceEnabled = 1;
    f->LibrarySession().m_bBeginMaintenanceEnabled = 0;
    ASSERT_TRUE(f->LibrarySession().RequestOpenDocument(5002, 0));
    // Two packets, as the call that returned false sent none: 0x2206 ends the maintenance of 5001,
    // and the request for 5002 follows it.
    ASSERT_TRUE(server.WaitReceived("library", 2));
    library = server.Received("library");
    ASSERT_EQ(library.size(), 2u);
    EXPECT_EQ(library[0].code, 0x2206);
    EXPECT_EQ(library[0].bytes[10] | library[0].bytes[11] << 8, 5001);
    EXPECT_EQ(library[1].code, 0x1109);
    EXPECT_EQ(library[1].bytes[10] | library[1].bytes[11] << 8, 5002);
    EXPECT_EQ(library[1].bytes[14], 0);
}

TEST_F(LoginSession, ClosingTheLoginDialogFromItsTitleBarEndsTheProgram) {
    StartWith(Data{});
    wxWeakRef<wxWindow> window(f);
    dlg = new CUserLoginDlg(*f);
    dlg->Show();
    dlg->Close();
    // Already cleared when Close() returns; the main window itself goes later, once the event loop
    // runs.
    EXPECT_EQ(f->m_pLoginDlg, nullptr);
    EXPECT_TRUE(vk_test::PumpUntil([&] { return !window; }));
    // Nobody was logged in, so the exit leaves no LastUserID, whereas after a kick-out it holds
    // the user's id.
    EXPECT_FALSE(SettingNumber(L"LastUserID").has_value());
}

}  // namespace

namespace {

// The account the README gives logs in against the demo data of scripts/demo.
TEST_F(LoginSession, TheDemoAccountLogsInToTheDemoData) {
    const char* source = std::getenv("VK_SOURCE_DIR");
    // Checked first, because a std::string must not be built from a null pointer.
    ASSERT_NE(source, nullptr);
    // The steps of StartWith() are repeated here, since that function writes a data file of its
    // own and this test needs the demo file as it stands.
    ASSERT_TRUE(server.Start(std::string(source) + "/tests/peers/kbserver/demo.ini")) << server.Error();
    ASSERT_TRUE(Start());
    f = Frame();
    WithoutFileServer();
    f->UserSession().m_strUserServerAddr = L"127.0.0.1";
    f->UserSession().m_nUserServerPort = server.UserPort();
    f->m_strLocalMapPath = wxString::FromUTF8(m_dir.Path()) + "/";
    ASSERT_TRUE(LogIn(L"demo", L"demo123"));
    EXPECT_EQ(f->UserSession().m_strDisplayName, L"演示用户");
    // Only the beginning is compared, so text after the role does not matter.
    EXPECT_TRUE(f->UserSession().m_strStatusText.starts_with(L"演示用户 已登陆，身份：部门管理员"));
    EXPECT_EQ(f->UserSession().m_tables.departments.size(), 3u);
    EXPECT_EQ(f->UserSession().m_tables.users.size(), 5u);
    EXPECT_EQ(f->UserSession().m_tables.libraries.size(), 2u);
    EXPECT_EQ(f->UserSession().m_tables.messages.size(), 1u);
}

}  // namespace

namespace {

// The login dialog as the program runs it: modal, the session's replies arriving inside its loop.
TEST_F(LoginSession, TheModalLoginDialogEndsWithTheAcceptedLogin) {
    StartWith(Data{});
    int runs = 0;
    // Unlike a responder that answers in the dialog's place, this one runs the real ShowModal()
    // and passes its result on.
    CScopedModalDialogResponder modal([&](wxDialog& d) {
        ++runs;
        // ShowModal() does not return until the dialog ends, so the typing and the click are
        // queued beforehand and run inside its loop. The dialog is still alive then, which keeps
        // the captured reference valid.
        d.CallAfter([&d] {
            Type(&d, CUserLoginDlg::ID_USER_NAME, L"zhang");
            Type(&d, CUserLoginDlg::ID_PASSWORD, L"pw");
            Click(&d, wxID_OK);
        });
        return d.ShowModal();
    });
    f->OnKbLogin();  // returns once the login result has closed the dialog
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(f->UserSession().m_nUserId, 1001);
    EXPECT_EQ(f->m_pLoginDlg, nullptr);
    // The login result closes the dialog, and the user list may still be on its way when the
    // command returns, so it is waited for here.
    EXPECT_TRUE(vk_test::PumpUntil([&] { return f->UserSession().m_bUserListCompleted; }));
}

}  // namespace
