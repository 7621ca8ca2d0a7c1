// The whole way from the login to the library tree: the demo user logs in to kbserver's demo data,
// the library login brings the file-server account (0x2001), the main engine connects to vsftpd with
// TLS from the start, and its first 5000 builds the tree. A wrong file-server password closes the
// library instead, once.
#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <sstream>

#include "tests/gui/support/DemoClientFixture.h"
#include "tests/gui/support/LibraryClientFixture.h"
#include "transfer/engine/PasswordScrambler.h"
#include "transfer/engine/TransferApi.h"
#include "transfer/queue/CommandQueue.h"

VK_GUI_TEST_APP(CKelmarApp);

namespace {

class FileServerGui : public LibraryClientFixture {
  protected:
    void SetUp() override {
        ClientFixture::SetUp();
        ASSERT_NO_FATAL_FAILURE(StartPeersAndClient({"force_anon_data_ssl=YES"}));
        std::filesystem::create_directories(vsftpd.Root() + "/tech/01/01/01/5001");
        vktest::WriteFile(vsftpd.Root() + "/tech/01/01/01/5001/知识库通讯协议说明书.miaoshu", "{\\rtf1 }");
        m_boxes.Clear();
    }
    CFileServerSession& fs() { return f->FileServerSession(); }
};

TEST_F(FileServerGui, TheDemoLoginConnectsTheFileServerAndBuildsTheTree) {
    SetLibraryAccount(VsftpdServer::kPassword);
    LogIn();
    ASSERT_TRUE(vk_test::PumpUntil([&] { return fs().m_bFileServerConnected == 1; }, 20000));
    EXPECT_EQ(f->LibrarySession().m_nLibraryId, 1);
    EXPECT_EQ(f->LibrarySession().m_fileServerAccount.remoteFolder, L"/tech/");
    EXPECT_EQ(f->LibrarySession().m_strLocalLibraryRoot,
              wxString::FromUTF8(m_dir.Path()).ToStdWstring() + L"/demo_1/tech/");
    EXPECT_FALSE(f->m_pLibraryViews->treeNodes.empty());
    EXPECT_EQ(f->m_pLibraryViews->treeNodes.front().name, L"设计文档");
    EXPECT_TRUE(f->m_pCommandQueue->IsConnected());
    EXPECT_EQ(f->GetTitle(), L"奥凡特示范单位知识文件管理系统 - 已连接到 10 (127.0.0.1)");
    EXPECT_EQ(m_boxes.Count(), 0u);
    EXPECT_EQ(fs().m_server.serverType, SERVER_TYPE_FILE_SERVER);
    // One logon, over TLS from the first byte (vsftpd serves nothing else on this port).
    const std::string log = vsftpd.LogText();
    size_t logons = 0;
    for (size_t at = log.find("OK LOGIN"); at != std::string::npos; at = log.find("OK LOGIN", at + 1))
        ++logons;
    EXPECT_EQ(logons, 1u) << log;

    // The first 5000 built the tree; a later one leaves it as it is.
    f->m_pLibraryViews->treeNodes.clear();
    PostMessage(f, WM_KB_ENGINE_STATUS, 5000, 0);
    vk_test::PumpPending();
    EXPECT_TRUE(f->m_pLibraryViews->treeNodes.empty());

    // The last server is in the transfer options, its password nowhere on disk.
    EXPECT_EQ(OptionsStore::GetOptionString(13), L"127.0.0.1");
    EXPECT_EQ(OptionsStore::GetOptionString(16), L"");
    ASSERT_TRUE(CRegistry::Instance().Flush());  // the file is written on a thread of its own
    const std::string registry = vk_test::ReadFile(m_registry.Path());
    EXPECT_NE(registry.find("Last Server Host"), std::string::npos);
    EXPECT_EQ(registry.find(VsftpdServer::kPassword), std::string::npos);
    EXPECT_EQ(registry.find(WideToUtf8(ScramblePassword(Utf8ToWide(VsftpdServer::kPassword)))),
              std::string::npos);
}

TEST_F(FileServerGui, AWrongFileServerPasswordClosesTheLibraryOnce) {
    SetLibraryAccount("not-the-password");
    LogIn();
    ASSERT_TRUE(vk_test::PumpUntil([&] { return m_boxes.Count() >= 1; }, 20000));
    ASSERT_TRUE(vk_test::PumpUntil([&] { return !f->m_pCommandQueue->IsBusy(); }, 5000));
    const auto boxes = m_boxes.Shown();
    EXPECT_EQ(boxes[0].text, L"连接知识文件服务器失败，请联系管理员!");
    EXPECT_EQ(boxes[0].caption, L"错误");
    EXPECT_EQ(f->LibrarySession().m_nLibraryId, -1);
    EXPECT_EQ(f->LibrarySession().m_bLibraryServiceOpen, 0);
    EXPECT_TRUE(f->m_pLibraryViews->treeNodes.empty());
    EXPECT_EQ(fs().m_bFileServerConnected, 0);
    // Nothing is retried against the closed library: no connect waits for the one-second step.
    EXPECT_LE(f->m_pCommandQueue->RetryCount(), 0);
    wxMilliSleep(1500);
    vk_test::PumpPending();
    EXPECT_EQ(m_boxes.Count(), 1u);
    EXPECT_FALSE(f->m_pCommandQueue->IsBusy());
}

using DemoFileServer = DemoClientFixture;

TEST_F(DemoFileServer, TheDemoLoginShowsTheTechLibraryAndItsDocumentsAreOnTheFileServer) {
    LogInToFileServer();
    EXPECT_EQ(m_boxes.Count(), 0u);
    EXPECT_EQ(f->LibrarySession().GetLibraryName(f->LibrarySession().m_nLibraryId), L"技术资料库");
    ASSERT_FALSE(f->m_pLibraryViews->treeNodes.empty());
    EXPECT_EQ(f->LibrarySession().m_fileServerAccount.remoteFolder, L"/tech/");

    // A document's folder on the demo file server, as its storage path names it, with its
    // rich-text description; another document is described by a web page.
    ASSERT_TRUE(f->m_pCommandQueue->ListPath(CServerPath(L"/tech/01/01/01/5001/", SERVER_TYPE_FILE_SERVER),
                                             FTE_LIST_FROM_SERVER, true));
    ASSERT_TRUE(vk_test::PumpUntil(
        [&] { return f->ShownListing() != nullptr && !f->m_pCommandQueue->IsBusy(); }, 20000));
    std::vector<std::wstring> names;
    for (const DirectoryEntry& e : f->ShownListing()->entries) names.push_back(e.name);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::wstring>{L"协议报文格式.txt", L"知识库通讯协议说明书.miaoshu"}));
    ASSERT_TRUE(f->m_pCommandQueue->ListPath(CServerPath(L"/tech/01/01/01/5002/", SERVER_TYPE_FILE_SERVER),
                                             FTE_LIST_FROM_SERVER, true));
    ASSERT_TRUE(vk_test::PumpUntil(
        [&] {
            return !f->m_pCommandQueue->IsBusy() &&
                   f->ShownListing()->folder.GetPath() == L"/tech/01/01/01/5002/";
        },
        20000));
    ASSERT_EQ(f->ShownListing()->entries.size(), 1u);
    EXPECT_EQ(f->ShownListing()->entries[0].name, L"会话值加密方法.htm");
}

}  // namespace
