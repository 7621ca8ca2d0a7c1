// SSH host keys asked through the question queue, on a real sshd with our helper program: a new key
// let through without storing is remembered for the queue's engines only; a changed key is stored or
// refused, and a refusal is asked again every time.
#include <gtest/gtest.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <cstdlib>

#include "platform/core/ProgramPath.h"
#include "platform/core/TextUtil.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/ModalDialog.h"
#include "tests/gui/support/GuiTestSupport.h"
#include "tests/gui/transfer/EngineOwner.h"
#include "tests/integration/support/SshdServer.h"
#include "transfer/ui/EnterSomething.h"
#include "transfer/ui/TransferPromptQueue.h"

namespace {

using vk_test::EngineOwner;

class HostKeyQuestion : public testing::Test {
  protected:
    void SetUp() override {
        setenv("XDG_CONFIG_HOME", m_config.Path().c_str(), 1);  // the helper's known host keys
        SetModuleFilePathForTests(Utf8ToWide(std::string(VK_PROGRAM_DIR) + "/VelkorKm_Client"));
        ASSERT_TRUE(m_sshd.Start());
        CTransferPromptQueue::ForgetRunAnswers();
    }
    void TearDown() override { SetModuleFilePathForTests(L""); }
    int Connect(int kind, const char* user = vktest::SshdServer::kUser,
                const char* password = vktest::SshdServer::kPassword) {
        EngineOwner owner(kind);
        ServerRecord s;
        s.host = L"127.0.0.1";
        s.port = m_sshd.Port();
        s.user = Utf8ToWide(user);
        s.password = Utf8ToWide(password);
        s.serverType = SERVER_FTP | SERVER_SFTP;
        return owner.Connect(s, 30000);
    }

    vktest::TempDir m_config{"vk_hostkeys"};
    vktest::SshdServer m_sshd;
    vk_test::StatusSink m_statuses;
};

TEST_F(HostKeyQuestion, NewKeyLetThroughAndChangedKeyRefused) {
    CScriptedMessageBoxes boxes;
    boxes.Answer(wxNO);  // go on without storing the key
    EXPECT_EQ(Connect(CTransferPromptQueue::ENGINE_MAIN), FTE_OK);
    ASSERT_EQ(boxes.Count(), 1u);
    EXPECT_TRUE(boxes.Shown()[0].style & wxCANCEL);
    EXPECT_EQ(Connect(CTransferPromptQueue::ENGINE_QUEUE), FTE_OK);
    EXPECT_EQ(boxes.Count(), 1u);  // settled by the earlier answer
    boxes.Answer(wxYES);           // the main window's engine asks again; now the key is stored
    EXPECT_EQ(Connect(CTransferPromptQueue::ENGINE_MAIN), FTE_OK);
    EXPECT_EQ(boxes.Count(), 2u);
    EXPECT_EQ(Connect(CTransferPromptQueue::ENGINE_MAIN), FTE_OK);
    EXPECT_EQ(boxes.Count(), 2u);  // known now: nobody is asked

    m_sshd.Stop();
    ASSERT_TRUE(m_sshd.ReplaceHostKey());
    ASSERT_TRUE(m_sshd.Start());
    for (int attempt = 0; attempt < 2; ++attempt) {
        boxes.Answer(wxNO);
        EXPECT_NE(Connect(CTransferPromptQueue::ENGINE_QUEUE), FTE_OK);
        ASSERT_EQ(boxes.Count(), 3u + attempt);
        EXPECT_FALSE(boxes.Shown().back().style & wxCANCEL);
        EXPECT_TRUE(boxes.Shown().back().text.StartsWith(L"警告 - 潜在的安全漏洞!!"));
    }
}

TEST_F(HostKeyQuestion, KeyboardInteractiveAnswerLogsOn) {
    CScriptedMessageBoxes boxes;
    boxes.Answer(wxYES);
    std::vector<wxString> prompts;
    CScopedModalDialogResponder r([&](wxDialog& d) {
        EXPECT_FALSE(EngineOwner::InReplyHandler());
        prompts.push_back(static_cast<wxStaticText*>(d.FindWindow(CEnterSomething::IDC_PROMPT))->GetLabel());
        static_cast<wxTextCtrl*>(d.FindWindow(CEnterSomething::IDC_TEXT))
            ->SetValue(vktest::SshdServer::kPassword);
        wxCommandEvent ok(wxEVT_BUTTON, wxID_OK);
        d.ProcessWindowEvent(ok);
        return d.GetReturnCode();
    });
    EXPECT_EQ(Connect(CTransferPromptQueue::ENGINE_MAIN, vktest::SshdServer::kKeyboardUser, ""), FTE_OK);
    ASSERT_EQ(prompts.size(), 1u);
    EXPECT_TRUE(prompts[0].Lower().Contains(L"password")) << prompts[0];
}

}  // namespace
