// The running client against kbserver's demo data, whose library 1 keeps its files on a vsftpd with
// implicit TLS: the peers are started, the client is pointed at them, and the demo user logs in
// through the login dialog. Header only, like ClientFixture; the program links vk_kbserver_harness
// and vk_test_support too.
#pragma once
#include <wx/weakref.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "KbServerProcess.h"
#include "tests/gui/login/LoginDialogTest.h"
#include "tests/gui/support/ClientFixture.h"
#include "tests/integration/support/PeerSupport.h"
#include "ui/UserLoginDlg.h"

class LibraryClientFixture : public ClientFixture {
  protected:
    using VsftpdServer = vktest::VsftpdServer;

    // vsftpd with options (its CA trusted by the client), kbserver with the demo data, and the
    // client started and pointed at both. Call through ASSERT_NO_FATAL_FAILURE.
    void StartPeersAndClient(const std::vector<std::string>& vsftpdOptions) {
        ASSERT_TRUE(vktest::Certificates().ok);
        std::filesystem::copy_file(vktest::Certificates().caFile, m_programDir + "/cacert.pem");
        ASSERT_TRUE(vsftpd.Start(VsftpdServer::Mode::ImplicitTls, vsftpdOptions));
        const char* source = std::getenv("VK_SOURCE_DIR");
        ASSERT_NE(source, nullptr);
        ASSERT_TRUE(server.Start(std::string(source) + "/tests/peers/kbserver/demo.ini")) << server.Error();
        ASSERT_TRUE(Start());
        f = Frame();
        f->UserSession().m_strUserServerAddr = L"127.0.0.1";
        f->UserSession().m_nUserServerPort = server.UserPort();
        f->m_strLocalMapPath = wxString::FromUTF8(m_dir.Path()) + "/";
    }
    // Library 1's file-server account: vsftpd's user with password, remote root /tech.
    void SetLibraryAccount(const std::string& password = VsftpdServer::kPassword) {
        ASSERT_EQ(server.Command("LIB ACCOUNT 1 127.0.0.1 " + std::to_string(vsftpd.Port()) + " " +
                                 VsftpdServer::kUser + " " + password + " /tech"),
                  "OK");
    }
    // The demo user's login through the dialog, as the user types it.
    void LogIn() {
        dlg = new CUserLoginDlg(*f);
        dlg->Show();
        Type(dlg, CUserLoginDlg::ID_USER_NAME, L"demo");
        Type(dlg, CUserLoginDlg::ID_PASSWORD, L"demo123");
        Click(dlg, wxID_OK);
    }
    // Logs in and waits until the library's file server is connected.
    void LogInToFileServer() {
        LogIn();
        ASSERT_TRUE(
            vk_test::PumpUntil([&] { return f->FileServerSession().m_bFileServerConnected == 1; }, 20000));
    }
    void TearDown() override {
        if (dlg)
            dlg->Destroy();
        ClientFixture::TearDown();
    }

    VsftpdServer vsftpd;
    CKbServerProcess server;
    CMainFrame* f = nullptr;
    wxWeakRef<CUserLoginDlg> dlg;
};
