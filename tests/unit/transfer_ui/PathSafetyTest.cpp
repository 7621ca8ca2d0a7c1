// Names from a server become local files only as plain names inside their folder.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/core/PathSafety.h"

// A colon is refused after a single letter, as in a drive name: "c:d" and "a:b" fail while "1:2"
// passes. Dots alone are refused only as "." or "..", so "..." stays a valid name.
TEST(PathSafety, PlainSegments) {
    for (const wchar_t* bad :
         {L"", L".", L"..", L"a\\b", L"..\\x", L"a/b", L"c:d", L"C:", L"a:b", L"x\ty", L"\x7f"})
        EXPECT_FALSE(IsPlainPathSegment(bad)) << bad;
    for (const wchar_t* good : {L"a", L"文件.txt", L"...", L".hidden", L"1:2", L"b c"})
        EXPECT_TRUE(IsPlainPathSegment(good)) << good;
}

TEST(PathSafety, InsideFolderResolvesLinksAndDots) {
    namespace fs = std::filesystem;
    // The process id keeps parallel runs out of each other's folder.
    const fs::path root = fs::temp_directory_path() / ("vk_path_safety_" + std::to_string(getpid()));
    fs::create_directories(root / "in");
    // The link makes root/out/x look inside by its text, though it resolves to /tmp/x.
    fs::create_directory_symlink("/tmp", root / "out");
    const std::wstring r = root.wstring();
    EXPECT_TRUE(IsPathInside(r, r));
    EXPECT_TRUE(IsPathInside(r + L"/", r + L"/in/new/file"));
    EXPECT_FALSE(IsPathInside(r, r + L"/../x"));
    EXPECT_FALSE(IsPathInside(r, r + L"/out/x"));
    // A sibling whose name merely begins with the root's name would pass a plain prefix
    // comparison.
    EXPECT_FALSE(IsPathInside(r, r + L"x/y"));
    fs::remove_all(root);
}
