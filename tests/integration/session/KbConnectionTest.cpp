// The session's two knowledge-base connections against kbserver, without a window: the reconnect question,
// send errors, keep-alives with each connection's own session value, the busy guard, and a connection closed
// from inside its own read notification.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "KbServerProcess.h"
#include "kb/CredentialCipher.h"
#include "platform/core/Registry.h"
#include "tests/integration/support/KbSessionHarness.h"
#include "tests/integration/support/StuckListener.h"

namespace {

const wchar_t* const kUserQuestion = L"用户服务连接已经断开，确定重连吗?";
const wchar_t* const kLibraryQuestion = L"知识库服务连接已经断开，确定重连吗?";

class KbConnection : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(server.Start()) << server.Error();
        f->UserSession().m_strUserServerAddr = L"127.0.0.1";
        f->UserSession().m_nUserServerPort = server.UserPort();
        f->LibrarySession().m_strLibraryServerAddr = L"127.0.0.1";
        f->LibrarySession().m_nLibraryServerPort = server.LibraryPort();
        m_boxes.Clear();
    }
    // A library login as the library service expects it, for the session value it answers with.
    CKbPacket LibraryLogin() {
        CKbPacket p = CKbPacket::Request(KbService::Library, kb::KB_REQ_LIBRARY_LOGIN);
        p.PutU32(6, 1001);
        const std::string access = "tech-lib-01";
        EXPECT_GT(
            EncipherToHexText(access, LoadCredentialKeys().a, reinterpret_cast<char*>(p.Data() + 11), 121),
            0);
        return p;
    }
    std::vector<std::wstring> Questions() {
        std::vector<std::wstring> out;
        for (const auto& box : m_boxes.Shown()) {
            EXPECT_EQ(box.caption, L"重连网络");
            out.push_back(box.text);
        }
        return out;
    }
    vk_test::SessionRegistry m_registry;
    CKbServerProcess server;
    vk_test::CHeadlessClient client;
    vk_test::CHeadlessClient* f = &client;
    vk_test::CSessionBoxes& m_boxes = client.boxes;
    const CKbPacket hello = CKbPacket::Request(KbService::User, kb::KB_REQ_HELLO);
};

}  // namespace

TEST_F(KbConnection, NeverOpenedAsksToReconnectAndAsksAgainAfterNo) {
    EXPECT_EQ(f->UserSession().m_bUserServiceLost, 1);
    EXPECT_EQ(f->LibrarySession().m_bLibraryServiceLost, 1);
    m_boxes.Answer(vk_test::kNo);
    EXPECT_FALSE(f->UserSession().SendToUserService(hello));
    m_boxes.Answer(vk_test::kNo);
    EXPECT_FALSE(f->UserSession().SendToUserService(hello));
    m_boxes.Answer(vk_test::kNo);
    EXPECT_FALSE(f->LibrarySession().SendToKnowledgeService(LibraryLogin()));
    EXPECT_EQ(Questions(), (std::vector<std::wstring>{kUserQuestion, kUserQuestion, kLibraryQuestion}));
    EXPECT_EQ(f->UserSession().m_bUserServiceLost, 1);
    EXPECT_EQ(f->LibrarySession().m_bLibraryServiceLost, 1);
    EXPECT_EQ(f->UserSession().m_bUserServiceOpen, 0);

    // Yes reconnects and greets; the packet handed in is still not sent.
    m_boxes.Clear();
    m_boxes.Answer(vk_test::kYes);
    server.SetNextSession("user", 5150);
    EXPECT_FALSE(f->UserSession().SendToUserService(KbSessionPacket(kb::KB_USER_KEEP_ALIVE, 1)));
    EXPECT_EQ(f->UserSession().m_bUserServiceOpen, 1);
    EXPECT_EQ(f->UserSession().m_bUserServiceLost, 0);
    ASSERT_TRUE(server.WaitReceived("user", 1));
    const auto got = server.Received("user");
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].code, kb::KB_REQ_HELLO);
    EXPECT_EQ(got[0].length, 6u);
    EXPECT_TRUE(f->PumpUntil([&] { return f->UserSession().m_dwUserSession == 5150; }, 5000));
}

TEST_F(KbConnection, LibraryReconnectThatCannotConnectSaysSo) {
    f->LibrarySession().m_nLibraryServerPort = server.UserPort();
    server.Stop();  // nothing listens there any more
    m_boxes.Answer(vk_test::kYes);
    EXPECT_FALSE(f->LibrarySession().SendToKnowledgeService(LibraryLogin()));
    const auto shown = m_boxes.Shown();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].text, kLibraryQuestion);
    EXPECT_EQ(shown[1].text, L"无法连接知识库服务!");
    EXPECT_EQ(shown[1].caption, L"错误");
    EXPECT_EQ(f->LibrarySession().m_bLibraryServiceLost, 1);
    EXPECT_EQ(f->LibrarySession().m_bLibraryServiceOpen, 0);
}

// A server that takes no connection is given the connect time-out (a setting), not the system's two
// minutes; the window's loop keeps running meanwhile, and the time-out is reported as a refusal is.
TEST_F(KbConnection, AConnectThatIsNeverAnsweredEndsAtItsTimeOutLikeARefusedOne) {
    vktest::StuckListener stuck;
    ASSERT_NE(stuck.Port(), 0);
    CProfile::Instance().WriteInt(L"Settings", L"ConnectTimeout", 1);
    int pumps = 0;
    f->Session().SetWhileConnecting([&] { ++pumps; });
    const int refusedPort = server.UserPort();
    server.Stop();  // nothing listens there any more
    std::vector<std::wstring> texts;
    for (int port : {refusedPort, stuck.Port()}) {
        SCOPED_TRACE(port);
        m_boxes.Clear();
        pumps = 0;
        f->UserSession().m_nUserServerPort = port;
        EXPECT_EQ(f->UserSession().ConnectAndGreet(), 0);
        ASSERT_EQ(m_boxes.Shown().size(), 1u);
        texts.push_back(m_boxes.Shown()[0].text);
        if (port == stuck.Port()) {
            EXPECT_GE(pumps, 5);  // about fifty turns of the loop in the second waited
        }
    }
    EXPECT_EQ(texts[0], texts[1]);
    // The library connection waits the same way.
    m_boxes.Clear();
    pumps = 0;
    f->LibrarySession().m_nLibraryServerPort = stuck.Port();
    EXPECT_FALSE(f->LibrarySession().ConnectKnowledgeService());
    EXPECT_GE(pumps, 5);
}

TEST_F(KbConnection, SendErrorClosesSilentlyAndTheNextSendAsks) {
    ASSERT_TRUE(f->UserSession().ConnectUserService());
    ASSERT_TRUE(server.WaitClient("user"));
    f->LibrarySession().m_bBusy = 1;
    ASSERT_TRUE(f->UserSession().SendToUserService(hello));
    ASSERT_TRUE(server.Drop("user"));
    // The reset may arrive with the next send rather than before it; the loss shows by the second.
    bool sent = f->UserSession().SendToUserService(hello) && f->UserSession().SendToUserService(hello);
    EXPECT_FALSE(sent);
    EXPECT_EQ(m_boxes.Count(), 0u);
    EXPECT_EQ(f->UserSession().m_bUserServiceOpen, 0);
    EXPECT_EQ(f->UserSession().m_bUserServiceLost, 1);
    EXPECT_EQ(f->LibrarySession().m_bBusy, 0);
    EXPECT_EQ(f->UserSession().m_pUserSocket, nullptr);
    m_boxes.Answer(vk_test::kNo);
    EXPECT_FALSE(f->UserSession().SendToUserService(hello));
    EXPECT_EQ(Questions(), std::vector<std::wstring>{kUserQuestion});
}

TEST_F(KbConnection, EachKeepAliveCarriesItsOwnSessionValue) {
    server.SetNextSession("user", 424242);
    server.SetNextSession("library", 777001);
    ASSERT_EQ(f->UserSession().ConnectAndGreet(), 1);
    ASSERT_TRUE(f->LibrarySession().ConnectKnowledgeService());
    ASSERT_TRUE(f->LibrarySession().SendToKnowledgeService(LibraryLogin()));
    ASSERT_TRUE(f->PumpUntil([&] {
        return f->UserSession().m_dwUserSession == 424242 && f->LibrarySession().m_dwLibrarySession == 777001;
    }));
    // The session value starts a login; with no user name the server refuses it with one box.
    ASSERT_TRUE(f->PumpUntil([&] { return m_boxes.Count() == 1; }));
    m_boxes.Clear();
    ASSERT_TRUE(server.WaitReceived("library", 2));  // the login and its confirmation
    server.Received("user");
    server.Received("library");

    f->Session().OnUserKeepAliveTimer();
    f->Session().OnLibraryKeepAliveTimer();
    ASSERT_TRUE(server.WaitReceived("user", 1));
    ASSERT_TRUE(server.WaitReceived("library", 1));
    for (const auto& [service, session] : {std::pair{"user", 424242u}, std::pair{"library", 777001u}}) {
        const auto got = server.Received(service);
        ASSERT_EQ(got.size(), 1u) << service;
        EXPECT_EQ(got[0].code, kb::KB_KEEP_ALIVE) << service;
        EXPECT_EQ(got[0].length, 10u) << service;
        EXPECT_EQ(got[0].session, session) << service;
    }
    // The server's 6-byte answers are consumed and leave nothing held.
    EXPECT_TRUE(f->PumpUntil([&] { return f->UserSession().m_pUserSocket->Buffer().Held() == 0; }, 2000));

    // A keep-alive that cannot be sent closes its connection without a word.
    ASSERT_TRUE(server.Drop("library"));
    f->Session().OnLibraryKeepAliveTimer();
    f->Session().OnLibraryKeepAliveTimer();
    EXPECT_EQ(f->LibrarySession().m_bLibraryServiceOpen, 0);
    EXPECT_EQ(f->LibrarySession().m_bLibraryServiceLost, 1);
    EXPECT_EQ(f->UserSession().m_bUserServiceOpen, 1);
    EXPECT_EQ(m_boxes.Count(), 0u);
    // Closed connections send no keep-alive.
    f->Session().OnLibraryKeepAliveTimer();
    EXPECT_EQ(m_boxes.Count(), 0u);
}

TEST_F(KbConnection, ClosingInsideItsOwnNotificationStopsTheFramingSafely) {
    ASSERT_TRUE(f->UserSession().ConnectUserService());
    ASSERT_TRUE(server.WaitClient("user"));
    std::vector<std::uint16_t> handled;
    CClientSocket* socket = f->UserSession().m_pUserSocket.get();
    socket->Table().SetHandler(kb::KB_REPLY_SUSPENDED, [&](const std::uint8_t*) {
        handled.push_back(kb::KB_REPLY_SUSPENDED);
        f->UserSession().CloseUserService();
    });
    socket->Table().SetHandler(kb::KB_REPLY_KICKED_OUT,
                               [&](const std::uint8_t*) { handled.push_back(kb::KB_REPLY_KICKED_OUT); });
    std::vector<std::uint8_t> bytes = {0x02, 0x02, 6, 0, 0, 0, 0x51, 0x17, 14, 0, 0, 0};
    bytes.resize(20, 0);
    ASSERT_TRUE(server.Send("user", bytes));
    EXPECT_TRUE(f->PumpUntil([&] { return !handled.empty(); }, 5000));
    f->PumpPending();
    EXPECT_EQ(handled, std::vector<std::uint16_t>{kb::KB_REPLY_SUSPENDED});
    EXPECT_EQ(f->UserSession().m_bUserServiceOpen, 0);
    EXPECT_EQ(f->UserSession().m_pUserSocket, nullptr);
}

TEST_F(KbConnection, BusyGuardRefusesFirstWithABoxThenWithTheNotice) {
    EXPECT_TRUE(f->LibrarySession().CheckRequestAnswered());
    f->LibrarySession().m_bBusy = 1;
    EXPECT_FALSE(f->LibrarySession().CheckRequestAnswered());
    ASSERT_EQ(m_boxes.Count(), 1u);
    EXPECT_EQ(m_boxes.Shown()[0].text, L"您对知识库请求尚未回应，请稍后再试!");
    EXPECT_EQ(m_boxes.Shown()[0].caption, L"错误");
    EXPECT_TRUE(f->busyNotices.empty());

    // Every later refusal shows the notice instead of a box.
    EXPECT_FALSE(f->LibrarySession().CheckRequestAnswered());
    EXPECT_FALSE(f->LibrarySession().CheckRequestAnswered());
    EXPECT_EQ(m_boxes.Count(), 1u);
    ASSERT_EQ(f->busyNotices.size(), 2u);
    EXPECT_EQ(f->busyNotices[0].first, L"用户操作提示");
    EXPECT_TRUE(f->busyNotices[0].second.starts_with(L"   您现在不能继续进行操作"));
    EXPECT_EQ(f->LibrarySession().m_nRefusals, 3);
    f->LibrarySession().m_bBusy = 0;
    EXPECT_TRUE(f->LibrarySession().CheckRequestAnswered());
}
