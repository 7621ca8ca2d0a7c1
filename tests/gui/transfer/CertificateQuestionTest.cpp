// A self-signed certificate on a real vsftpd with TLS from the start: what the user's answer does for
// the engine that asked and for the later connections of the run.
#include <gtest/gtest.h>

#include "platform/core/TextUtil.h"
#include "platform/ui/ModalDialog.h"
#include "tests/gui/support/GuiTestSupport.h"
#include "tests/gui/transfer/EngineOwner.h"
#include "tests/integration/support/PeerSupport.h"
#include "transfer/ui/TransferPromptQueue.h"
#include "transfer/ui/VerifyCertDlg.h"

namespace {

using vk_test::EngineOwner;

class CertificateQuestion : public testing::Test {
  protected:
    void SetUp() override {
        const auto& certs = vktest::Certificates();
        ASSERT_TRUE(certs.ok);
        ASSERT_TRUE(m_server.Start(vktest::VsftpdServer::Mode::ImplicitTls, {}, certs.selfSignedCert,
                                   certs.selfSignedKey));
        CTransferPromptQueue::ForgetRunAnswers();
        CTransferPromptQueue::SetAnswerObserver([this](const CAsyncRequestData& r, int answer) {
            if (r.nRequestType == FTE_ASYNCREQUEST_VERIFYCERT)
                m_answers.push_back(answer);
        });
    }
    void TearDown() override { CTransferPromptQueue::SetAnswerObserver(nullptr); }
    ServerRecord Server(const wchar_t* host = L"127.0.0.1") const {
        ServerRecord s;
        s.host = host;
        s.port = m_server.Port();
        s.user = Utf8ToWide(vktest::VsftpdServer::kUser);
        s.password = Utf8ToWide(vktest::VsftpdServer::kPassword);
        s.serverType = SERVER_TYPE_FILE_SERVER;
        return s;
    }
    // Answers every certificate dialog with the given button and counts them; never inside a reply.
    CScopedModalDialogResponder Dialogs(int button) {
        return CScopedModalDialogResponder([this, button](wxDialog& d) {
            EXPECT_NE(dynamic_cast<CVerifyCertDlg*>(&d), nullptr);
            EXPECT_FALSE(EngineOwner::InReplyHandler());
            ++m_dialogs;
            return button;
        });
    }

    vktest::VsftpdServer m_server;
    vk_test::StatusSink m_statuses;
    std::vector<int> m_answers;
    int m_dialogs = 0;
};

TEST_F(CertificateQuestion, RejectedCertificateEndsTheLogon) {
    auto dialogs = Dialogs(wxID_CANCEL);
    EngineOwner main(CTransferPromptQueue::ENGINE_MAIN);
    const int result = main.Connect(Server());
    EXPECT_NE(result & FTE_ERROR, 0) << result;
    EXPECT_EQ(m_dialogs, 1);
    EXPECT_EQ(m_answers, std::vector<int>{0});
    EXPECT_TRUE(m_statuses.WaitFor(5119));
}

TEST_F(CertificateQuestion, AcceptedCertificateIsKeptForThatServerOnly) {
    auto dialogs = Dialogs(wxID_OK);
    EngineOwner main(CTransferPromptQueue::ENGINE_MAIN);
    EXPECT_EQ(main.Connect(Server()), FTE_OK);
    EXPECT_EQ(m_dialogs, 1);

    // The queue's engines take the accepted certificate from memory at once...
    EngineOwner queue(CTransferPromptQueue::ENGINE_QUEUE);
    EXPECT_EQ(queue.Connect(Server()), FTE_OK);
    EXPECT_EQ(m_dialogs, 1);
    // ...and another engine of the main window gets it when its turn comes, without a dialog.
    EngineOwner second(CTransferPromptQueue::ENGINE_MAIN);
    EXPECT_EQ(second.Connect(Server()), FTE_OK);
    EXPECT_EQ(m_dialogs, 1);
    EXPECT_EQ(m_answers, (std::vector<int>{2, 1, 2}));

    // The same certificate under another host name is asked again.
    EngineOwner other(CTransferPromptQueue::ENGINE_QUEUE);
    EXPECT_EQ(other.Connect(Server(L"localhost")), FTE_OK);
    EXPECT_EQ(m_dialogs, 2);
}

}  // namespace
