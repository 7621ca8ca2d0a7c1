/*
 * Checks the credential cipher in both directions: text is enciphered into blocks written as hex
 * tokens, each followed by a space, and deciphered again with the same key. The cases cover block
 * edges, the fixed-width login fields, damaged or cut hex text, and keys read from the profile.
 * `kKeys` supplies the default pair throughout; the profile test redirects the process-wide
 * registry to a temporary file first.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <regex>
#include <sstream>

#include "kb/CredentialCipher.h"
#include "platform/core/Registry.h"
#include "platform/core/TextUtil.h"

namespace {

const CredentialKeys kKeys = DefaultCredentialKeys();

// Splitting skips runs of spaces, so a doubled space would go unnoticed here; the block test
// searches for it separately.
std::vector<std::string> Tokens(const std::string& hex) {
    std::vector<std::string> out;
    std::istringstream in(hex);
    for (std::string t; in >> t;) {
        out.push_back(t);
    }
    return out;
}

}  // namespace

// A block carries seven characters and becomes eight tokens, so 7 characters need one block, 8
// need two, and 50 need eight blocks or 64 tokens.
TEST(CredentialCipher, BlocksAndHexFormOfChunkEdges) {
    struct Case {
        std::size_t length;
        int blocks;
    } cases[] = {{1, 1}, {6, 1}, {7, 1}, {8, 2}, {14, 2}, {15, 3}, {50, 8}};
    const std::regex token("^(0|[1-9A-F][0-9A-F]?)$");
    for (const Case& c : cases) {
        const std::string plain(c.length, 'x');
        const std::string hex = EncipherToHexText(plain, kKeys.a);
        const auto tokens = Tokens(hex);
        ASSERT_EQ(tokens.size(), 8u * c.blocks) << c.length;
        EXPECT_EQ(hex.back(), ' ');
        EXPECT_EQ(hex.find("  "), std::string::npos);
        for (const auto& t : tokens) {
            EXPECT_TRUE(std::regex_match(t, token)) << t;  // upper case, no leading zero
        }
        EXPECT_EQ(DecipherHexText(hex, kKeys.a, 64), plain) << c.length;
    }
}

// The text grows by one byte per round, from 0x81 up to 0xB2, so there is no zero byte to end it
// early. Deciphering with the other key must not give the text back.
TEST(CredentialCipher, RoundTripEveryLengthUpToFifty) {
    std::string plain;
    for (std::size_t n = 1; n <= 50; ++n) {
        plain += static_cast<char>(0x80 + n);  // high bytes as in GBK text
        EXPECT_EQ(DecipherHexText(EncipherToHexText(plain, kKeys.b), kKeys.b, 64), plain) << n;
        EXPECT_NE(DecipherHexText(EncipherToHexText(plain, kKeys.a), kKeys.b, 64), plain) << n;
    }
}

TEST(CredentialCipher, EmptyTextLeavesTheFieldZero) {
    char field[73] = {};
    EXPECT_EQ(EncipherToHexText("", kKeys.a, field, sizeof field), 0);
    EXPECT_EQ(std::string(field, sizeof field), std::string(sizeof field, '\0'));
}

// A token takes at most three characters with its space, so a block takes at most 24. Fifty
// characters make 8 blocks: 8 * 24 + 1 for the terminator is 193. In the same way 20 give 3 blocks
// and 73, and 35 give 5 blocks and 121.
TEST(CredentialCipher, FieldLimitsOfTheLoginTexts) {
    // 50 bytes fit the 193-byte user field, 20 the 73-byte password field, 35 the 121-byte access field.
    struct Case {
        std::size_t fits;
        std::size_t field;
    } cases[] = {{50, 193}, {20, 73}, {35, 121}};
    for (const Case& c : cases) {
        std::string field(c.field, '\0');
        EXPECT_GT(EncipherToHexText(std::string(c.fits, '\xFF'), kKeys.a, field.data(), field.size()), 0);
        EXPECT_EQ(field.back(), '\0');
        std::string tooLong(c.field, '\0');
        // Values of 0xFF everywhere make the longest hex text; one more piece cannot fit.
        EXPECT_EQ(EncipherToHexText(std::string(c.fits + 7, '\xFF'), kKeys.a, tooLong.data(), tooLong.size()),
                  -1);
        // A text that does not fit leaves the field untouched; no cut-off hex text remains in it.
        EXPECT_EQ(tooLong, std::string(c.field, '\0'));
    }
}

// A character that is no upper-case hex digit counts as 0, so "0a" is 0 and "G7" is 7. Only the
// first two characters count, so "1F3" is 0x1F.
TEST(CredentialCipher, HexTokensAndTrailingRemainders) {
    EXPECT_EQ(HexTokenValue("A"), 10);
    EXPECT_EQ(HexTokenValue("F0"), 0xF0);
    EXPECT_EQ(HexTokenValue("0"), 0);
    EXPECT_EQ(HexTokenValue("0a"), 0);
    EXPECT_EQ(HexTokenValue("G7"), 7);
    EXPECT_EQ(HexTokenValue("1F3"), 0x1F);

    const std::string hex = EncipherToHexText("abcdefghij", kKeys.b);  // two blocks
    // Without its closing space the last token does not count, which leaves the second block one
    // short and drops it whole.
    EXPECT_EQ(DecipherHexText(hex.substr(0, hex.size() - 1), kKeys.b, 64), "abcdefg");
    // Three extra tokens do not fill a block of eight and are ignored.
    EXPECT_EQ(DecipherHexText(hex + "1 2 3 ", kKeys.b, 64), "abcdefghij");
}

TEST(CredentialCipher, DecipheredTextNeverPassesItsBuffer) {
    const std::string hex = EncipherToHexText(std::string(40, 'z'), kKeys.b);
    char out[20];
    std::memset(out, 0, sizeof out);
    out[sizeof out - 1] = '!';  // guard byte must become the terminator, not text
    EXPECT_EQ(DecipherHexText(hex.c_str(), hex.size(), kKeys.b, out, sizeof out), 19u);
    EXPECT_EQ(std::string(out), std::string(19, 'z'));
    // A field without a zero inside its width is read only up to its width.
    char field[24];
    std::memcpy(field, hex.data(), sizeof field);
    // The first block fits into 24 characters at most, so the cut field yields its seven
    // characters and nothing of the next block.
    EXPECT_EQ(DecipherHexText(std::string_view(field, sizeof field), kKeys.b, 64).size(), 7u);
}

// A key is written as 14 hex digits for seven bytes; the eighth byte stays 0. Text that does not
// parse falls back to the default of that key alone.
TEST(CredentialCipher, KeysComeFromTheProfileWithDefaults) {
    char tmpl[] = "/tmp/vkcipherXXXXXX";
    const std::string dir = mkdtemp(tmpl);
    CRegistry::Instance().UseFile(dir + "/registry.ini");
    EXPECT_EQ(LoadCredentialKeys().a, kKeys.a);
    EXPECT_EQ(LoadCredentialKeys().b, kKeys.b);
    CProfile::Instance().WriteString(L"Settings", L"CipherKeyA", L"0102030405060a");
    CProfile::Instance().WriteString(L"Settings", L"CipherKeyB", L"not a key");
    const CredentialKeys keys = LoadCredentialKeys();
    EXPECT_EQ(keys.a, (DesKey{1, 2, 3, 4, 5, 6, 10, 0}));
    EXPECT_EQ(keys.b, kKeys.b);
    DesKey key = kKeys.a;
    // Empty, 13 digits, 16 digits and a non-hex letter: each is refused and leaves `key` as it
    // was.
    for (const wchar_t* bad : {L"", L"0102030405060", L"0102030405060a0b", L"01020304050g0a"}) {
        EXPECT_FALSE(ParseCredentialKey(bad, key)) << WideToUtf8(bad);
    }
    EXPECT_EQ(key, kKeys.a);
    CRegistry::Instance().Flush();  // nothing left to write into the folder once it is gone
    std::system(("rm -rf " + dir).c_str());
}

TEST(CredentialCipher, GbkTextRoundTrip) {
    const std::string gbk = WideToCodePage(L"张三的密码abc", 936);
    // Five Chinese characters of two bytes each and three letters make 13 bytes, so the text spans
    // two blocks.
    ASSERT_EQ(gbk.size(), 13u);
    EXPECT_EQ(CodePageToWide(DecipherHexText(EncipherToHexText(gbk, kKeys.a), kKeys.a, 64), 936),
              L"张三的密码abc");
}
