// The client against the demo as scripts/demo sets it up: the demo file server started by its own
// script (vsftpd with TLS from the start, serving the demo documents) and kbserver's demo data with
// that server's port. Header only; the test program links vk_kbserver_harness and vk_test_support.
#pragma once
#include <signal.h>

#include <sstream>
#include <string>

#include "tests/gui/support/LibraryClientFixture.h"

class DemoClientFixture : public LibraryClientFixture {
  protected:
    void SetUp() override {
        ClientFixture::SetUp();
        source = std::getenv("VK_SOURCE_DIR") ? std::getenv("VK_SOURCE_DIR") : ".";
        const int port = vktest::FreePort(5);
        ASSERT_GT(port, 0);
        const std::string out = m_dir.File("fileserver.out");
        ASSERT_TRUE(vktest::RunCommand("bash " + source + "/scripts/demo-fileserver " + m_dir.Path() + " " +
                                       std::to_string(port) + " >" + out));
        std::istringstream line(vktest::ReadFile(out));
        std::string word;
        line >> word >> ftpPort >> word >> ftpPid;
        ASSERT_EQ(ftpPort, port);
        ASSERT_TRUE(vktest::RunCommand("sed 's/^ftpPort = .*/ftpPort = " + std::to_string(port) + "/' " +
                                       source + "/tests/peers/kbserver/demo.ini >" + m_dir.File("demo.ini")));
        ASSERT_TRUE(server.Start(m_dir.File("demo.ini"))) << server.Error();
        ASSERT_TRUE(Start());
        f = Frame();
        f->UserSession().m_strUserServerAddr = L"127.0.0.1";
        f->UserSession().m_nUserServerPort = server.UserPort();
        f->m_strLocalMapPath = wxString::FromUTF8(m_dir.Path()) + "/";
    }
    void TearDown() override {
        LibraryClientFixture::TearDown();
        if (ftpPid > 0)
            kill(ftpPid, SIGTERM);
    }

    std::string source;
    int ftpPort = 0;
    pid_t ftpPid = -1;
};
