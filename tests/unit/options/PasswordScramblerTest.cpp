#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "platform/core/Registry.h"
#include "platform/core/TextUtil.h"
#include "transfer/engine/OptionsStore.h"
#include "transfer/engine/PasswordScrambler.h"

namespace {

class PasswordScramblerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char tmpl[] = "/tmp/vk_scramble_XXXXXX";
        m_dir = mkdtemp(tmpl);
        CRegistry::Instance().UseFile(m_dir + "/registry.ini");
    }
    void TearDown() override { std::filesystem::remove_all(m_dir); }
    std::string m_dir;
};

// The digit form worked out by hand from the default key: "ab" has offset 2, so 'a' meets key[2]
// ('6', 0x36) and 'b' key[3] ('6').
TEST_F(PasswordScramblerTest, DigitFormFollowsTheKeyFromTheLengthOffset) {
    EXPECT_EQ(ScramblePassword(L"ab"), L"087084");  // 0x61^0x36 = 87, 0x62^0x36 = 84
    EXPECT_EQ(UnscramblePassword(L"087084"), L"ab");
    EXPECT_EQ(ScramblePassword(L""), L"");
    EXPECT_EQ(UnscramblePassword(L""), L"");
}

TEST_F(PasswordScramblerTest, RoundTripsLongAndChinesePasswords) {
    for (const std::wstring& pw :
         {std::wstring(L"x"), std::wstring(L"kbfiles-pass"), std::wstring(44, L'q'), std::wstring(45, L'q'),
          std::wstring(100, L'Z'), std::wstring(L"密码口令abc")}) {
        const std::wstring digits = ScramblePassword(pw);
        EXPECT_EQ(digits.size(), WideToCodePage(pw, CP_ACP).size() * 3);
        EXPECT_EQ(UnscramblePassword(digits), pw);
    }
    // 45 bytes wrap around to the key's start: offset 0, and byte 45 meets key[0] again.
    const std::wstring digits = ScramblePassword(std::wstring(46, L'q'));
    EXPECT_EQ(digits.substr(3, 3), std::wstring(L"0") + std::to_wstring('q' ^ kDefaultPasswordScrambleKey[2]))
        << "46 bytes start at offset 1, so byte 1 meets key[2]";
}

TEST_F(PasswordScramblerTest, MalformedDigitFormsGiveTheEmptyPassword) {
    EXPECT_EQ(UnscramblePassword(L"087a84"), L"");  // a letter in the second triple
    EXPECT_EQ(UnscramblePassword(L"087256"), L"");  // above 255: never written, not wrapped
    EXPECT_EQ(UnscramblePassword(L"999"), L"");     // key bytes are ASCII, so 999 cannot be a byte
    // Seven digits are two triples; the spare digit is ignored. Two triples have offset 2 as well.
    EXPECT_EQ(UnscramblePassword(L"0870845"), L"ab");
}

TEST_F(PasswordScramblerTest, KeyIsASettingWithTheBuiltInDefault) {
    EXPECT_EQ(PasswordScrambleKey(), kDefaultPasswordScrambleKey);
    const std::wstring oldForm = ScramblePassword(L"secret");
    const std::wstring other = L"ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789ABCDEFGHI";
    ASSERT_TRUE(CRegistry::Instance().SetString(OptionsStore::kUserKey, L"Scramble Key", other));
    EXPECT_EQ(PasswordScrambleKey(), WideToUtf8(other));
    EXPECT_NE(ScramblePassword(L"secret"), oldForm);
    EXPECT_EQ(UnscramblePassword(ScramblePassword(L"secret")), L"secret");
    // A value that is no key of the right shape leaves the default in force.
    ASSERT_TRUE(CRegistry::Instance().SetString(OptionsStore::kUserKey, L"Scramble Key", L"short"));
    EXPECT_EQ(PasswordScrambleKey(), kDefaultPasswordScrambleKey);
    EXPECT_EQ(UnscramblePassword(oldForm), L"secret");
}

}  // namespace
