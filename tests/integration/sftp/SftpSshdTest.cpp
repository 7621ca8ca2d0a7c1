// The SFTP connection with our helper program against a real sshd on 127.0.0.1: logon and host keys,
// keyboard-interactive through PAM, listings, file-system commands, transfers and the time-out.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <openssl/sha.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <random>
#include <thread>

#include "platform/core/Registry.h"
#include "platform/core/TextUtil.h"
#include "tests/integration/support/SftpEngineHarness.h"
#include "tests/integration/support/SshdServer.h"
#include "transfer/engine/ApiLog.h"
#include "transfer/engine/OptionsStore.h"

namespace {

using vktest::SftpEngineHarness;
using vktest::SshdServer;

std::string Sha256(const std::string& data) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(data.data()), data.size(), digest);
    return std::string(reinterpret_cast<char*>(digest), sizeof digest);
}

std::string RandomBytes(size_t n, unsigned seed) {
    std::mt19937 gen(seed);
    std::string s(n, '\0');
    for (char& c : s) c = static_cast<char>(gen());
    return s;
}

// Every engine log line of the test program, for the checks that a secret never shows.
struct LogCapture {
    LogCapture() {
        CApiLog::SetSink([this](int, const std::wstring& text) {
            std::lock_guard<std::mutex> lock(mutex);
            lines.push_back(WideToUtf8(text));
        });
    }
    ~LogCapture() { CApiLog::SetSink(nullptr); }
    bool Contains(const std::string& what) {
        std::lock_guard<std::mutex> lock(mutex);
        return std::any_of(lines.begin(), lines.end(),
                           [&](const std::string& l) { return l.find(what) != std::string::npos; });
    }
    std::mutex mutex;
    std::vector<std::string> lines;
};

// A process's /proc stat line, empty when it is gone. Any process of the machine may end while its
// entry is read: a stream would throw then, a plain read just fails.
std::string ProcStat(pid_t pid) {
    std::string text;
    const int fd = open(("/proc/" + std::to_string(pid) + "/stat").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return text;
    char buffer[512];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(n));
    close(fd);
    return text;
}

// The helper processes this test program started.
std::vector<pid_t> HelperProcesses() {
    std::vector<pid_t> out;
    DIR* proc = opendir("/proc");
    while (dirent* e = proc ? readdir(proc) : nullptr) {
        const pid_t pid = static_cast<pid_t>(std::atoi(e->d_name));
        if (pid <= 0)
            continue;
        const std::string text = ProcStat(pid);
        const size_t close = text.rfind(')');
        if (close == std::string::npos || text.find("(VelkorSFtp)") == std::string::npos)
            continue;
        if (std::atoi(text.c_str() + close + 4) == getpid())
            out.push_back(pid);
    }
    if (proc)
        closedir(proc);
    return out;
}

// Whether every helper has ended within ms (the done reply may come just before the end).
bool HelpersGone(int ms = 3000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!HelperProcesses().empty()) {
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

std::string Ids(const std::vector<UINT>& ids) {
    std::string s;
    for (UINT id : ids) s += std::to_string(id) + " ";
    return s;
}

std::vector<int> OpenDescriptors(pid_t pid) {
    std::vector<int> fds;
    for (const auto& e : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd"))
        fds.push_back(std::atoi(e.path().filename().c_str()));
    std::sort(fds.begin(), fds.end());
    return fds;
}

// A server and a logged-on engine, for the tests that work on files.
class SftpSession : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(sshd.Start()) << sshd.LogText();
        ASSERT_EQ(engine.Connect(Server()), FTE_OK) << sshd.LogText() << Ids(engine.TakeStatuses());
    }
    ServerRecord Server() const {
        return SftpEngineHarness::Server(sshd.Port(), SshdServer::kUser, SshdServer::kPassword);
    }
    CServerPath Remote(const std::string& relative = "") const {
        return CServerPath(Utf8ToWide(sshd.Home() + "/" + relative), SERVER_FTP | SERVER_SFTP);
    }
    TransferFileRecord Transfer(const std::string& local, const std::string& remoteFolder,
                                const std::string& name, bool download) const {
        TransferFileRecord t;
        t.localFile = Utf8ToWide(local);
        t.remoteFile = Utf8ToWide(name);
        t.remotePath = Remote(remoteFolder);
        t.download = download ? 1 : 0;
        t.server = Server();
        return t;
    }
    // Runs a transfer, answering a file-exists question with answer (-1: none expected).
    int Run(const TransferFileRecord& t, int answer = -1) {
        if (engine.Api().FileTransfer(t) != FTE_ACCEPTED)
            return -2;
        if (answer >= 0) {
            auto q = engine.WaitQuestion(FTE_ASYNCREQUEST_OVERWRITE);
            if (!q)
                return -3;
            engine.Answer(std::move(q), answer);
        }
        return engine.WaitDone(60000);
    }

    SshdServer sshd;
    SftpEngineHarness engine;
    vktest::TempDir local{"vk_sftp_local"};
};

TEST(SftpLogon, StoresANewHostKeyOnYesAndRefusesAChangedOneOnNo) {
    SshdServer sshd;
    ASSERT_TRUE(sshd.Start()) << sshd.LogText();
    SftpEngineHarness engine;
    const ServerRecord server =
        SftpEngineHarness::Server(sshd.Port(), SshdServer::kUser, SshdServer::kPassword);

    ASSERT_EQ(engine.Api().Connect(server), FTE_ACCEPTED);
    auto question = engine.WaitQuestion(FTE_ASYNCREQUEST_NEWHOSTKEY);
    ASSERT_TRUE(question) << sshd.LogText() << Ids(engine.TakeStatuses());
    EXPECT_NE(static_cast<CNewHostKeyRequestData*>(question.get())->hostKey.find(L"ssh-ed25519 SHA256:"),
              std::wstring::npos);
    EXPECT_EQ(engine.Answer(std::move(question), 1), FTE_OK);
    EXPECT_EQ(engine.WaitDone(), FTE_OK) << sshd.LogText();
    EXPECT_TRUE(engine.WaitStatus(5000));
    EXPECT_EQ(engine.Api().IsConnected(), FTE_OK);

    // Stored: the next logon asks nothing.
    EXPECT_EQ(engine.Api().Disconnect(), FTE_ACCEPTED);
    engine.WaitDone();
    EXPECT_EQ(engine.Connect(server, -1), FTE_OK);
    engine.Api().Disconnect();
    engine.WaitDone();

    // The same server with another key: the changed-key question, and "no" refuses.
    sshd.Stop();
    ASSERT_TRUE(sshd.ReplaceHostKey());
    ASSERT_TRUE(sshd.Start());
    ASSERT_EQ(engine.Api().Connect(server), FTE_ACCEPTED);
    question = engine.WaitQuestion(FTE_ASYNCREQUEST_CHANGEDHOSTKEY);
    ASSERT_TRUE(question);
    EXPECT_EQ(engine.Answer(std::move(question), 0), FTE_OK);
    EXPECT_EQ(engine.WaitDone(), FTE_CRITICAL_ERROR | FTE_CONNECTION_LOST | FTE_ERROR);
    EXPECT_EQ(engine.Api().IsConnected(), FTE_NOT_CONNECTED);
    // "Yes" updates the stored key, after which the server is trusted again.
    EXPECT_EQ(engine.Connect(server, 1), FTE_OK);
    engine.Api().Disconnect();
    engine.WaitDone();
    EXPECT_EQ(engine.Connect(server, -1), FTE_OK);
}

TEST(SftpLogon, KeyboardInteractiveThroughPamAsksAndKeepsTheAnswerOutOfTheLog) {
    LogCapture log;
    SshdServer sshd;
    ASSERT_TRUE(sshd.Start()) << sshd.LogText();
    SftpEngineHarness engine;
    // No stored password: PAM's prompt goes to the user.
    ServerRecord server = SftpEngineHarness::Server(sshd.Port(), SshdServer::kKeyboardUser, "");
    ASSERT_EQ(engine.Api().Connect(server), FTE_ACCEPTED);
    auto key = engine.WaitQuestion(FTE_ASYNCREQUEST_NEWHOSTKEY);
    ASSERT_TRUE(key);
    engine.Answer(std::move(key), 1);
    auto question = engine.WaitQuestion(FTE_ASYNCREQUEST_KEYBOARD_INTERACTIVE);
    ASSERT_TRUE(question) << sshd.LogText();
    auto* ki = static_cast<CKeyboardInteractiveRequestData*>(question.get());
    EXPECT_NE(std::string(ki->data.get()).find("assword"), std::string::npos) << ki->data.get();
    std::strcpy(ki->data.get(), SshdServer::kPassword);
    EXPECT_EQ(engine.Answer(std::move(question), 1), FTE_OK);
    EXPECT_EQ(engine.WaitDone(), FTE_OK) << sshd.LogText();
    EXPECT_NE(sshd.LogText().find("keyboard-interactive"), std::string::npos);
    EXPECT_FALSE(log.Contains(SshdServer::kPassword));
    engine.Api().Disconnect();
    engine.WaitDone();

    // Cancelling the question ends the logon as cancelled.
    ASSERT_EQ(engine.Api().Connect(server), FTE_ACCEPTED);
    question = engine.WaitQuestion(FTE_ASYNCREQUEST_KEYBOARD_INTERACTIVE);
    ASSERT_TRUE(question);
    engine.Answer(std::move(question), 0);
    const int result = engine.WaitDone();
    EXPECT_TRUE(result & FTE_CANCELLED) << result;
    EXPECT_TRUE(result & FTE_CONNECTION_LOST) << result;

    // A stored password answers PAM's single password prompt without a question.
    server.password = Utf8ToWide(SshdServer::kPassword);
    EXPECT_EQ(engine.Connect(server, -1), FTE_OK);
    EXPECT_FALSE(log.Contains(SshdServer::kPassword));
}

TEST(SftpLogon, AWrongPasswordIsAskedForAgainAndFailsTheLogonWhenWrongAgain) {
    SshdServer sshd;
    ASSERT_TRUE(sshd.Start());
    SftpEngineHarness engine;
    const ServerRecord wrong = SftpEngineHarness::Server(sshd.Port(), SshdServer::kUser, "not-the-password");
    ASSERT_EQ(engine.Api().Connect(wrong), FTE_ACCEPTED);
    auto key = engine.WaitQuestion(FTE_ASYNCREQUEST_NEWHOSTKEY);
    ASSERT_TRUE(key);
    engine.Answer(std::move(key), 0);  // for this connection only
    // The server also takes keyboard-interactive logons: the user is asked, up to three times.
    for (int attempt = 0; attempt < 3; ++attempt) {
        auto q = engine.WaitQuestion(FTE_ASYNCREQUEST_KEYBOARD_INTERACTIVE);
        ASSERT_TRUE(q) << attempt << sshd.LogText();
        std::strcpy(static_cast<CKeyboardInteractiveRequestData*>(q.get())->data.get(), "still wrong");
        engine.Answer(std::move(q), 1);
    }
    EXPECT_EQ(engine.WaitDone(), FTE_CRITICAL_ERROR | FTE_CONNECTION_LOST | FTE_ERROR);
    EXPECT_TRUE(engine.WaitStatus(5100));

    // Not stored: the next logon asks for the key again; refusing it ends the logon.
    ASSERT_EQ(engine.Api().Connect(wrong), FTE_ACCEPTED);
    key = engine.WaitQuestion(FTE_ASYNCREQUEST_NEWHOSTKEY);
    ASSERT_TRUE(key);
    engine.Answer(std::move(key), -1);
    EXPECT_EQ(engine.WaitDone(), FTE_CRITICAL_ERROR | FTE_CONNECTION_LOST | FTE_ERROR);
}

TEST(SftpLogon, Ssh1IsRefusedAndCompressionIsOffered) {
    SshdServer sshd;
    ASSERT_TRUE(sshd.Start({"Compression yes"}));
    SftpEngineHarness engine;
    vktest::TempDir settings("vk_sftp_settings");
    CRegistry::Instance().UseFile(settings.Path() + "/registry.ini");
    OptionsStore::ResetForTests();
    const ServerRecord server =
        SftpEngineHarness::Server(sshd.Port(), SshdServer::kUser, SshdServer::kPassword);
    OptionsStore::SetOptionNumber(99, 1);  // "SSH Force Protocol": SSH-1
    EXPECT_EQ(engine.Connect(server), FTE_CRITICAL_ERROR | FTE_CONNECTION_LOST | FTE_ERROR);
    EXPECT_EQ(sshd.LogText().find("Accepted"), std::string::npos);
    OptionsStore::SetOptionNumber(99, 2);
    OptionsStore::SetOptionNumber(98, 1);  // "SSH Use Compression"
    EXPECT_EQ(engine.Connect(server), FTE_OK);
    ASSERT_EQ(engine.Api().List(0), FTE_ACCEPTED);
    EXPECT_EQ(engine.WaitDone(), FTE_OK);
    OptionsStore::ResetForTests();
}

TEST_F(SftpSession, TheHelperHoldsOnlyItsOwnDescriptors) {
    const std::vector<pid_t> helpers = HelperProcesses();
    ASSERT_EQ(helpers.size(), 1u);
    const std::vector<int> fds = OpenDescriptors(helpers[0]);
    EXPECT_EQ(fds, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
    // The helper ends with its connection.
    engine.Api().Disconnect();
    engine.WaitDone();
    EXPECT_TRUE(HelpersGone());
}

TEST_F(SftpSession, ListsAFolderWithChineseNames) {
    ASSERT_TRUE(sshd.Put("资料/知识文件.txt", "x"));
    ASSERT_TRUE(sshd.Put("资料/说明.doc", "yy"));
    ASSERT_TRUE(sshd.Put("资料/子目录/内容.txt", "zzz"));
    ASSERT_EQ(engine.Api().List(Remote("资料"), 0), FTE_ACCEPTED);
    EXPECT_EQ(engine.WaitDone(), FTE_OK);
    auto listing = engine.LastListing();
    ASSERT_TRUE(listing);
    EXPECT_EQ(listing->folder.GetPath(), Utf8ToWide(sshd.Home() + "/资料/"));
    std::map<std::wstring, DirectoryEntry> byName;
    for (const DirectoryEntry& e : listing->entries) byName[e.name] = e;
    ASSERT_EQ(byName.size(), 3u);
    EXPECT_EQ(byName[L"知识文件.txt"].size, 1);
    EXPECT_EQ(byName[L"说明.doc"].size, 2);
    EXPECT_TRUE(byName[L"子目录"].folder);
    EXPECT_FALSE(byName[L"说明.doc"].uncertain);

    // A sub-folder by name, and the cached listing answers again without the server.
    ASSERT_EQ(engine.Api().List(Remote("资料"), L"子目录", 0), FTE_ACCEPTED);
    EXPECT_EQ(engine.WaitDone(), FTE_OK);
    listing = engine.LastListing();
    ASSERT_TRUE(listing);
    ASSERT_EQ(listing->entries.size(), 1u);
    EXPECT_EQ(listing->entries[0].name, L"内容.txt");
}

// With "Debug Show Listing" (option 49) every raw line of a listing is shown, however the parser
// drops the lines it has read.
TEST_F(SftpSession, TheRawLinesOfAListingAreShownWhenAsked) {
    ASSERT_TRUE(sshd.Put("raw/a.txt", "x"));
    ASSERT_TRUE(sshd.Put("raw/b.txt", "yy"));
    vktest::TempDir settings("vk_sftp_settings");
    CRegistry::Instance().UseFile(settings.Path() + "/registry.ini");
    OptionsStore::ResetForTests();
    OptionsStore::SetOptionNumber(49, 1);
    engine.TakeStatusTexts();
    ASSERT_EQ(engine.Api().List(Remote("raw"), FTE_LIST_FROM_SERVER), FTE_ACCEPTED);
    EXPECT_EQ(engine.WaitDone(), FTE_OK);
    const std::vector<std::wstring> lines = engine.TakeStatusTexts();
    OptionsStore::ResetForTests();
    CRegistry::Instance().Flush();
    auto shows = [&](const std::wstring& name) {
        return std::any_of(lines.begin(), lines.end(),
                           [&](const std::wstring& l) { return l.ends_with(name); });
    };
    EXPECT_TRUE(shows(L" a.txt")) << lines.size();
    EXPECT_TRUE(shows(L" b.txt"));
}

TEST_F(SftpSession, FileSystemCommands) {
    ASSERT_TRUE(sshd.Put("a/keep.txt", "k"));
    ASSERT_TRUE(sshd.Put("a/old.txt", "o"));
    ASSERT_TRUE(sshd.Put("b.txt", "b"));
    const std::string a = sshd.Home() + "/a";
    // a exists: b and c are made below it.
    ASSERT_EQ(engine.Api().MakeDir(Remote("a/b/c")), FTE_ACCEPTED);
    EXPECT_EQ(engine.WaitDone(), FTE_OK);
    EXPECT_TRUE(std::filesystem::is_directory(a + "/b/c"));
    // A folder that is there already is no failure; one that cannot be made is.
    ASSERT_EQ(engine.Api().MakeDir(Remote("a/b")), FTE_ACCEPTED);
    EXPECT_EQ(engine.WaitDone(), FTE_OK);
    ASSERT_EQ(engine.Api().MakeDir(Remote("b.txt/x")), FTE_ACCEPTED);
    EXPECT_EQ(engine.WaitDone(), FTE_ERROR);

    ASSERT_EQ(engine.Api().Rename(L"old.txt", L"新.txt", Remote("a"), CServerPath()), FTE_ACCEPTED);
    EXPECT_EQ(engine.WaitDone(), FTE_OK);
    EXPECT_TRUE(std::filesystem::exists(a + "/新.txt"));
    ASSERT_EQ(engine.Api().Rename(L"新.txt", L"moved.txt", Remote("a"), Remote("a/b")), FTE_ACCEPTED);
    EXPECT_EQ(engine.WaitDone(), FTE_OK);
    EXPECT_EQ(vktest::ReadFile(a + "/b/moved.txt"), "o");

    ASSERT_EQ(engine.Api().Chmod(644, L"keep.txt", Remote("a")), FTE_ACCEPTED);
    EXPECT_EQ(engine.WaitDone(), FTE_OK);
    struct stat st {};
    ASSERT_EQ(stat((a + "/keep.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);

    ASSERT_EQ(engine.Api().Delete(L"keep.txt", Remote("a")), FTE_ACCEPTED);
    EXPECT_EQ(engine.WaitDone(), FTE_OK);
    EXPECT_FALSE(std::filesystem::exists(a + "/keep.txt"));
    ASSERT_EQ(engine.Api().RemoveDir(L"c", Remote("a/b")), FTE_ACCEPTED);
    EXPECT_EQ(engine.WaitDone(), FTE_OK);
    EXPECT_FALSE(std::filesystem::exists(a + "/b/c"));
    // A folder that is not empty stays, and says so.
    ASSERT_EQ(engine.Api().RemoveDir(L"b", Remote("a")), FTE_ACCEPTED);
    EXPECT_EQ(engine.WaitDone(), FTE_ERROR);
    EXPECT_TRUE(std::filesystem::exists(a + "/b"));
}

TEST_F(SftpSession, DownloadsAndUploadsIntoMissingFolderChains) {
    const std::string content = RandomBytes(700000, 1);
    ASSERT_TRUE(sshd.Put("pub/数据.bin", content));
    const std::string target = local.Path() + "/x/y/z/数据.bin";
    EXPECT_EQ(Run(Transfer(target, "pub", "数据.bin", true)), FTE_OK);
    EXPECT_EQ(Sha256(vktest::ReadFile(target)), Sha256(content));
    EXPECT_TRUE(engine.WaitStatus(5009));
    const auto progress = engine.TakeProgress();
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back().fileTransfer, 0x10);

    EXPECT_EQ(Run(Transfer(target, "up/deep/er", "上传.bin", false)), FTE_OK);
    EXPECT_EQ(Sha256(vktest::ReadFile(sshd.Home() + "/up/deep/er/上传.bin")), Sha256(content));
    EXPECT_TRUE(engine.WaitStatus(5022));

    // A download whose remote folder cannot be entered asks for the file by its full name, after the
    // local folders are made and the file-exists question is asked.
    EXPECT_EQ(Run(Transfer(local.Path() + "/m/n.bin", "missing", "n.bin", true)), FTE_ERROR);
    EXPECT_TRUE(std::filesystem::is_directory(local.Path() + "/m"));
    EXPECT_FALSE(std::filesystem::exists(local.Path() + "/m/n.bin"));
    vktest::WriteFile(local.Path() + "/m/n.bin", "there");
    EXPECT_EQ(Run(Transfer(local.Path() + "/m/n.bin", "missing", "n.bin", true), FILEEXISTS_OVERWRITE),
              FTE_ERROR);
}

TEST_F(SftpSession, ResumedTransfersEndWithTheSourcesHash) {
    const std::string content = RandomBytes(1500000, 2);
    ASSERT_TRUE(sshd.Put("r/down.bin", content));
    const std::string target = local.Path() + "/down.bin";
    vktest::WriteFile(target, content.substr(0, 600000));
    // The transfer queue's silent answer (5) resumes as 2 does.
    EXPECT_EQ(Run(Transfer(target, "r", "down.bin", true), FILEEXISTS_RESUME_ALT), FTE_OK);
    EXPECT_EQ(Sha256(vktest::ReadFile(target)), Sha256(content));

    // Upload: the remote part is there, its size comes from the listing.
    ASSERT_TRUE(sshd.Put("r/up.bin", content.substr(0, 500000)));
    ASSERT_EQ(engine.Api().List(Remote("r"), 0), FTE_ACCEPTED);
    ASSERT_EQ(engine.WaitDone(), FTE_OK);
    EXPECT_EQ(Run(Transfer(target, "r", "up.bin", false), FILEEXISTS_RESUME), FTE_OK);
    EXPECT_EQ(Sha256(vktest::ReadFile(sshd.Home() + "/r/up.bin")), Sha256(content));

    // Skip leaves the file as it is; overwrite replaces it.
    vktest::WriteFile(target, "old");
    EXPECT_EQ(Run(Transfer(target, "r", "down.bin", true), FILEEXISTS_SKIP), FTE_OK);
    EXPECT_EQ(vktest::ReadFile(target), "old");
    EXPECT_EQ(Run(Transfer(target, "r", "down.bin", true), FILEEXISTS_OVERWRITE), FTE_OK);
    EXPECT_EQ(Sha256(vktest::ReadFile(target)), Sha256(content));
}

TEST_F(SftpSession, ARenameAnswerIsCheckedInTheTargetFolder) {
    ASSERT_TRUE(sshd.Put("n/file.txt", "remote"));
    const std::string target = local.Path() + "/sub/file.txt";
    std::filesystem::create_directories(local.Path() + "/sub");
    vktest::WriteFile(target, "local");
    vktest::WriteFile(local.Path() + "/sub/taken.txt", "taken");
    auto rename = [&](const std::wstring& name) {
        if (engine.Api().FileTransfer(Transfer(target, "n", "file.txt", true)) != FTE_ACCEPTED)
            return -2;
        auto q = engine.WaitQuestion(FTE_ASYNCREQUEST_OVERWRITE);
        if (!q)
            return -3;
        static_cast<COverwriteRequestData*>(q.get())->targetFileName = name;
        engine.Answer(std::move(q), FILEEXISTS_RENAME);
        return engine.WaitDone();
    };
    // A name taken in the target folder is refused (the working folder has no such file).
    EXPECT_EQ(rename(L"taken.txt"), FTE_CRITICAL_ERROR | FTE_ERROR);
    EXPECT_TRUE(engine.WaitStatus(5132));
    EXPECT_EQ(vktest::ReadFile(local.Path() + "/sub/taken.txt"), "taken");
    EXPECT_EQ(rename(L"free.txt"), FTE_OK);
    EXPECT_EQ(vktest::ReadFile(local.Path() + "/sub/free.txt"), "remote");
    EXPECT_EQ(vktest::ReadFile(target), "local");
}

TEST_F(SftpSession, ADownloadNeverWritesThroughALink) {
    ASSERT_TRUE(sshd.Put("l/secret.txt", "new content"));
    const std::string victim = local.Path() + "/victim.txt";
    vktest::WriteFile(victim, "keep me");
    const std::string target = local.Path() + "/secret.txt";
    ASSERT_EQ(symlink(victim.c_str(), target.c_str()), 0);
    EXPECT_EQ(Run(Transfer(target, "l", "secret.txt", true), FILEEXISTS_OVERWRITE), FTE_OK);
    EXPECT_EQ(vktest::ReadFile(victim), "keep me");
    EXPECT_EQ(vktest::ReadFile(target), "new content");
    EXPECT_FALSE(std::filesystem::is_symlink(target));
    // Resuming onto a link is refused rather than followed.
    std::filesystem::remove(target);
    ASSERT_EQ(symlink(victim.c_str(), target.c_str()), 0);
    EXPECT_EQ(Run(Transfer(target, "l", "secret.txt", true), FILEEXISTS_RESUME), FTE_ERROR);
    EXPECT_EQ(vktest::ReadFile(victim), "keep me");
}

TEST_F(SftpSession, AStoppedServerTimesOut) {
    sshd.Pause();
    ASSERT_EQ(engine.Api().List(Remote(), FTE_LIST_FROM_SERVER), FTE_ACCEPTED);
    EXPECT_EQ(engine.Api().IsBusy(), FTE_BUSY);
    // The engine's clock moves on past the time-out once a second until the operation ends: the
    // first moves may come before the listing request has gone out, which is a sign of life.
    int result = -1;
    for (int i = 0; i < 10 && result == -1; ++i) {
        SftpEngineHarness::Advance(121);
        result = engine.WaitDone(1500);
    }
    sshd.Resume();
    EXPECT_EQ(result, FTE_ERROR | FTE_CONNECTION_LOST);
    EXPECT_TRUE(engine.WaitStatus(5153));
    EXPECT_TRUE(HelpersGone());
}

}  // namespace
