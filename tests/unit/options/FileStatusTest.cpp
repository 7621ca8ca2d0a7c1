/*
 * Tests file size and status queries, the program directory and the lookup of certificate hashes
 * in a file beside the program. Each test gets its own temporary folder and sets the module path
 * into it, which is how the code under test finds that folder. The module path is global state, so
 * teardown empties it before the folder is removed.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/core/ProgramPath.h"
#include "platform/core/TextUtil.h"
#include "transfer/engine/FileStatus.h"

namespace {

class FileStatusTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp replaces the X characters in place, so this has to be a writable array and not a
        // literal.
        char tmpl[] = "/tmp/vk_filestatus_XXXXXX";
        m_dir = mkdtemp(tmpl);
        SetModuleFilePathForTests(Utf8ToWide(m_dir + "/VelkorKm_Client"));
    }
    void TearDown() override {
        SetModuleFilePathForTests(L"");
        std::filesystem::remove_all(m_dir);
    }
    void WriteTrusted(const std::string& bytes) {
        // The temporary stream closes at the end of the statement, so the bytes are on disk before
        // a check reads them. Each call replaces the former content.
        std::ofstream(m_dir + "/Trusted Certs.dat", std::ios::binary) << bytes;
    }
    std::string m_dir;
};

TEST_F(FileStatusTest, SizeAndStatus) {
    const std::string path = m_dir + "/数据.bin";
    std::ofstream(path) << std::string(5000, 'x');
    std::int64_t size = 0;
    EXPECT_TRUE(GetFileSize64(Utf8ToWide(path), size));
    EXPECT_EQ(size, 5000);
    EXPECT_FALSE(GetFileSize64(Utf8ToWide(m_dir + "/missing"), size));

    FileStatus64 st;
    ASSERT_TRUE(GetFileStatus64(Utf8ToWide(path), st));
    EXPECT_EQ(st.size, 5000);
    EXPECT_TRUE(st.creationTimeValid && st.modificationTimeValid && st.accessTimeValid);
    EXPECT_GT(st.creationTime, 0);
    EXPECT_EQ(st.fullPath, Utf8ToWide(path));
    EXPECT_EQ(st.attributes & kFileAttributeDirectory, 0);
    ASSERT_TRUE(GetFileStatus64(Utf8ToWide(m_dir), st));
    EXPECT_NE(st.attributes & kFileAttributeDirectory, 0);
    EXPECT_FALSE(GetFileStatus64(Utf8ToWide(m_dir + "/missing"), st));
}

TEST_F(FileStatusTest, ProgramDirectory) {
    EXPECT_EQ(GetProgramDirectory(), Utf8ToWide(m_dir));
    // A bare file name has no folder part, which gives an empty directory and not ".".
    SetModuleFilePathForTests(L"VelkorKm_Client");
    EXPECT_EQ(GetProgramDirectory(), L"");
}

TEST_F(FileStatusTest, TrustedCertificates) {
    unsigned char fp[20];
    for (int i = 0; i < 20; ++i) fp[i] = static_cast<unsigned char>(i + 1);
    EXPECT_FALSE(IsCertificateHashTrusted(fp));  // no file: nothing trusted
    const std::string record(reinterpret_cast<char*>(fp), 20);
    // The match is the second record, at offset 20, so the search must go past the first.
    WriteTrusted(std::string(20, 'a') + record);
    EXPECT_TRUE(IsCertificateHashTrusted(fp));
    WriteTrusted(std::string(20, 'a') + record.substr(0, 10));  // 30 bytes: one record
    EXPECT_FALSE(IsCertificateHashTrusted(fp));
    // The hash is stored in the folder again, so the refusal below comes from the module path and
    // not from the file's content.
    WriteTrusted(record);
    SetModuleFilePathForTests(L"VelkorKm_Client");  // no program folder: nothing trusted
    EXPECT_FALSE(IsCertificateHashTrusted(fp));
}

}  // namespace
