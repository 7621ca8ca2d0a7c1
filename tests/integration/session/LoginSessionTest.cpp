// The user-service login against kbserver without a window: the session tables after a good login,
// the list chain, every refused result, the notices and the kick-out.
#include <gtest/gtest.h>

#include <algorithm>

#include "KbServerProcess.h"
#include "platform/core/Registry.h"
#include "tests/integration/support/KbLoginData.h"
#include "tests/integration/support/KbSessionHarness.h"

namespace {

using vk_test::Data;

const wchar_t kKickText[] = L"你已经被管理员踢出来了，如有问题，请和管理员联系!";

class HeadlessLogin : public ::testing::Test {
  protected:
    void StartWith(const Data& data) {
        const std::string path = m_dir.Path() + "/kbdata.ini";
        ASSERT_TRUE(vktest::WriteFile(path, data.Text()));
        ASSERT_TRUE(server.Start(path)) << server.Error();
        user().m_strUserServerAddr = L"127.0.0.1";
        user().m_nUserServerPort = server.UserPort();
    }
    CUserSession& user() { return client.UserSession(); }
    // What the login dialog does with its two fields.
    void PressLogin(const std::wstring& name, const std::wstring& password) {
        user().m_strUserName = name;
        user().m_strPassword = password;
        user().ConnectAndGreet();
    }
    // Everything sent is answered once a notice sent after the client's last packet shows.
    bool Settle() {
        const std::size_t before = client.boxes.Count();
        user().SendUserServiceKeepAlive();
        if (server.Command("WAITLAST user 0 5000") != "OK" || server.Command("NOTICE sync|sync") != "OK")
            return false;
        return client.PumpUntil(
            [&] { return client.boxes.Count() > before && client.boxes.Shown().back().caption == L"sync"; });
    }
    bool LogIn(const std::wstring& name, const std::wstring& password) {
        PressLogin(name, password);
        return client.PumpUntil([&] { return user().m_bUserListCompleted; }) && Settle();
    }
    std::vector<std::uint16_t> SentCodes() {
        std::vector<std::uint16_t> codes;
        for (const auto& p : server.Received("user")) codes.push_back(p.code);
        return codes;
    }
    static std::size_t Count(const std::vector<std::uint16_t>& codes, std::uint16_t code) {
        return std::count(codes.begin(), codes.end(), code);
    }

    vk_test::SessionRegistry m_registry;
    vktest::TempDir m_dir;
    CKbServerProcess server;
    vk_test::CHeadlessClient client;
};

class HeadlessGoodLogin : public HeadlessLogin, public ::testing::WithParamInterface<int> {};

TEST_P(HeadlessGoodLogin, FillsTheTablesWhateverThePacketBoundaries) {
    Data data;
    data.users = GetParam();
    data.online = 149;
    data.extraUser = "adminLibraries = 3 4\n";
    StartWith(data);
    ASSERT_TRUE(LogIn(L"zhang", L"pw"));

    EXPECT_EQ(client.loginsAccepted, 1);
    EXPECT_EQ(user().m_nUserId, 1001);
    EXPECT_EQ(user().m_strDisplayName, L"张三");
    EXPECT_EQ(user().m_strAppTitle, L"奥凡特测试单位知识文件管理系统");
    EXPECT_EQ(client.welcomeTitle, L"欢迎登陆奥凡特测试单位知识文件管理系统");
    EXPECT_EQ(user().m_strStatusText, L"张三 已登陆，身份：普通用户");
    EXPECT_EQ(client.loginStatus, user().m_strStatusText);

    const CSessionTables& t = user().m_tables;
    ASSERT_EQ(t.users.size(), static_cast<size_t>(GetParam()));
    for (int u = 0; u < GetParam(); ++u) {
        EXPECT_EQ(t.users[u].userId, 2000 + u);
        EXPECT_EQ(t.users[u].name, L"用户" + std::to_wstring(u));
    }
    EXPECT_EQ(t.userNameCache.size(), t.users.size());
    ASSERT_EQ(t.departments.size(), 11u);
    ASSERT_EQ(t.libraries.size(), 4u);
    EXPECT_EQ(t.libraries[3].accessText, L"lib-4");
    EXPECT_EQ(t.libraries[3].servicePort, server.LibraryPort());
    EXPECT_EQ(t.administeredLibraries, (std::vector<int>{3, 4}));
    EXPECT_EQ(t.onlineUsers.size(), 150u);

    const auto codes = SentCodes();
    for (std::uint16_t code : {0x1000, 0x1603, 0x100C, 0x100D, 0x100E, 0x1004, 0x1700})
        EXPECT_EQ(Count(codes, code), 1u) << std::hex << code;
    EXPECT_EQ(CProfile::Instance().GetInt(L"LastHistory", L"UserID", -1), 1001);
    // The session posted the update check and chose the last-used library.
    EXPECT_EQ(std::count(client.posted.begin(), client.posted.end(), WM_KB_UPDATE_CHECK), 1);
    EXPECT_EQ(std::count(client.posted.begin(), client.posted.end(), WM_KB_SELECT_LAST_LIBRARY), 1);
}

INSTANTIATE_TEST_SUITE_P(Users, HeadlessGoodLogin, ::testing::Values(0, 1, 10, 11, 25));

TEST_F(HeadlessLogin, ResultOneGoesStraightToTheDepartmentIds) {
    StartWith(Data{});
    ASSERT_EQ(server.Command("LOGINRESULT 1"), "OK");
    ASSERT_TRUE(LogIn(L"zhang", L"pw"));
    EXPECT_EQ(user().m_tables.users.size(), 3u);
    const auto codes = SentCodes();
    EXPECT_EQ(Count(codes, 0x100D), 0u);
    EXPECT_EQ(Count(codes, 0x100E), 1u);
}

TEST_F(HeadlessLogin, EachRefusedResultShowsItsOwnText) {
    StartWith(Data{});
    const struct {
        const wchar_t* password;
        int forced;
        const wchar_t* text;
    } cases[] = {
        {L"wrong", -1, L"登陆错误:该用户密码错误"},
        {L"pw", 5, L"登陆错误:该用户已经在其它地方登陆"},
        {L"pw", 9, L"登陆错误:可能因为网络中断或者其他原因"},
    };
    int refused = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        if (c.forced >= 0) {
            ASSERT_EQ(server.Command("LOGINRESULT " + std::to_string(c.forced)), "OK");
        }
        client.boxes.Clear();
        PressLogin(L"zhang", c.password);
        ASSERT_TRUE(client.PumpUntil([&] { return client.boxes.Count() > 0; }));
        EXPECT_EQ(client.boxes.Shown()[0].text, c.text);
        EXPECT_EQ(client.boxes.Shown()[0].caption, L"错误");
        EXPECT_EQ(client.loginStatus, c.text);
        EXPECT_EQ(client.loginsRefused, ++refused);
        EXPECT_EQ(user().m_nUserId, -1);
    }
}

TEST_F(HeadlessLogin, NoticesAreShownAndTheKickOutEndsTheClient) {
    StartWith(Data{});
    ASSERT_TRUE(LogIn(L"zhang", L"pw"));
    client.boxes.Clear();
    ASSERT_EQ(server.Command("VERSIONNOTICE 4.70"), "OK");
    ASSERT_TRUE(client.PumpUntil([&] { return client.boxes.Count() > 0; }));
    EXPECT_EQ(client.boxes.Shown()[0].text, L"系统后台仅支持版本'4.70'，请更新下载!");
    EXPECT_EQ(client.kickedOut, 0);

    client.boxes.Clear();
    ASSERT_EQ(server.Command("KICK"), "OK");
    ASSERT_TRUE(client.PumpUntil([&] { return client.kickedOut == 1; }));
    ASSERT_EQ(client.boxes.Count(), 1u);
    EXPECT_EQ(client.boxes.Shown()[0].caption, L"踢出通知");
    EXPECT_EQ(client.boxes.Shown()[0].text, kKickText);
}

}  // namespace
