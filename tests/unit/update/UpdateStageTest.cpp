// Files of an update land through temporary names, all or none.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "tests/integration/support/UpdateSite.h"
#include "updater/UpdateStage.h"

namespace fs = std::filesystem;

namespace {
// gtest builds a new fixture for each test, so every test starts with its own empty folder.
class UpdateStageTest : public ::testing::Test {
  protected:
    std::string Folder() const { return m_dir.Path() + "/"; }
    // Takes one file through the steps a download follows: get a temporary name, write the bytes,
    // have them accepted against their hash. The default "-" stands for the true hash of the
    // bytes; any other value is passed on as given. The temporary path is returned so that a test
    // can tamper with it before the commit.
    std::string Stage(CUpdateStage& s, const std::string& rel, const std::string& bytes,
                      std::string sha = "-") {
        std::string error;
        const std::string temp = s.CreateTempFor(rel, error);
        EXPECT_FALSE(temp.empty()) << error;
        // The temporary file sits in the target's own folder, so the final move is a rename within
        // one directory and not a copy between file systems.
        EXPECT_EQ(fs::path(temp).parent_path(), fs::path(Folder() + rel).parent_path());
        vktest::WriteFile(temp, bytes);
        EXPECT_TRUE(s.Accept(rel, temp, sha == "-" ? vktest::Sha256Hex(bytes) : sha, error)) << error;
        return temp;
    }
    // Lists folders as well as files, so a forgotten temporary file or an emptied folder shows up
    // in the comparison. Sorting is needed because the directory iterator gives no fixed order.
    std::vector<std::string> Entries() const {
        std::vector<std::string> out;
        for (const auto& e : fs::recursive_directory_iterator(m_dir.Path()))
            out.push_back(fs::relative(e.path(), m_dir.Path()).string());
        std::sort(out.begin(), out.end());
        return out;
    }
    vktest::TempDir m_dir;
};
}  // namespace

TEST_F(UpdateStageTest, CommitMovesEveryFileIntoPlaceKeepingModes) {
    vktest::WriteFile(Folder() + "VelkorKm_Client", "old client");
    chmod((Folder() + "VelkorKm_Client").c_str(), 0755);
    {
        // The inner block destroys the stage before the checks, so they also cover what its
        // destructor does after a commit.
        CUpdateStage s(Folder());
        Stage(s, "VelkorKm_Client", "new client");
        Stage(s, "bin/x/y.dll", "y");
        Stage(s, "UpdateVelkorWU", "new updater");
        EXPECT_EQ(vktest::ReadFile(Folder() + "VelkorKm_Client"), "old client");  // nothing moved yet
        std::string error;
        ASSERT_TRUE(s.Commit(error)) << error;
    }
    EXPECT_EQ(vktest::ReadFile(Folder() + "VelkorKm_Client"), "new client");
    EXPECT_EQ(vktest::ReadFile(Folder() + "bin/x/y.dll"), "y");
    struct stat st {};
    stat((Folder() + "VelkorKm_Client").c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0755u);
    stat((Folder() + "UpdateVelkorWU").c_str(), &st);
    // The updater had no earlier file to take a mode from, yet it ends up executable, while the
    // equally new y.dll gets 0644.
    EXPECT_EQ(st.st_mode & 0777, 0755u);
    stat((Folder() + "bin/x/y.dll").c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    // The exact list also proves that no temporary names remain.
    EXPECT_EQ(Entries(),
              (std::vector<std::string>{"UpdateVelkorWU", "VelkorKm_Client", "bin", "bin/x", "bin/x/y.dll"}));
}

TEST_F(UpdateStageTest, AbortOrAWrongHashLeavesTheOldInstall) {
    vktest::WriteFile(Folder() + "a.dll", "old a");
    {
        CUpdateStage s(Folder());
        Stage(s, "a.dll", "new a");
        std::string error;
        // Asking for the temporary name already creates the folder "sub", which Abort then has to
        // remove again.
        const std::string temp = s.CreateTempFor("sub/b.dll", error);
        vktest::WriteFile(temp, "tampered");
        // The file holds other bytes than the hash promises: Accept refuses it and deletes the
        // temporary copy itself.
        EXPECT_FALSE(s.Accept("sub/b.dll", temp, vktest::Sha256Hex("b"), error));
        EXPECT_NE(error.find("hash"), std::string::npos);
        EXPECT_FALSE(fs::exists(temp));
        s.Abort();
    }
    EXPECT_EQ(Entries(), (std::vector<std::string>{"a.dll"}));  // the made folder went too
    EXPECT_EQ(vktest::ReadFile(Folder() + "a.dll"), "old a");
    {
        // Here the destructor alone has to clean up, as when the program leaves early through an
        // error path.
        CUpdateStage s(Folder());
        Stage(s, "a.dll", "new a");
    }  // neither committed nor aborted
    EXPECT_EQ(Entries(), (std::vector<std::string>{"a.dll"}));
}

TEST_F(UpdateStageTest, AFailedMovePutsBackWhatWasMoved) {
    vktest::WriteFile(Folder() + "a.dll", "old a");
    CUpdateStage s(Folder());
    Stage(s, "a.dll", "new a");
    const std::string temp = Stage(s, "b/c.dll", "c");
    // The second file's temporary copy vanishes before the commit: its move fails.
    fs::remove(temp);
    std::string error;
    // One missing file fails the whole commit, and a.dll must hold its old bytes as soon as Commit
    // returns, before Abort is called.
    EXPECT_FALSE(s.Commit(error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(vktest::ReadFile(Folder() + "a.dll"), "old a");
    // Abort after a failed commit clears what the stage still has on disk, including the folder
    // "b" made for the second file.
    s.Abort();
    EXPECT_EQ(Entries(), (std::vector<std::string>{"a.dll"}));
}

TEST_F(UpdateStageTest, RefusesPathsOutsideTheFolder) {
    CUpdateStage s(Folder());
    for (const char* bad : {"../evil", "/abs", "a/../../b"}) {
        std::string error;
        EXPECT_EQ(s.CreateTempFor(bad, error), "") << bad;
        EXPECT_FALSE(error.empty());
    }
    // The refusal comes before anything is created, so not even a folder is left behind.
    EXPECT_TRUE(Entries().empty());
    // A folder of the install that links outside it.
    vktest::TempDir outside;
    // "out/x.dll" contains no ".." and looks harmless as text; only resolving the link shows that
    // it leaves the install folder.
    fs::create_directory_symlink(outside.Path(), Folder() + "out");
    std::string error;
    EXPECT_EQ(s.CreateTempFor("out/x.dll", error), "");
    EXPECT_NE(error.find("outside"), std::string::npos);
    EXPECT_TRUE(fs::is_empty(outside.Path()));
}
