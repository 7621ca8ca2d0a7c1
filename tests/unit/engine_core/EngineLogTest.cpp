/*
 * Checks what reaches the log and the main window. A sink installed by the fixture collects every
 * finished line, and the tests send text through CApiLog or through a bare control socket and
 * compare the lines. The concerns are that wide arguments are formatted whole, that passwords are
 * replaced by asterisks of equal length, and that secrets and debug level belong to the root of a
 * chain of logs. Status ids take another path: they are posted to the main window target, if one
 * is set. Domain name conversion is tested at the end.
 */
#include <gtest/gtest.h>

#include <vector>

#include "platform/core/MainWindow.h"
#include "platform/core/ResourceStrings.h"
#include "transfer/engine/ApiLog.h"
#include "transfer/engine/ControlSocket.h"
#include "transfer/engine/EngineMessages.h"

namespace {

class CapturedLog : public ::testing::Test {
  protected:
    void SetUp() override {
        CApiLog::SetSink([this](int, const std::wstring& text) { lines.push_back(text); });
    }
    // The sink captures this fixture, so it must be removed before the fixture is destroyed; later
    // log calls would otherwise write into a dead vector.
    void TearDown() override { CApiLog::SetSink(nullptr); }
    std::vector<std::wstring> lines;
};

// Every format of the string table, given its argument, shows the whole argument (a wide text read as
// a narrow one showed its first character only: "正在连接 1 ...").
TEST_F(CapturedLog, EveryFormatOfTheStringTableShowsItsWholeArgument) {
    CApiLog log;
    const std::wstring text = L"127.0.0.1:2121 资料";
    int formats = 0;
    for (UINT id : ResourceStringIds()) {
        // The table itself supplies the cases, so a newly added string is tested without a change
        // here.
        const std::wstring format = LoadResourceString(id);
        const size_t at = format.find(L'%');
        if (at == std::wstring::npos)
            continue;
        SCOPED_TRACE(id);
        ++formats;
        // A percent sign at the very end would have no conversion letter for the lines below to
        // read.
        ASSERT_LT(at + 1, format.size());
        ASSERT_EQ(format.find(L'%', at + 1), std::wstring::npos) << "one argument per text";
        std::wstring expected = format;
        lines.clear();
        if (format[at + 1] == L's') {
            log.LogMessage(__FILE__, __LINE__, nullptr, FZ_LOG_STATUS, format.c_str(), text.c_str());
            // Both %s and %d are two characters long, hence the 2. Longer forms such as %ls fail
            // the check for 'd' in the other branch.
            expected.replace(at, 2, text);
        } else {
            ASSERT_EQ(format[at + 1], L'd');
            log.LogMessage(__FILE__, __LINE__, nullptr, FZ_LOG_STATUS, format.c_str(), 42);
            expected.replace(at, 2, L"42");
        }
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0], expected);
    }
    // Without this, a table that failed to load would let the loop pass with nothing tested.
    EXPECT_GE(formats, 3);  // 5001, 5003 and 5004 at least
    struct Case {
        const wchar_t* in;
        const wchar_t* out;
    } cases[] = {
        {L"%s and %c", L"%ls and %lc"},
        {L"%-10s|%.3s", L"%-10ls|%.3ls"},
        {L"100%% %s", L"100%% %ls"},
        {L"%ls %hs %d", L"%ls %hs %d"},
        {L"%", L"%"},
    };
    // Only a bare s or c gains an l, placed after any flags, width or precision. An explicit size,
    // the %% pair and a lone percent sign stay as they are.
    for (const Case& c : cases) EXPECT_EQ(WideArgumentFormat(c.in), c.out) << c.in;
    lines.clear();
    // Mixes the three kinds of argument in one call: a string or character read at the wrong width
    // could also upset the arguments after it.
    log.LogMessage(__FILE__, __LINE__, nullptr, FZ_LOG_STATUS, L"%s=%d %c", L"名字", 7, L'字');
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], L"名字=7 字");
}

// One asterisk stands for each character after PASS or ACCT, while the line ending and leading
// spaces stay. The command must be a whole word, so PASSIVE is untouched, and each line of a text
// is examined by itself. With no argument, as in "ACCT ", there is nothing to mask.
TEST_F(CapturedLog, CredentialsAreMaskedInAnyCase) {
    CApiLog log;
    struct Case {
        const wchar_t* in;
        const wchar_t* out;
    } cases[] = {
        {L"PASS secret", L"PASS ******"},
        {L"pass secret", L"pass ******"},  // the server does not care about case, neither do we
        {L"Pass s3cr3t\r", L"Pass ******\r"},
        {L"  acct money", L"  acct *****"},
        {L"ACCT ", L"ACCT "},
        {L"USER bob", L"USER bob"},
        {L"PASSIVE mode", L"PASSIVE mode"},
        {L"USER bob\nPASS x%y", L"USER bob\nPASS ***"},
        {L"100% done", L"100% done"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(log.MaskCredentials(c.in), c.out);
        lines.clear();
        // LogText takes finished text, not a format, so the percent signs in "x%y" and "100% done"
        // must not be interpreted. It has to give the same result as calling MaskCredentials
        // directly.
        log.LogText(FZ_LOG_COMMAND, c.in);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0], c.out);
    }
}

TEST_F(CapturedLog, RegisteredSecretsNeverReachTheLogAnywhereInALine) {
    CApiLog root;
    CApiLog child;
    ASSERT_TRUE(child.InitLog(&root));
    child.AddSecret(L"hunter2");  // registered on the root, shared by the chain
    // Neither this line nor the reply below contains a PASS command, so only the registered secret
    // can cause the masking. It arrives here as an argument, which means the finished line is what
    // gets searched.
    root.LogMessage(__FILE__, __LINE__, &root, FZ_LOG_ERROR, L"login as %ls with %ls refused", L"bob",
                    L"hunter2");
    // Every occurrence in the line is replaced, not just the first.
    child.LogText(FZ_LOG_REPLY, L"331 hunter2 hunter2");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], L"login as bob with ******* refused");
    EXPECT_EQ(lines[1], L"331 ******* *******");
}

TEST_F(CapturedLog, ConnectionBaseMasksStatusTextsAndPostsStatusIds) {
    // The smallest concrete socket: the pure operations do nothing, and Connect only records the
    // server, leaving the base class behaviour to be tested.
    struct Bare : CControlSocket {
        Bare() : CControlSocket(nullptr) {}
        void Connect(const ServerRecord& s) override { SetCurrentServer(s); }
        void List(const CServerPath&, const std::wstring&, int) override {}
        void FtpCommand(const std::wstring&) override {}
        void Disconnect() override {}
        void FileTransfer(const TransferFileRecord&) override {}
        void Delete(const std::wstring&, const CServerPath&) override {}
        void Rename(const std::wstring&, const std::wstring&, const CServerPath&,
                    const CServerPath&) override {}
        void MakeDir(const CServerPath&) override {}
        void RemoveDir(const std::wstring&, const CServerPath&) override {}
        void Cancel(int) override {}
        void Chmod(const std::wstring&, const CServerPath&, int) override {}
        void SetAsyncRequestResult(int, CAsyncRequestData*) override {}
        void OnTimer() override {}
        bool CanTakeCommand() override { return true; }
        void ContinueOperation() override {}
        void TransferEnd(int) override {}
        void DoClose(int) override {}
    } socket;
    ServerRecord server;
    server.password = L"Geheim99";
    socket.Connect(server);
    // SITE LOGIN is not a command that is masked by name. The asterisks show that making the
    // server current also registered its password as a secret.
    socket.ShowStatus(L"SITE LOGIN Geheim99", FZ_STATUS_COMMAND);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], L"SITE LOGIN ********");

    // A listing from another server makes that server the current one.
    DirectoryListing listing;
    listing.server = server;
    listing.server.host = L"other.example";
    socket.SetDirectoryListing(&listing, false);
    EXPECT_EQ(socket.GetCurrentServer().host, L"other.example");

    // Status ids go to the main window; none set: dropped.
    socket.ShowStatus(5000u, FZ_STATUS_STATUS);
    MessageQueueTarget mainWindow;
    SetMainWindowTarget(&mainWindow);
    socket.ShowStatus(5119u, FZ_STATUS_ERROR);
    // Cleared before mainWindow goes out of scope, so the global target does not dangle. The
    // message already posted can still be taken.
    SetMainWindowTarget(nullptr);
    PostedMessage m;
    ASSERT_TRUE(mainWindow.Take(m, 0));
    EXPECT_EQ(m.msg, WM_KB_ENGINE_STATUS);
    EXPECT_EQ(m.wParam, 5119u);
    EXPECT_EQ(m.lParam, 0);
    EXPECT_FALSE(mainWindow.Take(m, 0));
}

TEST(EngineLog, DebugLevelBelongsToTheRootOfTheChain) {
    CApiLog root, child;
    // The casts choose between the two InitLog overloads, which a plain nullptr could not do. Each
    // refuses its null argument.
    EXPECT_FALSE(root.InitLog(static_cast<CApiLog*>(nullptr)));
    EXPECT_FALSE(root.InitLog(static_cast<HWND>(nullptr), 0));
    EXPECT_TRUE(root.SetDebugLevel(4));
    // Levels run from 0 to 4. A refused value leaves the earlier one in place, as the child's
    // reading of 4 confirms.
    EXPECT_FALSE(root.SetDebugLevel(5));
    EXPECT_FALSE(root.SetDebugLevel(-1));
    ASSERT_TRUE(child.InitLog(&root));
    // A child cannot set the level, only read the one its root holds.
    EXPECT_FALSE(child.SetDebugLevel(1));
    EXPECT_EQ(child.GetDebugLevel(), 4);
}

TEST(EngineLog, DomainNamesConvertToTheirAsciiForm) {
    EXPECT_EQ(CControlSocket::ConvertDomainName(L"bücher.example"), L"xn--bcher-kva.example");
    EXPECT_EQ(CControlSocket::ConvertDomainName(L"127.0.0.1"), L"127.0.0.1");
    std::wstring bad(300, L'a');  // a label over 63 characters does not convert
    // When conversion fails the name comes back unchanged, not empty.
    EXPECT_EQ(CControlSocket::ConvertDomainName(bad), bad);
}

}  // namespace
