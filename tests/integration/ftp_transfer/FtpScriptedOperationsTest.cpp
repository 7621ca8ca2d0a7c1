// Listing and file-system replies a real server does not give on demand, against a scripted peer:
// refused and odd replies, the walk up and down of folder creation, the PASV reply without an
// address, and the empty-folder 550 texts.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <thread>

#include "platform/core/TextUtil.h"
#include "tests/integration/support/FtpEngineHarness.h"
#include "tests/integration/support/PeerSupport.h"
#include "tests/integration/support/ScriptedPeer.h"
#include "transfer/engine/EngineMessages.h"
#include "transfer/engine/FtpControlSocket.h"
#include "transfer/engine/MainThread.h"

namespace {

using vktest::FtpEngineHarness;
using vktest::ScriptedPeer;

using Table = std::map<std::string, std::string>;

// Answers by whole line first, then by command word; later tables win over the base.
ScriptedPeer::Handler Replies(Table overrides) {
    Table table = {
        {"USER", "331 Password please.\r\n"},
        {"PASS", "230 Logged in.\r\n"},
        {"SYST", "215 UNIX Type: L8\r\n"},
        {"FEAT", "211-Features:\r\n UTF8\r\n211 End\r\n"},
        {"OPTS", "200 Ok.\r\n"},
        {"PWD", "257 \"/\"\r\n"},
        {"TYPE", "200 Ok.\r\n"},
        {"CWD", "250 Ok.\r\n"},
    };
    for (const auto& [k, v] : overrides) table[k] = v;
    return [table](const std::string& line) {
        if (auto it = table.find(line); it != table.end())
            return it->second;
        if (auto it = table.find(line.substr(0, line.find(' '))); it != table.end())
            return it->second;
        return std::string("500 Unknown command.\r\n");
    };
}

ServerRecord Server(int port) {
    ServerRecord s;
    s.host = L"127.0.0.1";
    s.port = port;
    s.user = L"alice";
    s.password = L"secret";
    s.serverType = 0x1000;
    return s;
}

CommandRecord Command(int id, const std::wstring& folder, const std::wstring& text1 = L"",
                      const std::wstring& text2 = L"") {
    CommandRecord c;
    c.id = id;
    c.path = CServerPath(folder, 0x1000);
    c.text1 = text1;
    c.text2 = text2;
    c.number = FTE_LIST_FROM_SERVER;
    return c;
}

// The lines the peer received after the logon.
std::vector<std::string> After(ScriptedPeer& peer, const std::string& first) {
    std::vector<std::string> lines = peer.Lines();
    auto it = std::find(lines.begin(), lines.end(), first);
    return it == lines.end() ? std::vector<std::string>() : std::vector<std::string>(it, lines.end());
}

// A PASV reply naming a port on 127.0.0.1.
std::string PasvReplyFor(int port) {
    return "227 Entering Passive Mode (127,0,0,1," + std::to_string(port / 256) + "," +
           std::to_string(port % 256) + ")\r\n";
}

class ScriptedOperations : public ::testing::Test {
  protected:
    // utf8Mode 2: the connection speaks the system code page only.
    void Start(Table table, int utf8Mode = 0) {
        ASSERT_TRUE(peer.Start({"220 Ready.\r\n"}, Replies(std::move(table))));
        ServerRecord server = Server(peer.Port());
        server.utf8Mode = utf8Mode;
        engine.Connect(server);
        ASSERT_EQ(engine.WaitDone(), FTE_OK);
    }
    int Run(const CommandRecord& c) {
        engine.Command(c);
        return engine.WaitDone();
    }
    ScriptedPeer peer;
    FtpEngineHarness engine;
};

TEST_F(ScriptedOperations, MakeFolderWalksUpToAnExistingParentAndDownAgain) {
    Start({{"CWD /a/b/", "550 No such folder.\r\n"},
           {"CWD /a/", "250 Ok.\r\n"},
           {"MKD b", "257 Created.\r\n"},
           {"CWD /a/b/", "550 No such folder.\r\n"},
           {"MKD c", "550 Directory already exists\r\n"}});
    // The second CWD /a/b/ (into the folder just made) is refused by this table: the walk ends there.
    EXPECT_EQ(Run(Command(FTE_CMD_MAKEDIR, L"/a/b/c")), FTE_ERROR);
    EXPECT_EQ(After(peer, "CWD /a/b/"),
              (std::vector<std::string>{"CWD /a/b/", "CWD /a/", "MKD b", "CWD /a/b/"}));
}

TEST_F(ScriptedOperations, AnExistingFolderCountsAsMade) {
    Start({{"CWD /a/", "250 Ok.\r\n"}, {"MKD b", "550 Directory already exists\r\n"}});
    EXPECT_EQ(Run(Command(FTE_CMD_MAKEDIR, L"/a/b")), FTE_OK);
}

TEST_F(ScriptedOperations, RefusedFileSystemCommands) {
    Start({{"DELE", "550 Permission denied.\r\n"},
           {"RMD", "550 Permission denied.\r\n"},
           {"RNFR", "550 No such file.\r\n"},
           {"SITE", "500 Not understood.\r\n"}});
    EXPECT_EQ(Run(Command(FTE_CMD_DELETE, L"/x", L"f")), FTE_ERROR);
    EXPECT_EQ(Run(Command(FTE_CMD_REMOVEDIR, L"/x", L"y")), FTE_ERROR);
    EXPECT_EQ(Run(Command(FTE_CMD_RENAME, L"/x", L"a", L"b")), FTE_ERROR);
    CommandRecord chmod = Command(FTE_CMD_CHMOD, L"/x", L"f");
    chmod.number = 7;
    EXPECT_EQ(Run(chmod), FTE_ERROR);
    const auto lines = peer.Lines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "SITE CHMOD 007 /x/f"), lines.end());
}

// A name the code page (GBK) cannot write is refused before anything goes out: a substituted "?"
// would make DELE, RNFR or RETR act on another file, or on every file matching it.
TEST_F(ScriptedOperations, NamesTheCodePageCannotWriteAreRefused) {
    Start({{"DELE", "250 Deleted.\r\n"}, {"RNFR", "350 Ready.\r\n"}, {"RNTO", "250 Ok.\r\n"}}, 2);
    const std::wstring hangul = L"a\uD55C.txt";  // a Korean syllable: not in GBK
    CommandRecord chmod = Command(FTE_CMD_CHMOD, L"/x", hangul);
    chmod.number = 7;
    CommandRecord download;
    download.id = FTE_CMD_FILETRANSFER;
    download.transfer.download = 1;
    download.transfer.localFile = L"/tmp/vk-never-written.txt";
    download.transfer.remotePath = CServerPath(L"/x", 0x1000);
    download.transfer.remoteFile = hangul;
    const CommandRecord refused[] = {
        download,
        Command(FTE_CMD_LIST, L"/\uD55C"),
        Command(FTE_CMD_DELETE, L"/x", hangul),
        Command(FTE_CMD_RENAME, L"/x", L"a", hangul),
        Command(FTE_CMD_RENAME, L"/x", hangul, L"b"),
        Command(FTE_CMD_REMOVEDIR, L"/x", hangul),
        Command(FTE_CMD_MAKEDIR, L"/x/" + hangul),
        Command(FTE_CMD_DELETE, L"/\uD55C", L"f"),
        chmod,
    };
    const size_t logon = peer.Lines().size();
    for (const CommandRecord& c : refused) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(Run(c), FTE_ERROR | FTE_CRITICAL_ERROR);
        EXPECT_EQ(peer.Lines().size(), logon);
    }
    // A Chinese name GBK has goes out in GBK.
    EXPECT_EQ(Run(Command(FTE_CMD_DELETE, L"/x", L"资料.txt")), FTE_OK);
    EXPECT_EQ(peer.Lines().back(), "DELE /x/" + WideToCodePage(L"资料.txt", 936));
}

// A RETR answered with 226 and no 1xx brought no data: a failure, unless the file is known to be
// empty.
TEST_F(ScriptedOperations, ADownloadEndedWithoutAStartFailsUnlessTheFileIsEmpty) {
    int port = 0;
    const int listener = vktest::ListenLoopback(port);  // takes the data connection, never serves it
    ASSERT_GE(listener, 0);
    const std::string pasv = PasvReplyFor(port);
    Start({{"PASV", pasv},
           {"LIST", "550 Permission denied.\r\n"},
           {"SIZE five.txt", "213 5\r\n"},
           {"SIZE none.txt", "213 0\r\n"},
           {"SIZE", "550 Unknown.\r\n"},
           {"MDTM", "550 Unknown.\r\n"},
           {"RETR", "226 Done.\r\n"}});
    vktest::TempDir local("vk_226");
    struct Case {
        const wchar_t* name;
        int result;
    } cases[] = {{L"five.txt", FTE_ERROR}, {L"unknown.txt", FTE_ERROR}, {L"none.txt", FTE_OK}};
    for (const Case& c : cases) {
        SCOPED_TRACE(WideToUtf8(c.name));
        CommandRecord transfer;
        transfer.id = FTE_CMD_FILETRANSFER;
        transfer.transfer.download = 1;
        transfer.transfer.localFile = Utf8ToWide(local.Path()) + L"/" + c.name;
        transfer.transfer.remotePath = CServerPath(L"/", 0x1000);
        transfer.transfer.remoteFile = c.name;
        EXPECT_EQ(Run(transfer), c.result);
        EXPECT_EQ(std::filesystem::exists(WideToUtf8(transfer.transfer.localFile)), c.result == FTE_OK);
    }
    close(listener);
}

TEST_F(ScriptedOperations, EmptyFolderTextsOfListAreAnEmptyListing) {
    int port = 0;
    const int listener = vktest::ListenLoopback(port);  // takes the data connection, never serves it
    ASSERT_GE(listener, 0);
    const std::string pasv = PasvReplyFor(port);
    Start({{"PASV", pasv}, {"LIST", "550 NO FILES FOUND.\r\n"}});
    EXPECT_EQ(Run(Command(FTE_CMD_LIST, L"/")), FTE_OK);
    DirectoryListing l;
    ASSERT_TRUE(engine.Thread()->GetLastListing(l));
    EXPECT_TRUE(l.entries.empty());
    close(listener);
}

TEST_F(ScriptedOperations, PasvWithoutAnAddressTriesPortOnce) {
    Start({{"PASV", "227 Entering passive mode.\r\n"}, {"PORT", "500 Not allowed.\r\n"}});
    // The listing, and a download that lists its folder first: both ask each mode once.
    CommandRecord download = Command(FTE_CMD_FILETRANSFER, L"/");
    download.transfer.download = 1;
    download.transfer.remoteFile = L"a.txt";
    download.transfer.remotePath = download.path;
    download.transfer.localFile = L"/nonexistent-vk-folder/a.txt";
    for (const CommandRecord& c : {Command(FTE_CMD_LIST, L"/"), download}) {
        SCOPED_TRACE(c.id);
        const size_t before = peer.Lines().size();
        EXPECT_EQ(Run(c), FTE_ERROR);
        const auto all = peer.Lines();
        const std::vector<std::string> lines(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
        EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                                [](const std::string& l) { return l.rfind("PORT 127,0,0,1,", 0) == 0; }),
                  1);
        EXPECT_EQ(std::count(lines.begin(), lines.end(), "PASV"), 1);
    }
}

TEST_F(ScriptedOperations, ParentFolderListingFallsBackFromCdupToCwdDotDot) {
    int port = 0;
    const int listener = vktest::ListenLoopback(port);
    ASSERT_GE(listener, 0);
    const std::string pasv = PasvReplyFor(port);
    Start({{"PWD", "257 \"/a/b\"\r\n"},
           {"CDUP", "502 Not implemented.\r\n"},
           {"PASV", pasv},
           {"LIST", "550 No files found.\r\n"}});
    engine.Command(Command(FTE_CMD_LIST, L"/a/b", L".."));
    EXPECT_EQ(engine.WaitDone(), FTE_OK);
    const auto lines = peer.Lines();
    const auto cdup = std::find(lines.begin(), lines.end(), "CDUP");
    ASSERT_NE(cdup, lines.end());
    EXPECT_EQ(*(cdup + 1), "CWD ..");
    close(listener);
}

TEST_F(ScriptedOperations, ADataConnectionSilentFor120SecondsClosesTheConnection) {
    int port = 0;
    const int listener = vktest::ListenLoopback(port);  // takes the data connection, sends nothing
    ASSERT_GE(listener, 0);
    const std::string pasv = PasvReplyFor(port);
    Start({{"PASV", pasv}, {"LIST", "150 Here it comes.\r\n"}});
    const size_t logon = peer.Lines().size();
    engine.Command(Command(FTE_CMD_LIST, L"/"));
    ASSERT_TRUE(peer.WaitForLines(logon + 3, 15000));  // TYPE, PASV, LIST
    // The 150 has let the data connection run and its connect has finished: its time-out counts
    // from now.
    bool active = false;
    for (int i = 0; i < 15000 && !active; ++i) {
        active = engine.Query([](CFtpControlSocket& f) { return f.DataConnectionActive(); });
        if (!active)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(active);
    engine.Advance(119);
    engine.Tick();
    EXPECT_EQ(engine.WaitDone(300), -1);  // not yet
    engine.Advance(2);
    engine.Tick();
    EXPECT_EQ(engine.WaitDone(), FTE_ERROR | FTE_CONNECTION_LOST);
    EXPECT_TRUE(engine.WaitStatus(5153));
    close(listener);
}

}  // namespace
