#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/core/Registry.h"

namespace {
class RegistryTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char tmpl[] = "/tmp/vkregXXXXXX";
        dir_ = mkdtemp(tmpl);
        path_ = dir_ + "/sub/registry.ini";
        CRegistry::Instance().UseFile(path_);
    }
    void TearDown() override {
        CRegistry::Instance().Flush();  // nothing left to write into the folder once it is gone
        std::system(("rm -rf " + dir_).c_str());
    }
    std::string dir_, path_;
};
}  // namespace

TEST_F(RegistryTest, ValuesSurviveReloadIncludingAwkwardText) {
    auto& reg = CRegistry::Instance();
    const std::wstring key = L"Software\\ORVANTE KMS_CLIENT\\Velkor网络知识文件管理\\Settings";
    ASSERT_TRUE(reg.SetString(key, L"ServerIpAddr", L"127.0.0.1"));
    ASSERT_TRUE(reg.SetString(key, L"Odd", L"a=b\nc\\d[e]\r中文"));
    ASSERT_TRUE(reg.SetDword(key, L"ServerPort", 8001));
    reg.UseFile(path_);  // re-read from disk
    EXPECT_EQ(reg.GetString(key, L"ServerIpAddr").value(), L"127.0.0.1");
    EXPECT_EQ(reg.GetString(key, L"Odd").value(), L"a=b\nc\\d[e]\r中文");
    EXPECT_EQ(reg.GetDword(key, L"ServerPort").value(), 8001u);
    // Key names compare without regard to case, as on the original platform.
    EXPECT_EQ(reg.GetDword(L"software\\orvante kms_client\\Velkor网络知识文件管理\\SETTINGS", L"ServerPort"),
              8001u);
    EXPECT_FALSE(reg.GetString(key, L"Missing").has_value());
    EXPECT_TRUE(reg.KeyExists(L"Software\\ORVANTE KMS_CLIENT"));
    EXPECT_EQ(reg.SubKeys(L"Software\\ORVANTE KMS_CLIENT\\Velkor网络知识文件管理").size(), 1u);
    EXPECT_TRUE(reg.DeleteKey(L"Software\\ORVANTE KMS_CLIENT"));
    EXPECT_FALSE(reg.KeyExists(key));
}

TEST_F(RegistryTest, ProfileDefaultsAndTypedReads) {
    auto& prof = CProfile::Instance();
    EXPECT_EQ(prof.GetInt(L"Settings", L"DefFontSize", 2), 2);
    EXPECT_EQ(prof.GetString(L"Settings", L"ServerToLocPath", L"x"), L"x");
    prof.WriteString(L"Settings", L"Version", L"4.60");
    prof.WriteString(L"Settings", L"Num", L"42");
    prof.WriteInt(L"LastHistory", L"ItemID", 7);
    EXPECT_EQ(prof.GetString(L"Settings", L"Version"), L"4.60");
    EXPECT_EQ(prof.GetInt(L"Settings", L"Num", 0), 42);
    EXPECT_EQ(prof.GetInt(L"LastHistory", L"ItemID", 0), 7);
    EXPECT_TRUE(CRegistry::Instance()
                    .GetString(L"Software\\ORVANTE KMS_CLIENT\\Velkor网络知识文件管理\\Settings", L"Version")
                    .has_value());
}

TEST_F(RegistryTest, UnreadableOrGarbledFileLosesNothingNew) {
    {
        std::ofstream f(dir_ + "/garbled.ini");
        f << "no section line\n[ok]\nbroken line\nv=s:fine\nw=x\n[";
    }
    auto& reg = CRegistry::Instance();
    reg.UseFile(dir_ + "/garbled.ini");
    EXPECT_EQ(reg.GetString(L"ok", L"v").value(), L"fine");
    EXPECT_FALSE(reg.GetString(L"ok", L"w").has_value());
    reg.UseFile("/proc/definitely/not/writable.ini");
    reg.SetString(L"k", L"v", L"x");
    EXPECT_FALSE(reg.Flush());  // the failed write is reported
    EXPECT_FALSE(reg.SetString(L"k", L"w", L"y"));
    EXPECT_EQ(reg.GetString(L"k", L"v").value(), L"x");  // kept in memory all the same
}

namespace {

const std::wstring kShared = L"Software\\ORVANTE KMS_CLIENT\\Velkor网络知识文件管理\\Settings";

// Runs this test program as a second process that writes count values "<prefix><i>" (each written
// on its own: a flush after each) and "Shared" = prefix to the registry file at path.
pid_t StartWriter(const std::string& path, const std::string& prefix, int count) {
    const std::string n = std::to_string(count);
    const char* argv[] = {"registry-writer", "--registry-writer", path.c_str(),
                          prefix.c_str(),    n.c_str(),           nullptr};
    pid_t pid = -1;
    if (posix_spawn(&pid, "/proc/self/exe", nullptr, nullptr, const_cast<char**>(argv), environ) != 0)
        return -1;
    return pid;
}

bool Ended(pid_t pid) {
    int status = 0;
    return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void WriteValues(const std::string& prefix, int count) {
    auto& reg = CRegistry::Instance();
    const std::wstring p(prefix.begin(), prefix.end());
    for (int i = 0; i < count; ++i) {
        reg.SetDword(kShared, p + std::to_wstring(i), static_cast<std::uint32_t>(i));
        reg.Flush();
    }
    reg.SetString(kShared, L"Shared", p);
    reg.Flush();
}

int MissingValues(const std::string& prefix, int count) {
    const std::wstring p(prefix.begin(), prefix.end());
    int missing = 0;
    for (int i = 0; i < count; ++i)
        if (CRegistry::Instance().GetDword(kShared, p + std::to_wstring(i)) != static_cast<std::uint32_t>(i))
            ++missing;
    return missing;
}

}  // namespace

// Two processes share the file: neither erases the other's values, each reads the other's, and a
// write changes only the values it wrote.
TEST_F(RegistryTest, ProcessesSharingTheFileKeepEachOthersValues) {
    auto& reg = CRegistry::Instance();
    reg.SetString(kShared, L"Shared", L"mine");
    reg.SetString(kShared, L"Version", L"4.60");
    ASSERT_TRUE(reg.Flush());
    // The other process writes after this one has read the file.
    ASSERT_TRUE(Ended(StartWriter(path_, "other", 20)));
    EXPECT_EQ(MissingValues("other", 20), 0);  // seen at once
    EXPECT_EQ(reg.GetString(kShared, L"Shared"), L"other");
    reg.SetString(kShared, L"Late", L"x");  // must not write back the "Shared" this process last saw
    ASSERT_TRUE(reg.Flush());
    // Both at the same time.
    const pid_t writer = StartWriter(path_, "second", 40);
    WriteValues("first", 40);
    ASSERT_TRUE(Ended(writer));
    reg.UseFile(path_);  // from the disk alone
    EXPECT_EQ(MissingValues("other", 20), 0);
    EXPECT_EQ(MissingValues("first", 40), 0);
    EXPECT_EQ(MissingValues("second", 40), 0);
    EXPECT_EQ(reg.GetString(kShared, L"Version"), L"4.60");
    EXPECT_EQ(reg.GetString(kShared, L"Late"), L"x");
}

// A write returns at once, whoever holds the file: the registry's writer does the file work, and the
// changes made meanwhile go into one write.
TEST_F(RegistryTest, WritesWaitForNobodyAndGoOutTogether) {
    auto& reg = CRegistry::Instance();
    ASSERT_TRUE(reg.CreateKey(kShared));
    ASSERT_TRUE(reg.Flush());
    const int before = reg.SavesMade();
    const int lockFd = ::open((path_ + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_EQ(::flock(lockFd, LOCK_EX), 0);  // another process in the middle of its write
    for (int i = 0; i < 100; ++i) EXPECT_TRUE(reg.SetDword(kShared, L"v" + std::to_wstring(i), 1));
    EXPECT_EQ(reg.GetDword(kShared, L"v99"), 1u);
    std::ifstream early(path_);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(early), {}).find("v99"), std::string::npos);
    ::flock(lockFd, LOCK_UN);
    ::close(lockFd);
    ASSERT_TRUE(reg.Flush());
    EXPECT_LE(reg.SavesMade() - before, 2);
    reg.UseFile(path_);
    EXPECT_EQ(MissingValues("v", 0), 0);
    EXPECT_EQ(reg.GetDword(kShared, L"v0"), 1u);
    EXPECT_EQ(reg.GetDword(kShared, L"v99"), 1u);
}

int main(int argc, char** argv) {
    if (argc == 5 && std::string(argv[1]) == "--registry-writer") {
        CRegistry::Instance().UseFile(argv[2]);
        WriteValues(argv[3], std::atoi(argv[4]));
        return CRegistry::Instance().Flush() ? 0 : 1;
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
