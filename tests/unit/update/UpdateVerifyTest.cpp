// Version comparison, hashes, signatures and path checks that both programs trust downloads by.
#include <gtest/gtest.h>

#include "kb/UpdateVerify.h"
#include "tests/integration/support/UpdateSite.h"

// The second part compares like decimals: "4.6" equals "4.60", and "4.7" beats "4.65" because 70
// is more than 65. The third part compares as a whole number, so "4.60.10" is newer than "4.60.9".
// Missing parts count as zero, which makes "4" equal to "4.00".
TEST(UpdateVersions, CompareNumericallyAfterTrimming) {
    struct Case {
        const char* a;
        const char* b;
        int expected;  // sign of a - b; 9: not comparable
    } cases[] = {
        {"4.60", "4.60", 0},   {"4.60 ", "4.60", 0},     {" 4.60\r\n", "4.60", 0}, {"4.6", "4.60", 0},
        {"4.5", "4.60", -1},   {"4.70", "4.60", 1},      {"10.0", "4.70", 1},      {"4.7", "4.65", 1},
        {"4.60.1", "4.60", 1}, {"4.60.10", "4.60.9", 1}, {"04.60", "4.60", 0},     {"4", "4.00", 0},
        {"", "4.60", 9},       {"4.60a", "4.60", 9},     {"4..60", "4.60", 9},     {"-4.60", "4.60", 9},
        {"4.60", "v4.60", 9},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
        const auto r = CompareVersions(c.a, c.b);
        if (c.expected == 9) {
            EXPECT_FALSE(r.has_value());
            // Versions that cannot be compared are not newer, so a malformed version string does
            // not lead to an update.
            EXPECT_FALSE(IsNewerVersion(c.a, c.b));
        } else {
            ASSERT_TRUE(r.has_value());
            // The result is exactly -1, 0 or 1, not just a number with the right sign.
            EXPECT_EQ(*r, c.expected);
            EXPECT_EQ(IsNewerVersion(c.a, c.b), c.expected > 0);
        }
    }
}

TEST(UpdateHashes, TagAndFileHash) {
    const std::string hex = vktest::Sha256Hex("abc");
    // This is the published SHA-256 test value for "abc". It anchors the test helper to the
    // standard before the product's own function is compared with the helper.
    EXPECT_EQ(hex, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(Sha256OfBytes("abc"), hex);
    EXPECT_EQ(HashTagOf("DOWNLOAD SHA256:" + hex), hex);
    std::string upper = hex;
    for (char& c : upper) c = static_cast<char>(std::toupper(c));
    // An upper-case tag comes back in lower case, so later comparisons with a computed hash can be
    // plain string comparisons.
    EXPECT_EQ(HashTagOf(" SHA256:" + upper + " "), hex);
    EXPECT_EQ(HashTagOf("DOWNLOAD"), "");
    EXPECT_EQ(HashTagOf("SHA256:" + hex.substr(1)), "");  // 63 digits
    EXPECT_EQ(HashTagOf("SHA256:" + hex + "0"), "");      // 65 digits

    vktest::TempDir dir;
    vktest::WriteFile(dir.Path() + "/f", "abc");
    EXPECT_EQ(Sha256OfFile(dir.Path() + "/f"), hex);
    // A file that cannot be read gives an empty string, which no real hash can equal.
    EXPECT_EQ(Sha256OfFile(dir.Path() + "/missing"), "");
}

TEST(UpdateSignatures, OnlyTheSiteKeysSignatureOverTheExactBytesPasses) {
    // Two sites supply two different key pairs, so a correct signature can be tried against the
    // wrong key.
    vktest::UpdateSite site, other;
    const std::string list = "VERSION=4.70\r\nDOWNLOAD=a.dll\r\n";
    const std::string sig = site.Sign(list);
    std::string why;
    EXPECT_TRUE(VerifyUpdateSignature(list, sig, site.PublicKey(), why)) << why;
    // A signature read from a text file often ends with a line break, which must not spoil it.
    EXPECT_TRUE(VerifyUpdateSignature(list, sig + "\r\n", site.PublicKey(), why)) << why;
    EXPECT_TRUE(VerifyUpdateSignature(list, *Base64Decode(sig), site.PublicKey(), why))
        << why;  // raw 64 bytes

    // One added blank is enough to fail: the signature covers the exact bytes, so the list must be
    // verified as received, before any trimming or conversion.
    EXPECT_FALSE(VerifyUpdateSignature(list + " ", sig, site.PublicKey(), why));
    EXPECT_FALSE(VerifyUpdateSignature(list, sig, other.PublicKey(), why));
    EXPECT_FALSE(VerifyUpdateSignature(list, "", site.PublicKey(), why));
    EXPECT_FALSE(VerifyUpdateSignature(list, "not base64!", site.PublicKey(), why));
    EXPECT_FALSE(VerifyUpdateSignature(list, sig, "", why));
    // With no key configured the check fails instead of being skipped, and the reason names the
    // setting to fill in.
    EXPECT_NE(why.find("UpdatePublicKey"), std::string::npos);
    EXPECT_FALSE(VerifyUpdateSignature(list, sig, "c2hvcnQ=", why));
}

TEST(UpdateSignatures, Base64RoundTripAndRefusals) {
    // The last sample gives its length explicitly because it starts with a zero byte, which would
    // otherwise end the string at once. The lengths 0 to 4 run through each padding case.
    for (const std::string& s :
         std::vector<std::string>{"", "a", "ab", "abc", "abcd", std::string("\0\xff\x10", 3)})
        EXPECT_EQ(Base64Decode(Base64Encode(s)), s);
    // The three refusals are a length that is no multiple of four, padding in the middle and a
    // character outside the alphabet.
    EXPECT_FALSE(Base64Decode("abc").has_value());
    EXPECT_FALSE(Base64Decode("ab=c").has_value());
    EXPECT_FALSE(Base64Decode("a$bc").has_value());
    // Blanks and line ends are skipped before the length counts: "YW Jj" plus CR LF leaves the
    // four characters "YWJj".
    EXPECT_EQ(Base64Decode("YW Jj\r\n"), std::string("abc"));
}

TEST(UpdatePaths, OnlyOneRelativePathInsideTheFolder) {
    for (const char* ok :
         {"a.dll", "bin/x/y.dll", "Help_Net/index.htm", "\xd6\xd0\xce\xc4.txt" /* GBK */, "a..b", ".hidden"})
        EXPECT_TRUE(IsSafeRelativePath(ok)) << ok;
    // Dots are judged by whole segments: "bin/.." fails, while "a..b" above passes as an ordinary
    // name. Empty segments, backslashes, colons and control characters are refused too, as are
    // bytes that form no GBK text.
    for (const char* bad : {"", "../evil", "/abs", "bin/../../x", "bin/..", "./a", "a//b", "a/", "C:\\x.dll",
                            "C:x.dll", "bin\\x.dll", "a\nb", "a/./b", "d:/x", "a:b", "\xff\xff"})
        EXPECT_FALSE(IsSafeRelativePath(bad)) << bad;
}

TEST(UpdateSettingsKey, NamesTheKeyTheClientWrites) {
    EXPECT_EQ(ClientSectionKey(L"Settings"),
              L"Software\\ORVANTE KMS_CLIENT\\Velkor网络知识文件管理\\Settings");
}

// Checks the verifier against signatures made by a separate implementation, so an error shared by
// the test site's signing and the verifier cannot hide. It needs openssl and the usual shell tools
// on the path.
TEST(UpdateSignatures, AListSignedWithTheOpensslToolAsPublishedVerifies) {
    vktest::TempDir dir;
    const std::string d = dir.Path();
    const std::string list = "VERSION=4.70\r\nDOWNLOAD=a.dll\r\n";
    ASSERT_TRUE(vktest::WriteFile(d + "/4.00.txt", list));
    // "-rawin" signs the file's bytes themselves rather than a digest made beforehand. The DER
    // form of an Ed25519 public key ends with the 32 raw key bytes, which "tail -c 32" cuts out.
    // The pub file ends with a line break from base64, so the key, too, has to be accepted with
    // one.
    ASSERT_TRUE(vktest::RunCommand(
        "cd " + d +
        " && openssl genpkey -algorithm ed25519 -out key.pem 2>/dev/null"
        " && openssl pkeyutl -sign -rawin -inkey key.pem -in 4.00.txt | base64 -w0 > 4.00.txt.sig"
        " && openssl pkey -in key.pem -pubout -outform DER | tail -c 32 | base64 > pub"));
    std::string why;
    EXPECT_TRUE(
        VerifyUpdateSignature(list, vktest::ReadFile(d + "/4.00.txt.sig"), vktest::ReadFile(d + "/pub"), why))
        << why;
}
