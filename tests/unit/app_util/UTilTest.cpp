/*
 * Checks the folder and file helpers of CUTil, and the free function GetFileExtension, mostly
 * against a real file system. Each CUTil test gets a fresh temporary folder, builds what it needs
 * there under relative names and compares the helper's answers with what is on disk. One test
 * turns to a /proc folder to provoke a delete that fails.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "kb/UTil.h"
#include "platform/core/TextUtil.h"

namespace fs = std::filesystem;

namespace {
class UTilTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string tmpl = (fs::temp_directory_path() / "vk-util-XXXXXX").string();
        // mkdtemp creates the folder and replaces the XXXXXX in place, so tmpl holds the real path
        // only after this call.
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        m_root = tmpl;
    }
    void TearDown() override {
        // The error code overloads keep a failed cleanup from throwing out of TearDown.
        std::error_code ec;
        fs::permissions(m_root, fs::perms::all, ec);
        fs::remove_all(m_root, ec);
    }
    std::wstring W(const std::string& rel) const {
        return Utf8ToWide(m_root + (rel.empty() ? "" : "/" + rel));
    }
    // Creates the parent folders as well, so File("t/sub/deeper/b.txt") builds the whole chain.
    void File(const std::string& rel, const std::string& bytes = "data") {
        fs::create_directories(fs::path(m_root + "/" + rel).parent_path());
        std::ofstream(m_root + "/" + rel, std::ios::binary) << bytes;
    }
    std::string m_root;
    CUTil u;
};

TEST_F(UTilTest, CreateDirectoryPathCreatesEveryMissingLevelAndReportsWhatHappened) {
    File("plain");
    // The rows run in order on one folder: the second a/b/c row tests an existing path only
    // because the first row created it.
    struct Case {
        std::wstring path;
        bool result;
    } cases[] = {
        {W("a/b/c"), true},
        {W("a/b/c"), true},  // already there
        {W("d/e/"), true},   // a trailing "/" is the same folder
        {W("中文/目录"), true},
        {W("plain/sub"), false},  // a level is a file: the folder is not there afterwards
        {L"relative-without-any-level", false},
        {L"", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(u.CreateDirectoryPath(c.path), c.result) << WideToUtf8(c.path);
        if (c.result) {
            EXPECT_TRUE(u.DirectoryExists(c.path)) << WideToUtf8(c.path);
        }
    }
}

// The kinds are 0 for a folder, 1 for a file and 2 for a missing path. The size 70000 does not fit
// in 16 bits; cut to that width it would show as 4464.
TEST_F(UTilTest, PathKindsAndSizes) {
    File("f.bin", std::string(70000, 'x'));
    fs::create_directories(m_root + "/dir");
    struct Case {
        std::string rel;
        int kind;
        bool exists, isDir;
        std::uint32_t size;
    } cases[] = {
        {"dir", 0, true, true, 4096},
        {"f.bin", 1, true, false, 70000},
        {"missing", 2, false, false, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(u.GetPathKind(W(c.rel)), c.kind) << c.rel;
        EXPECT_EQ(u.PathExists(W(c.rel)), c.exists) << c.rel;
        EXPECT_EQ(u.DirectoryExists(W(c.rel)), c.isDir) << c.rel;
        // The size of a folder depends on the file system, so the 4096 in its row is not compared.
        if (!c.isDir) {
            EXPECT_EQ(u.GetFileSizeLow(W(c.rel)), c.size) << c.rel;
        }
    }
}

TEST_F(UTilTest, HasFolderEntries) {
    fs::create_directories(m_root + "/empty");
    File("full/x");
    EXPECT_FALSE(u.HasFolderEntries(W("empty")));
    EXPECT_TRUE(u.HasFolderEntries(W("full")));
    // A missing folder gives the same answer as an empty one, so false does not prove that the
    // folder exists.
    EXPECT_FALSE(u.HasFolderEntries(W("missing")));
}

TEST_F(UTilTest, DeleteFolderContentsEmptiesTheTreeAndKeepsOrRemovesTheFolder) {
    // The second pass rebuilds the tree that the first one emptied. With removeFolder set, the
    // last check holds because the folder itself is gone.
    for (bool removeFolder : {false, true}) {
        File("t/a.txt");
        File("t/sub/deeper/b.txt");
        fs::create_directories(m_root + "/t/emptysub");
        EXPECT_TRUE(u.DeleteFolderContents(W("t"), removeFolder));
        EXPECT_EQ(u.DirectoryExists(W("t")), !removeFolder);
        EXPECT_FALSE(u.HasFolderEntries(W("t")));
    }
}

TEST_F(UTilTest, DeleteFolderContentsRemovesLinksWithoutFollowingThem) {
    File("outside/keep.txt");
    File("t/a.txt");
    // The link leads out of the tree; a delete that followed it would take keep.txt along.
    fs::create_directory_symlink(m_root + "/outside", m_root + "/t/link");
    EXPECT_TRUE(u.DeleteFolderContents(W("t"), true));
    EXPECT_FALSE(u.PathExists(W("t")));
    EXPECT_TRUE(u.PathExists(W("outside/keep.txt")));
}

TEST_F(UTilTest, DeleteFolderContentsReportsWhatItCouldNotDelete) {
    // A missing folder is reported as a failure, not as already empty.
    EXPECT_FALSE(u.DeleteFolderContents(W("missing"), false));
    // Tests run as root, so permissions cannot block a delete; the entries of a process folder in
    // /proc can never be deleted by anyone.
    if (!u.HasFolderEntries(L"/proc/self/attr"))
        GTEST_SKIP() << "no /proc/self/attr";
    EXPECT_FALSE(u.DeleteFolderContents(L"/proc/self/attr", false));
    EXPECT_TRUE(u.HasFolderEntries(L"/proc/self/attr"));
}

// The result includes the dot: "trailing." gives ".", a leading dot counts too, so ".hidden" is
// all extension, and a name without a dot gives "".
TEST(GetFileExtension, FromTheLastDot) {
    const std::pair<std::wstring, std::wstring> cases[] = {
        {L"report.tar.gz", L".gz"}, {L"noext", L""},        {L"trailing.", L"."},
        {L".hidden", L".hidden"},   {L"资料.doc", L".doc"},
    };
    for (const auto& [name, ext] : cases) EXPECT_EQ(GetFileExtension(name), ext) << WideToUtf8(name);
}
}  // namespace
