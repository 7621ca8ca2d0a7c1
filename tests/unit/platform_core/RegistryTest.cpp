#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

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
    void TearDown() override { std::system(("rm -rf " + dir_).c_str()); }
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
    EXPECT_EQ(reg.GetDword(L"software\\orvante kms_client\\Velkor网络知识文件管理\\SETTINGS", L"ServerPort"), 8001u);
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
    EXPECT_FALSE(reg.SetString(L"k", L"v", L"x"));
    EXPECT_EQ(reg.GetString(L"k", L"v").value(), L"x");  // kept in memory all the same
}
