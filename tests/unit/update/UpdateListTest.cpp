// Reading the update list: its keys, values, line rules and the refusal of paths outside the folder.
#include <gtest/gtest.h>

#include "kb/UpdateList.h"

namespace {
UpdateList Parse(const std::string& bytes) {
    UpdateList l;
    std::string error;
    EXPECT_TRUE(ParseUpdateList(bytes, l, error)) << error;
    return l;
}
}  // namespace

TEST(UpdateListReading, KeysValuesAndOrder) {
    const std::string hex(64, 'a');
    const UpdateList l = Parse(
        "VERSION=4.60\r\n"
        "DOWNLOAD=bin/a.dll \r\n"
        "  VERSION=9.99\r\n"                  // begins with blanks: ignored
        "version=9.98\r\n"                    // lower case: ignored
        "UPLOADDES=  \xb0\xef\xd6\xfa  \r\n"  // GBK
        "DOWNLOADS=b.dll\r\n"                 // a longer word counts as the key
        "DOWNLOAD SHA256:" +
        hex +
        "=c.dll\r\n"
        "UPLOADDES=a=b\r\n"  // everything after the first "="
        "NOTE=x\r\n"
        "\r\n"
        "VERSIONTEXT = 4.70\r\n");
    EXPECT_EQ(l.version, L"4.70");  // the last VERSION line counts
    ASSERT_EQ(l.files.size(), 3u);
    EXPECT_EQ(l.files[0].path, "bin/a.dll");
    EXPECT_EQ(l.files[0].sha256, "");
    EXPECT_EQ(l.files[1].path, "b.dll");
    EXPECT_EQ(l.files[2].path, "c.dll");
    EXPECT_EQ(l.files[2].sha256, hex);
    ASSERT_EQ(l.descriptions.size(), 2u);
    EXPECT_EQ(l.descriptions[0], L"帮助");
    EXPECT_EQ(l.descriptions[1], L"a=b");
}

TEST(UpdateListReading, LineEndsAndEmptyValues) {
    EXPECT_EQ(Parse("VERSION=\r\nDOWNLOAD=a\r\n").version, L"");
    // "=" as the very last character of a last line without a line end: no entry.
    EXPECT_EQ(Parse("VERSION=4.70\r\nVERSION=").version, L"4.70");
    EXPECT_EQ(Parse("VERSION=4.70\nVERSION=4.80").version, L"4.80");  // LF alone ends a line too
    // Whole lines: a value beyond 1023 bytes is not split into a further line.
    const UpdateList l = Parse("UPLOADDES=" + std::string(1500, 'x') + "VERSION=1.0\r\n");
    EXPECT_EQ(l.version, L"");
    ASSERT_EQ(l.descriptions.size(), 1u);
    EXPECT_EQ(l.descriptions[0].size(), 1023u);
    // GBK bytes of the system code page.
    EXPECT_EQ(Parse("UPLOADDES=\xb0\xef\xd6\xfa\r\n").descriptions.at(0), L"帮助");
    // A file's name: the list's bytes for its address, UTF-8 for the disk.
    const UpdateList named = Parse("DOWNLOAD=bin/\xb0\xef\xd6\xfa.htm\r\n");
    ASSERT_EQ(named.files.size(), 1u);
    EXPECT_EQ(named.files[0].path, "bin/\xb0\xef\xd6\xfa.htm");
    EXPECT_EQ(named.files[0].localPath, "bin/帮助.htm");
}

TEST(UpdateListReading, PathsOutsideTheFolderRefuseTheWholeList) {
    for (const char* bad : {"../evil", "/abs", "C:\\Windows\\x.dll", "bin/../../x", "a\\b"}) {
        UpdateList l;
        l.version = L"kept";
        std::string error;
        EXPECT_FALSE(ParseUpdateList(
            std::string("VERSION=4.70\r\nDOWNLOAD=ok.dll\r\nDOWNLOAD=") + bad + "\r\n", l, error))
            << bad;
        EXPECT_NE(error.find("outside"), std::string::npos);
        EXPECT_EQ(l.version, L"kept");  // nothing taken from a refused list
    }
}

TEST(UpdateListReading, FileAddressesAreEncoded) {
    EXPECT_EQ(FileUrl("https://h/NetUpload", "4.00", "bin/a.dll"), "https://h/NetUpload/4.00/bin/a.dll");
    EXPECT_EQ(FileUrl("https://h/NetUpload", "4.00", "a b#?.txt"),
              "https://h/NetUpload/4.00/a%20b%23%3F.txt");
    EXPECT_EQ(FileUrl("https://h/NetUpload", "4.00", "\xb0\xef"), "https://h/NetUpload/4.00/%B0%EF");
}

TEST(UpdateListReading, UpdaterHashLine) {
    const std::string hex(64, 'b');
    EXPECT_EQ(Parse("VERSION=4.70\r\nUPDATER SHA256:" + hex + "=UpdateVelkorWU\r\n").updaterSha256, hex);
}
