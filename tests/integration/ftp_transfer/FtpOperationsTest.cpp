// Listings, transfers with resume, file-exists answers and file-system commands through a real engine
// thread against vsftpd (plain and implicit TLS) and proftpd (MODE Z), and the foreign-PASV rule
// against a scripted peer.
#include <gtest/gtest.h>
#include <openssl/sha.h>
#include <sys/stat.h>
#include <sys/time.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <random>
#include <thread>

#include "platform/core/ProgramPath.h"
#include "platform/core/TextUtil.h"
#include "tests/integration/support/FtpEngineHarness.h"
#include "tests/integration/support/PeerSupport.h"
#include "tests/integration/support/ProftpdServer.h"
#include "tests/integration/support/ScriptedFtpPeer.h"
#include "transfer/engine/ApiLog.h"
#include "transfer/engine/DirectoryCache.h"
#include "transfer/engine/EngineMessages.h"
#include "transfer/engine/FtpControlSocket.h"
#include "transfer/engine/MainThread.h"

namespace {

// VK_FTP_LOG=1 shows the engine log of a failing run.
const bool kLogInstalled = [] {
    // Read once, while the constants of this file are initialised, so the sink is in place before
    // the first test starts an engine.
    if (std::getenv("VK_FTP_LOG"))
        CApiLog::SetSink(
            [](int, const std::wstring& text) { fprintf(stderr, "%s\n", WideToUtf8(text).c_str()); });
    // The value itself means nothing; it gives the lambda a constant to initialise, which is what
    // makes it run.
    return true;
}();

using vktest::FtpEngineHarness;
using vktest::VsftpdServer;

// Returns the 32 raw digest bytes. Comparing digests keeps a failed check from printing whole
// files of up to 100 MiB.
std::string Sha256(const std::string& data) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(data.data()), data.size(), digest);
    return std::string(reinterpret_cast<char*>(digest), sizeof digest);
}

std::string RandomBytes(size_t size, unsigned seed) {
    // A fixed seed gives the same bytes on each run, so a failure can be repeated. Random bytes
    // also make a shifted or repeated block visible, which a file of equal bytes would hide.
    std::mt19937_64 gen(seed);
    std::string s(size, '\0');
    for (size_t i = 0; i < size; i += 8) {
        const std::uint64_t v = gen();
        // Copies eight bytes at a time and fewer at the end: a size of 13 takes 8 and then 5. For
        // size 0 the loop is not entered, so s[0] is not touched.
        std::memcpy(&s[i], &v, std::min<size_t>(8, size - i));
    }
    return s;
}

ServerRecord Server(int port, int type, const std::string& user, const std::string& password) {
    ServerRecord s;
    s.host = L"127.0.0.1";
    s.port = port;
    s.user = Utf8ToWide(user);
    s.password = Utf8ToWide(password);
    s.serverType = type;
    return s;
}

// Whether a command matching pred is in the server's log; servers write their logs as the session
// goes, so a line may land a moment after the done reply.
template <class ServerT, class Pred>
bool Logged(const ServerT& server, Pred pred) {
    // Reads the whole log up to 150 times with 20 ms between, about three seconds. A match from
    // anywhere in the session counts, so true says that the command was sent at some point, not
    // that it was the last.
    for (int i = 0; i < 150; ++i) {
        const auto cmds = server.Commands();
        if (std::any_of(cmds.begin(), cmds.end(), pred))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}
auto Is(const std::string& line) {
    // Captured by value because the returned predicate outlives the parameter.
    return [line](const std::string& c) { return c == line; };
}
auto Starts(const std::string& prefix) {
    // For commands whose argument varies from run to run, such as the offset of REST or the port
    // of PORT.
    return [prefix](const std::string& c) { return c.rfind(prefix, 0) == 0; };
}

CServerPath Path(const std::wstring& text) {
    return CServerPath(text, 0x1000);
}

CommandRecord Transfer(bool download, const std::string& local, const CServerPath& folder,
                       const std::wstring& name, std::int64_t size = -1) {
    // Size -1 stands for unknown, the same value a listing entry has after an upload, so a test
    // need not tell the engine how large the file is.
    CommandRecord c;
    c.id = FTE_CMD_FILETRANSFER;
    c.transfer.download = download;
    c.transfer.localFile = Utf8ToWide(local);
    c.transfer.remotePath = folder;
    c.transfer.remoteFile = name;
    c.transfer.size = size;
    return c;
}

CommandRecord List(const CServerPath& folder, int mode = FTE_LIST_FROM_SERVER) {
    CommandRecord c;
    c.id = FTE_CMD_LIST;
    c.path = folder;
    // The default mode asks the server, which refreshes what the engine knows of the folder. A
    // test that wants the cached answer passes FTE_LIST_USE_CACHE.
    c.number = mode;
    return c;
}

std::vector<std::wstring> Names(const DirectoryListing& l) {
    std::vector<std::wstring> names;
    for (const auto& e : l.entries) names.push_back(e.name);
    // Sorted, so the comparison does not depend on the order in which the server lists its files.
    std::sort(names.begin(), names.end());
    return names;
}

// Each test gets a server, an engine that is already logged on and two temporary folders of its
// own. The parameter chooses plain or implicit TLS, so each test runs once in either mode.
class VsftpdOperations : public ::testing::TestWithParam<VsftpdServer::Mode> {
  protected:
    void SetUp() override {
        ASSERT_TRUE(vktest::Certificates().ok);
        // The CA file and the program path must be in place before Connect. Otherwise the TLS mode
        // would raise a certificate question, and the logon below would wait for an answer that
        // SetUp does not give.
        std::filesystem::copy_file(vktest::Certificates().caFile, program.Path() + "/cacert.pem");
        SetModuleFilePathForTests(Utf8ToWide(program.Path() + "/VelkorKm_Client"));
        std::vector<std::string> config = {
            "write_enable=YES",
            "anon_upload_enable=YES",
            "anon_mkdir_write_enable=YES",
            "anon_other_write_enable=YES",
            "anon_umask=022",
            "require_ssl_reuse=YES",
            "force_anon_data_ssl=" + std::string(GetParam() == VsftpdServer::Mode::Plain ? "NO" : "YES")};
        // Called from SetUp and not from a constructor, so the override of a derived fixture is
        // reached. Its lines go after the common ones.
        for (const std::string& line : ExtraConfig()) config.push_back(line);
        ASSERT_TRUE(vsftpd.Start(GetParam(), config));
        pub = vsftpd.Root() + "/pub";
        mkdir(pub.c_str(), 0777);
        // mkdir takes the process's umask off the mode, so chmod is needed to let the server's
        // account write here.
        chmod(pub.c_str(), 0777);
        // The type must match the server's mode: 0x1100 starts TLS at once, which a plain server
        // would not understand.
        const int type = GetParam() == VsftpdServer::Mode::Plain ? 0x1000 : 0x1100;
        engine.Connect(Server(vsftpd.Port(), type, VsftpdServer::kUser, VsftpdServer::kPassword));
        // Takes the logon's done reply, so the first WaitDone of a test belongs to the test's own
        // command.
        ASSERT_EQ(engine.WaitDone(), FTE_OK);
    }
    void TearDown() override { SetModuleFilePathForTests(L""); }
    virtual std::vector<std::string> ExtraConfig() const { return {}; }

    int Run(const CommandRecord& c, int ms = 60000) {
        // Hands the command over and waits for its done reply. It suits commands that raise no
        // question; a transfer onto an existing file needs Command, WaitOverwriteQuestion and
        // Answer in turn.
        engine.Command(c);
        return engine.WaitDone(ms);
    }
    DirectoryListing LastListing() {
        DirectoryListing l;
        engine.Thread()->GetLastListing(l);
        return l;
    }

    vktest::TempDir program{"vk_program"};
    VsftpdServer vsftpd;
    std::string pub;
    // Declared after the server and so destroyed before it: the engine goes down while its peer is
    // still there.
    FtpEngineHarness engine;
    vktest::TempDir local{"vk_ops_local"};
};

TEST_P(VsftpdOperations, ListsAFolderWithChineseNames) {
    mkdir((pub + "/资料").c_str(), 0755);
    vktest::WriteFile(pub + "/资料/知识文件.txt", "x");
    vktest::WriteFile(pub + "/资料/说明.doc", "yy");
    ASSERT_EQ(Run(List(Path(L"/pub/资料"))), FTE_OK);
    DirectoryListing l = LastListing();
    EXPECT_EQ(l.folder.GetPath(), L"/pub/资料/");
    // Names sorts by character code, which puts 知 before 说, whatever the order on the server.
    EXPECT_EQ(Names(l), (std::vector<std::wstring>{L"知识文件.txt", L"说明.doc"}));
    // The cache now answers without the server.
    CommandRecord cached = List(Path(L"/pub/资料"), FTE_LIST_USE_CACHE);
    // The LIST must be in the log before its lines are counted. Landing later, it would look as if
    // the cached listing had gone to the server.
    ASSERT_TRUE(Logged(vsftpd, Is("LIST")));
    const size_t before = vsftpd.Commands().size();
    ASSERT_EQ(Run(cached), FTE_OK);
    EXPECT_EQ(LastListing().fromCache, 1);
    // A command after it marks the place in the server's log: nothing came between.
    CommandRecord marker;
    marker.id = FTE_CMD_CUSTOMCOMMAND;
    marker.text1 = L"STAT";
    ASSERT_EQ(Run(marker), FTE_OK);
    ASSERT_TRUE(Logged(vsftpd, Is("STAT")));
    const auto after = vsftpd.Commands();
    // Guards the slice below, which starts at the old count and would be invalid if the log held
    // fewer lines.
    ASSERT_GT(after.size(), before);
    EXPECT_EQ(std::vector<std::string>(after.begin() + static_cast<long>(before), after.end()),
              std::vector<std::string>{"STAT"});
}

using VsftpdTransfers = VsftpdOperations;

TEST_P(VsftpdTransfers, DownloadsAndUploadsFilesIdentically) {
    // Zero and one byte test the edges, where a transfer may end before any data or after a single
    // read; 100 MiB needs many reads and writes.
    for (size_t size : {size_t{0}, size_t{1}, size_t{1} << 20, size_t{100} << 20}) {
        SCOPED_TRACE(size);
        // The seed follows the size, so each file has different content and a leftover of an
        // earlier pass cannot pass for the right one.
        const std::string content = RandomBytes(size, static_cast<unsigned>(size) + 3);
        const std::string name = "f" + std::to_string(size);
        vktest::WriteFile(vsftpd.Root() + "/" + name, content);
        // The folder "sub" is not made by the test: the first download has to create it. Names
        // differ by size, so no pass meets an existing file and no question comes up.
        const std::string target = local.Path() + "/sub/" + name;
        ASSERT_EQ(Run(Transfer(true, target, Path(L"/"), Utf8ToWide(name))), FTE_OK);
        EXPECT_EQ(Sha256(vktest::ReadFile(target)), Sha256(content));
        // Upload into a folder that does not exist yet: it is made on the way.
        ASSERT_EQ(Run(Transfer(false, target, Path(L"/pub/new/deeper"), Utf8ToWide(name))), FTE_OK);
        EXPECT_EQ(Sha256(vktest::ReadFile(pub + "/new/deeper/" + name)), Sha256(content));
    }
}

TEST_P(VsftpdTransfers, FileSystemCommands) {
    vktest::WriteFile(pub + "/a.txt", "a");
    CommandRecord c;
    c.id = FTE_CMD_MAKEDIR;
    // Neither x nor y exists yet, so a single command has to make both levels.
    c.path = Path(L"/pub/x/y");
    ASSERT_EQ(Run(c), FTE_OK);
    EXPECT_TRUE(std::filesystem::is_directory(pub + "/x/y"));

    // Starts from a fresh record, so that no text or number of the previous command is carried
    // over.
    c = CommandRecord();
    c.id = FTE_CMD_RENAME;
    c.text1 = L"a.txt";
    c.text2 = L"b.txt";
    c.path = Path(L"/pub");
    ASSERT_EQ(Run(c), FTE_OK);
    EXPECT_TRUE(std::filesystem::exists(pub + "/b.txt"));

    c = CommandRecord();
    c.id = FTE_CMD_CHMOD;
    c.text1 = L"b.txt";
    // The digits are written as a decimal number and appear unchanged in the command. The octal
    // literal 0644 would be 420 and would send the wrong mode.
    c.number = 644;
    c.path = Path(L"/pub");
    const int chmod = Run(c);
    EXPECT_TRUE(chmod == FTE_OK || chmod == FTE_ERROR);  // vsftpd allows SITE CHMOD to local users only
    // As the result depends on the server's rules, the log is what shows that the right command
    // with the full path was sent.
    EXPECT_TRUE(Logged(vsftpd, Is("SITE CHMOD 644 /pub/b.txt")));

    c = CommandRecord();
    c.id = FTE_CMD_DELETE;
    c.text1 = L"b.txt";
    c.path = Path(L"/pub");
    ASSERT_EQ(Run(c), FTE_OK);
    EXPECT_FALSE(std::filesystem::exists(pub + "/b.txt"));

    c = CommandRecord();
    c.id = FTE_CMD_REMOVEDIR;
    // The folder to remove is given by its name in text1 and its parent in path, in the same way
    // as the file of a delete.
    c.text1 = L"y";
    c.path = Path(L"/pub/x");
    ASSERT_EQ(Run(c), FTE_OK);
    EXPECT_FALSE(std::filesystem::exists(pub + "/x/y"));
}

TEST_P(VsftpdTransfers, EachFileExistsAnswerOnRealFiles) {
    const std::string remote = RandomBytes(5000, 9);
    vktest::WriteFile(vsftpd.Root() + "/e.bin", remote);
    const std::string target = local.Path() + "/e.bin";
    struct Case {
        // The number passed to Answer. The other fields give the local file before the transfer,
        // what it must hold afterwards, and for a rename the new name, under which the remote
        // content is expected.
        int answer;
        std::string localBefore;
        std::string expected;
        std::string renamedTo;
    } cases[] = {
        {0, "old", remote, ""},                   // overwrite
        {1, "old", "old", ""},                    // local is newer: skipped
        {2, remote.substr(0, 1234), remote, ""},  // resume with REST
        {3, "old", "old", "e2.bin"},              // rename: written beside
        {3, "old", "old", "e:3.bin"},             // a colon in the new name becomes "_"
        {4, "old", "old", ""},                    // skip
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        // Written anew for each case, because overwrite and resume leave the remote content in it.
        vktest::WriteFile(target, c.localBefore);
        std::string written = c.renamedTo;
        // The name the engine is expected to use on disk: "e:3.bin" becomes "e_3.bin", while
        // "e2.bin" stays as it is.
        std::replace(written.begin(), written.end(), ':', '_');
        if (!written.empty())
            std::filesystem::remove(local.Path() + "/" + written);
        engine.Command(Transfer(true, target, Path(L"/"), L"e.bin"));
        auto q = engine.WaitOverwriteQuestion();
        ASSERT_TRUE(q);
        EXPECT_EQ(q->targetFileName, L"e.bin");
        // The question describes both files: 5000 bytes on the server against the local size, 3
        // for "old" and 1234 in the resume case.
        EXPECT_EQ(q->sourceSize, 5000);
        EXPECT_EQ(q->targetSize, static_cast<std::int64_t>(c.localBefore.size()));
        // Without a rename the name is left as the engine gave it.
        if (!c.renamedTo.empty())
            q->targetFileName = Utf8ToWide(c.renamedTo);
        engine.Answer(std::move(q), c.answer);
        EXPECT_EQ(engine.WaitDone(), FTE_OK);
        // For the resume, 3766 bytes are fetched behind the 1234 already there. A wrong offset
        // would give another length or content. For a rename the original file must stay "old".
        EXPECT_EQ(vktest::ReadFile(target), c.expected);
        if (!c.renamedTo.empty()) {
            EXPECT_EQ(vktest::ReadFile(local.Path() + "/" + written), remote);
        }
    }
    // So does a colon in the name of the local file a download writes.
    engine.Command(Transfer(true, local.Path() + "/e:4.bin", Path(L"/"), L"e.bin"));
    EXPECT_EQ(engine.WaitDone(), FTE_OK);
    // No question came up for this download, as no e_4.bin was there before.
    EXPECT_EQ(vktest::ReadFile(local.Path() + "/e_4.bin"), remote);
    // A rename answer that names a path is refused.
    engine.Command(Transfer(true, target, Path(L"/"), L"e.bin"));
    auto q = engine.WaitOverwriteQuestion();
    ASSERT_TRUE(q);
    q->targetFileName = L"../escape.bin";
    engine.Answer(std::move(q), 3);
    // The critical bit sets this refusal apart from the skip answers, which end with FTE_OK and
    // also write nothing.
    EXPECT_EQ(engine.WaitDone(), FTE_ERROR | FTE_CRITICAL_ERROR);
    EXPECT_FALSE(std::filesystem::exists(local.Path() + "/../escape.bin"));
}

TEST_P(VsftpdTransfers, UploadResumesWithAppe) {
    const std::string content = RandomBytes(300000, 11);
    vktest::WriteFile(local.Path() + "/r.bin", content);
    vktest::WriteFile(pub + "/r.bin", content.substr(0, 100000));  // an upload cut half-way
    chmod((pub + "/r.bin").c_str(), 0666);                         // the server's account appends
    // The listing tells the engine that r.bin exists and how large it is. A file the listing does
    // not show is uploaded without a question, and there would be nothing to resume.
    ASSERT_EQ(Run(List(Path(L"/pub"))), FTE_OK);
    engine.Command(Transfer(false, local.Path() + "/r.bin", Path(L"/pub"), L"r.bin"));
    auto q = engine.WaitOverwriteQuestion();
    ASSERT_TRUE(q);
    EXPECT_EQ(q->targetSize, 100000);
    engine.Answer(std::move(q), 2);
    EXPECT_EQ(engine.WaitDone(), FTE_OK);
    // The server held 100000 of the 300000 bytes, so 200000 are appended. Sending the file from
    // its start would give 400000 bytes and another digest.
    EXPECT_EQ(Sha256(vktest::ReadFile(pub + "/r.bin")), Sha256(content));
    EXPECT_TRUE(Logged(vsftpd, Is("APPE r.bin")));
}

// A resume whose remote file is already larger than the local one has nothing to append: an error
// before APPE, the remote file untouched.
TEST_P(VsftpdTransfers, UploadResumeOntoALargerRemoteFileFails) {
    // The two files differ in length and in letter, 50 of l against 100 of r, so any write to the
    // remote file would show in the comparison below.
    vktest::WriteFile(local.Path() + "/s.bin", std::string(50, 'l'));
    vktest::WriteFile(pub + "/s.bin", std::string(100, 'r'));
    ASSERT_EQ(Run(List(Path(L"/pub"))), FTE_OK);
    engine.Command(Transfer(false, local.Path() + "/s.bin", Path(L"/pub"), L"s.bin"));
    auto q = engine.WaitOverwriteQuestion();
    ASSERT_TRUE(q);
    engine.Answer(std::move(q), 2);
    EXPECT_EQ(engine.WaitDone(), FTE_ERROR | FTE_CRITICAL_ERROR);
    EXPECT_EQ(vktest::ReadFile(pub + "/s.bin"), std::string(100, 'r'));
    ASSERT_EQ(Run(List(Path(L"/pub"))), FTE_OK);  // a marker in the server's log
    ASSERT_TRUE(Logged(vsftpd, Is("LIST")));
    const auto commands = vsftpd.Commands();
    // Unlike Logged, which waits for a command to turn up, this checks that one is absent, so it
    // needs a single reading of the log.
    EXPECT_EQ(std::count(commands.begin(), commands.end(), "APPE s.bin"), 0);
}

// A download the server refuses leaves the local file as it was, and makes none where there was none.
TEST_P(VsftpdTransfers, ARefusedDownloadKeepsTheLocalFile) {
    const std::string kept = local.Path() + "/kept.txt", fresh = local.Path() + "/fresh.txt";
    vktest::WriteFile(kept, "the earlier copy");
    engine.Command(Transfer(true, kept, Path(L"/"), L"missing.txt"));
    auto q = engine.WaitOverwriteQuestion();
    ASSERT_TRUE(q);
    engine.Answer(std::move(q), 0);  // overwrite
    // Tests the error bit alone, as other bits may be set with it.
    EXPECT_TRUE(engine.WaitDone() & FTE_ERROR);
    // The answer was to overwrite, yet the old content survives: the local file may be emptied
    // only once the server has agreed to send.
    EXPECT_EQ(vktest::ReadFile(kept), "the earlier copy");
    EXPECT_TRUE(Run(Transfer(true, fresh, Path(L"/"), L"missing.txt")) & FTE_ERROR);
    // No question comes up for this name, because no local file exists; the refused transfer must
    // not leave an empty one behind.
    EXPECT_FALSE(std::filesystem::exists(fresh));
    // An empty remote file does replace the local one.
    vktest::WriteFile(vsftpd.Root() + "/empty.txt", "");
    engine.Command(Transfer(true, kept, Path(L"/"), L"empty.txt"));
    q = engine.WaitOverwriteQuestion();
    ASSERT_TRUE(q);
    engine.Answer(std::move(q), 0);
    EXPECT_EQ(engine.WaitDone(), FTE_OK);
    // The counterpart to the refusal above: here the transfer succeeded with zero bytes, and
    // keeping the old content would be wrong.
    EXPECT_EQ(vktest::ReadFile(kept), "");
}

TEST_P(VsftpdTransfers, UploadAnswersAndTheCachedEntryOfAnUpload) {
    const std::string source = local.Path() + "/n.bin";
    vktest::WriteFile(source, "new content");
    ASSERT_EQ(Run(List(Path(L"/pub"))), FTE_OK);
    // A file the listing does not show is uploaded without a question; the listing then holds it as
    // certain with an unknown size, so that a later transfer of it lists again.
    ASSERT_EQ(Run(Transfer(false, source, Path(L"/pub"), L"n.bin")), FTE_OK);
    // Read without a new LIST from the test, so the entry for n.bin is the one the engine added
    // itself after the upload.
    DirectoryListing l = LastListing();
    auto entry =
        std::find_if(l.entries.begin(), l.entries.end(), [](const auto& e) { return e.name == L"n.bin"; });
    // Asserted because the lines below dereference the iterator.
    ASSERT_NE(entry, l.entries.end());
    EXPECT_EQ(entry->size, -1);
    EXPECT_EQ(entry->uncertain, 0);

    // Overwrite when newer: the local file is older than the remote one, so nothing moves.
    struct timeval old[2] = {{946684800, 0}, {946684800, 0}};
    // Sets the local file back to the start of the year 2000, in seconds since 1970. The remote
    // file, written on the next line, has the present time and is the newer one.
    utimes(source.c_str(), old);
    vktest::WriteFile(pub + "/n.bin", "remote");
    engine.Command(Transfer(false, source, Path(L"/pub"), L"n.bin"));
    auto q = engine.WaitOverwriteQuestion();
    ASSERT_TRUE(q);
    engine.Answer(std::move(q), 1);
    // Leaving the file alone counts as success, so the unchanged remote content is what proves
    // that nothing was sent.
    EXPECT_EQ(engine.WaitDone(), FTE_OK);
    EXPECT_EQ(vktest::ReadFile(pub + "/n.bin"), "remote");

    // Rename: stored under the new name; a name the listing already has is refused.
    engine.Command(Transfer(false, source, Path(L"/pub"), L"n.bin"));
    q = engine.WaitOverwriteQuestion();
    ASSERT_TRUE(q);
    q->targetFileName = L"n2.bin";
    engine.Answer(std::move(q), 3);
    EXPECT_EQ(engine.WaitDone(), FTE_OK);
    // The new name receives the local content, while n.bin keeps its own.
    EXPECT_EQ(vktest::ReadFile(pub + "/n2.bin"), "new content");
    engine.Command(Transfer(false, source, Path(L"/pub"), L"n.bin"));
    q = engine.WaitOverwriteQuestion();
    ASSERT_TRUE(q);
    q->targetFileName = L"n2.bin";
    engine.Answer(std::move(q), 3);
    // n2.bin is known from the upload just before. Taking the name again would overwrite a file
    // without asking, so the transfer ends with an error.
    EXPECT_EQ(engine.WaitDone(), FTE_ERROR | FTE_CRITICAL_ERROR);
}

// A server that sends and takes data at a bounded rate, so that a transfer is still under way, at a
// known point, when the test cancels it.
class VsftpdSlowTransfers : public VsftpdOperations {
  protected:
    // 8 MiB at the 4,000,000 bytes a second set below takes about two seconds, long enough for the
    // cancel to fall inside the transfer.
    static constexpr size_t kSize = size_t{8} << 20;
    std::vector<std::string> ExtraConfig() const override { return {"anon_max_rate=4000000"}; }
    // Starts the command, cancels it once the growing file has its first bytes, and checks the
    // cancel ended it.
    void CancelOnceUnderWay(const CommandRecord& c, const std::string& growing) {
        engine.Command(c);
        // A generous bound: over TLS the data connection's handshake comes first, slow under load.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        std::error_code error;
        // While the file does not exist, file_size returns the largest value and sets error, so
        // the comparison with zero alone would end the loop. The size is read first and error is
        // looked at after it.
        while (std::filesystem::file_size(growing, error) == 0 || error) {
            // Leaves the loop at the deadline; the size check below then reports the failure.
            if (std::chrono::steady_clock::now() >= end)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_GT(std::filesystem::file_size(growing, error), 0u) << error.message();
        engine.Cancel();
        // The bits hold FTE_ABORTED and not FTE_CONNECTION_LOST: the cancel ends the transfer, and
        // the control connection stays usable for the commands that follow.
        EXPECT_EQ(engine.WaitDone(), FTE_ERROR | FTE_CANCELLED | FTE_ABORTED);
        // A file shorter than the whole shows that the cancel came in time and that there is
        // something left to resume.
        EXPECT_LT(std::filesystem::file_size(growing), kSize);
    }
};

// Cuts a transfer part-way with a cancel (the data connection closes under the server) and resumes
// it to an identical file.
TEST_P(VsftpdSlowTransfers, InterruptedDownloadAndUploadResumeToIdenticalFiles) {
    const std::string content = RandomBytes(kSize, 21);
    vktest::WriteFile(vsftpd.Root() + "/cut.bin", content);
    vktest::WriteFile(local.Path() + "/src.bin", content);
    const std::string down = local.Path() + "/cut.bin";
    for (bool download : {true, false}) {
        SCOPED_TRACE(download);
        // The file that grows is the local one for a download and the server's own for an upload;
        // both can be watched on this disk.
        const std::string growing = download ? down : pub + "/cut.bin";
        // The same record is used twice, first for the transfer that is cut and then for the one
        // that resumes it.
        const CommandRecord c = download
                                    ? Transfer(true, down, Path(L"/"), L"cut.bin")
                                    : Transfer(false, local.Path() + "/src.bin", Path(L"/pub"), L"cut.bin");
        CancelOnceUnderWay(c, growing);
        if (!download) {
            // The engine cannot know how much of a cut upload the server kept, so the folder is
            // listed again before the question. A download needs none of this, as its target is
            // local.
            ASSERT_EQ(Run(List(Path(L"/pub"))), FTE_OK);  // the size of what arrived
        }
        engine.Command(c);
        auto q = engine.WaitOverwriteQuestion();
        ASSERT_TRUE(q);
        // The size in the question is where the transfer resumes, so it has to match the file on
        // disk exactly.
        EXPECT_EQ(q->targetSize, static_cast<std::int64_t>(std::filesystem::file_size(growing)));
        engine.Answer(std::move(q), 2);
        ASSERT_EQ(engine.WaitDone(), FTE_OK);
        EXPECT_EQ(Sha256(vktest::ReadFile(growing)), Sha256(content));
    }
    // The loop ran both directions: REST comes from the resumed download and APPE from the resumed
    // upload. The offset depends on when the cancel fell, so only the start of REST is compared.
    EXPECT_TRUE(Logged(vsftpd, Starts("REST ")));
    EXPECT_TRUE(Logged(vsftpd, Is("APPE cut.bin")));
}

TEST_P(VsftpdSlowTransfers, CancelInMidTransferLeavesTheEngineReady) {
    vktest::WriteFile(vsftpd.Root() + "/big.bin", RandomBytes(kSize, 5));
    CancelOnceUnderWay(Transfer(true, local.Path() + "/big.bin", Path(L"/"), L"big.bin"),
                       local.Path() + "/big.bin");
    vktest::WriteFile(vsftpd.Root() + "/small.txt", "after");
    // Runs on the same engine without another Connect. A late reply of the cancelled transfer
    // taken for an answer to this one would make it fail.
    ASSERT_EQ(Run(Transfer(true, local.Path() + "/small.txt", Path(L"/"), L"small.txt")), FTE_OK);
    EXPECT_EQ(vktest::ReadFile(local.Path() + "/small.txt"), "after");
}

// Gives the test names a readable ending; GoogleTest allows only letters, digits and underscores
// there. The two modes used below are the ones it tells apart.
std::string ModeName(const ::testing::TestParamInfo<VsftpdServer::Mode>& info) {
    return info.param == VsftpdServer::Mode::Plain ? "Plain" : "ImplicitTls";
}
// Over TLS the server requires every data connection to resume the control connection's session.
INSTANTIATE_TEST_SUITE_P(Modes, VsftpdOperations,
                         ::testing::Values(VsftpdServer::Mode::Plain, VsftpdServer::Mode::ImplicitTls),
                         ModeName);
// The fixture is the same class under another name, but GoogleTest goes by the suite's name.
// Without its own line here none of the tests of this suite would run.
INSTANTIATE_TEST_SUITE_P(Modes, VsftpdTransfers,
                         ::testing::Values(VsftpdServer::Mode::Plain, VsftpdServer::Mode::ImplicitTls),
                         ModeName);
INSTANTIATE_TEST_SUITE_P(Modes, VsftpdSlowTransfers,
                         ::testing::Values(VsftpdServer::Mode::Plain, VsftpdServer::Mode::ImplicitTls),
                         ModeName);

TEST(FtpListingCharsets, NamesInGbkAreReadInTheSystemCodePage) {
    VsftpdServer vsftpd;
    ASSERT_TRUE(vsftpd.Start(VsftpdServer::Mode::Plain));
    const std::string folder = vsftpd.Root() + "/gbk";
    mkdir(folder.c_str(), 0755);
    // The names are put on disk as bytes of code page 936. The server passes these bytes on as
    // they are, and they are not valid UTF-8, so the engine has to read the listing in the code
    // page.
    for (const wchar_t* name : {L"知识文件.txt", L"说明书.doc"})
        vktest::WriteFile(folder + "/" + WideToCodePage(name, 936), "x");
    FtpEngineHarness engine;
    engine.Connect(Server(vsftpd.Port(), 0x1000, VsftpdServer::kUser, VsftpdServer::kPassword));
    ASSERT_EQ(engine.WaitDone(), FTE_OK);
    // The folder's own name is plain ASCII, so the path sent is the same in either encoding and
    // only the reading of the names is tested.
    engine.Command(List(Path(L"/gbk")));
    ASSERT_EQ(engine.WaitDone(), FTE_OK);
    DirectoryListing l;
    engine.Thread()->GetLastListing(l);
    EXPECT_EQ(Names(l), (std::vector<std::wstring>{L"知识文件.txt", L"说明书.doc"}));
}

TEST(FtpActiveMode, ListsAndTransfersWhenTheServerRefusesPasv) {
    VsftpdServer vsftpd;
    ASSERT_TRUE(
        vsftpd.Start(VsftpdServer::Mode::Plain, {"pasv_enable=NO", "port_enable=YES", "write_enable=YES",
                                                 "anon_upload_enable=YES", "anon_other_write_enable=YES"}));
    const std::string pub = vsftpd.Root() + "/pub";
    mkdir(pub.c_str(), 0777);
    chmod(pub.c_str(), 0777);
    // 3 MiB, enough for many reads over a connection that the server opens towards the engine.
    const std::string content = RandomBytes(3 << 20, 8);
    vktest::WriteFile(vsftpd.Root() + "/a.bin", content);
    FtpEngineHarness engine;
    engine.Connect(Server(vsftpd.Port(), 0x1000, VsftpdServer::kUser, VsftpdServer::kPassword));
    ASSERT_EQ(engine.WaitDone(), FTE_OK);
    vktest::TempDir local("vk_active_local");
    engine.Command(Transfer(true, local.Path() + "/a.bin", Path(L"/"), L"a.bin"));
    ASSERT_EQ(engine.WaitDone(), FTE_OK);
    EXPECT_EQ(Sha256(vktest::ReadFile(local.Path() + "/a.bin")), Sha256(content));
    engine.Command(Transfer(false, local.Path() + "/a.bin", Path(L"/pub"), L"b.bin"));
    ASSERT_EQ(engine.WaitDone(), FTE_OK);
    EXPECT_EQ(Sha256(vktest::ReadFile(pub + "/b.bin")), Sha256(content));
    // The result alone does not tell how the data travelled; PORT in the log shows that active
    // mode was used. Its argument varies, so just the start is compared.
    EXPECT_TRUE(Logged(vsftpd, Starts("PORT ")));
}

TEST(FtpForeignPasv, DataConnectionGoesToTheControlPeer) {
    vktest::ScriptedFtpPeer peer;
    // The address given here is not that of the control connection, which goes to the loopback
    // address. The second argument is the single line the listing will hold.
    ASSERT_TRUE(peer.Start("10.1.2.3", "-rw-r--r--   1 ftp ftp 5 Jan 01 2020 x.txt\r\n"));
    FtpEngineHarness engine;
    engine.Connect(Server(peer.Port(), 0x1000, "u", "p"));
    ASSERT_EQ(engine.WaitDone(), FTE_OK);
    engine.Command(List(Path(L"/")));
    EXPECT_EQ(engine.WaitDone(), FTE_OK);
    // Exactly one connection: the engine went straight to the control peer and did not first try
    // the other address and come back.
    EXPECT_EQ(peer.DataConnections(), 1);
    EXPECT_EQ(peer.LastDataPeer(), "127.0.0.1");
    DirectoryListing l;
    engine.Thread()->GetLastListing(l);
    // The listing arrived over that connection and was read to its end.
    EXPECT_EQ(Names(l), std::vector<std::wstring>{L"x.txt"});
}

TEST(FtpProftpdModeZ, ListsDownloadsAndUploadsCompressed) {
    // Without proftpd the test is reported as skipped and not as failed.
    if (!vktest::ProftpdServer::Available())
        GTEST_SKIP() << "proftpd is not unpacked (scripts/setup)";
    vktest::ProftpdServer proftpd;
    ASSERT_TRUE(proftpd.Start());
    // Text-like data: proftpd's own inflate trips over very long runs (40:1) on upload, while the
    // same stream inflates with zlib itself.
    std::string content;
    // Multiplying by 7919 and taking the rest by 100003 scatters the numbers: 1 gives 7919 and 13
    // gives 2944. The lines thus differ from one another and yet compress well.
    for (int i = 0; content.size() < 300000; ++i)
        content += "知识文件 line " + std::to_string(i * 7919 % 100003) + "\r\n";
    // Random bytes hardly compress, so this tail tests the stream where deflate gains nothing.
    content += RandomBytes(50000, 4);
    vktest::WriteFile(proftpd.Root() + "/z.bin", content);
    chown((proftpd.Root() + "/z.bin").c_str(), 0, 0);
    FtpEngineHarness engine;
    engine.Connect(
        Server(proftpd.Port(), 0x1000, vktest::ProftpdServer::kUser, vktest::ProftpdServer::kPassword));
    ASSERT_EQ(engine.WaitDone(), FTE_OK);
    vktest::TempDir local("vk_z_local");
    engine.Command(Transfer(true, local.Path() + "/z.bin", Path(L"/"), L"z.bin"));
    ASSERT_EQ(engine.WaitDone(), FTE_OK);
    // The digest is taken of the inflated file, so a stream cut short or left compressed would not
    // match.
    EXPECT_EQ(Sha256(vktest::ReadFile(local.Path() + "/z.bin")), Sha256(content));
    engine.Command(Transfer(false, local.Path() + "/z.bin", Path(L"/"), L"up.bin"));
    ASSERT_EQ(engine.WaitDone(), FTE_OK) << proftpd.LogText();
    EXPECT_EQ(Sha256(vktest::ReadFile(proftpd.Root() + "/up.bin")), Sha256(content));
    // The files would match without compression too; this line in the log shows that MODE Z was
    // really requested.
    EXPECT_TRUE(Logged(proftpd, Is("MODE Z")));
}

}  // namespace
