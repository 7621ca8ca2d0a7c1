// The dock station's file: what a name may not break in it, fields missing from a line, the folder
// made when it is missing, a write that fails being reported with the table kept.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "kb/DockStation.h"
#include "platform/core/TextUtil.h"

namespace {

// Gives each test its own temporary root and collects the texts the station reports. The
// ResourceConfig_Net folder is not made here, because making it is part of what the station has to
// do.
class DockStationFile : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp writes the final name over the X characters, so the pattern must be a writable
        // array and not a pointer to a literal.
        char pattern[] = "/tmp/vk_dock_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_root = pattern;
        m_folder = CodePageToWide(m_root, CP_UTF8) + L"/ResourceConfig_Net/";
    }
    void TearDown() override { std::filesystem::remove_all(m_root); }
    // Reads in binary so that CR LF and the code page bytes are compared as they stand on disk. A
    // file that is not there gives an empty string.
    std::string FileBytes() const {
        std::ifstream in(m_root + "/ResourceConfig_Net/NotePaperConfig.ini", std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // Every station made here works on the same folder and reports into the same vector, so a
    // second one stands for a restart of the program. The callback holds the fixture's address,
    // and a station must not outlive the test.
    CDockStation Station() {
        CDockStation station([this](const std::wstring& text) { reports.push_back(text); });
        station.SetFolder(m_folder);
        return station;
    }
    std::string m_root;
    std::wstring m_folder;
    std::vector<std::wstring> reports;
};

TEST_F(DockStationFile, NamesThatWouldBreakTheFileSurviveARestart) {
    CDockStation station = Station();
    ASSERT_TRUE(station.AddDockStationEntry({L"900001", L"x|y", L"010107", L"30", L"2026-12-18 10:00:00"}));
    ASSERT_TRUE(station.AddDockStationEntry({L"900002", L"第一行\r\n第二行", L"010107", L"30", L"t"}));
    EXPECT_TRUE(reports.empty());
    // The folder was made; the file is in the system code page with CR LF, every field closed by "|".
    EXPECT_EQ(FileBytes(), WideToCodePage(L"[GOTOMINUITEM]\r\n"
                                          L"GotoMinuItemData=900001|x｜y|010107|30|2026-12-18 10:00:00|\r\n"
                                          L"GotoMinuItemData=900002|第一行  第二行|010107|30|t|\r\n"));
    // This station starts with an empty table, so whatever it holds after loading came from the
    // file.
    CDockStation again = Station();
    again.LoadDockStation();
    ASSERT_EQ(again.Entries().size(), 2u);
    EXPECT_EQ(again.Entries()[0].name, L"x｜y");
    EXPECT_EQ(again.Entries()[0].time, L"2026-12-18 10:00:00");
    EXPECT_EQ(again.Entries()[1].name, L"第一行  第二行");
    // The first argument is matched against the record's fourth field and the second against its
    // document id; both must agree.
    EXPECT_TRUE(again.Contains(L"30", L"900002"));
    EXPECT_FALSE(again.Contains(L"31", L"900002"));
}

TEST_F(DockStationFile, ShortLinesGiveEmptyFieldsAndOnlyTheSectionCounts) {
    // Fields are taken by position: "1|甲" fills the id and the name and leaves the rest empty. An
    // empty value still gives a record, and a sixth field is ignored, so the time of the last one
    // is "5".
    const std::vector<DockStationRecord> got = ParseDockStationValues({L"1|甲", L"", L"1|2|3|4|5|6|"});
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].name, L"甲");
    EXPECT_EQ(got[0].itemCode, L"");
    EXPECT_EQ(got[0].time, L"");
    EXPECT_EQ(got[1].documentId, L"");
    EXPECT_EQ(got[2].time, L"5");

    std::filesystem::create_directories(m_root + "/ResourceConfig_Net");
    std::ofstream(m_root + "/ResourceConfig_Net/NotePaperConfig.ini", std::ios::binary) << WideToCodePage(
        L"[OTHER]\r\nGotoMinuItemData=7|外|010101|1|t|\r\n[GOTOMINUITEM]\r\n"
        L"GotoMinuItemData=8|内|010101|1|t|\r\nOther=9|x|\r\n");
    CDockStation station = Station();
    station.LoadDockStation();
    // The line under [OTHER] and the key Other would each add a record if the section or the key
    // were not checked.
    ASSERT_EQ(station.Entries().size(), 1u);
    EXPECT_EQ(station.Entries()[0].name, L"内");
}

TEST_F(DockStationFile, MissingFileIsAnEmptyTableAndRemovingRewritesAlways) {
    CDockStation station = Station();
    station.LoadDockStation();
    EXPECT_TRUE(station.Entries().empty());
    ASSERT_TRUE(station.AddDockStationEntry({L"1", L"a", L"010101", L"30", L"t"}));
    ASSERT_TRUE(station.AddDockStationEntry({L"1", L"b", L"010101", L"31", L"t"}));
    ASSERT_TRUE(station.AddDockStationEntry({L"1", L"c", L"010101", L"30", L"t"}));
    // Only the first match goes.
    ASSERT_TRUE(station.RemoveDockStationEntry(L"30", L"1"));
    ASSERT_EQ(station.Entries().size(), 2u);
    // "a" and "c" both match 30 and 1. Only "a" goes, so "b" moves to the front and "c" stays
    // behind it.
    EXPECT_EQ(station.Entries()[0].name, L"b");
    // With the file deleted, its return proves that a removal writes the table even when no entry
    // matches.
    std::filesystem::remove(m_root + "/ResourceConfig_Net/NotePaperConfig.ini");
    ASSERT_TRUE(station.RemoveDockStationEntry(L"99", L"99"));
    EXPECT_NE(FileBytes().find("GotoMinuItemData=1|b|"), std::string::npos);
}

TEST_F(DockStationFile, FailedWriteIsReportedAndTheTableKept) {
    // A plain file where the folder should be.
    std::ofstream(m_root + "/ResourceConfig_Net") << "x";
    CDockStation station = Station();
    EXPECT_FALSE(station.AddDockStationEntry({L"1", L"a", L"010101", L"30", L"t"}));
    ASSERT_EQ(reports.size(), 1u);
    // The message names the folder without its closing slash, so the last character is cut off
    // here.
    EXPECT_EQ(reports[0], L"创建" + m_folder.substr(0, m_folder.size() - 1) + L"文件夹出错!");
    // The entry stays in memory although the call returned false, and the later WriteDockStation
    // saves it.
    EXPECT_EQ(station.Entries().size(), 1u);

    // The folder is there but the file cannot be written; the old file stays whole.
    std::filesystem::remove(m_root + "/ResourceConfig_Net");
    ASSERT_TRUE(station.WriteDockStation());
    // The side file's name carries the process id. A folder of that name cannot be opened for
    // writing, and the folder x inside it keeps a plain remove from clearing it away.
    std::filesystem::create_directories(m_root + "/ResourceConfig_Net/NotePaperConfig.ini.tmp" +
                                        std::to_string(getpid()) + "/x");
    EXPECT_FALSE(station.AddDockStationEntry({L"2", L"b", L"010101", L"30", L"t"}));
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[1], L"写入" + station.FilePath() + L"文件出错!");
    // The disk still holds the first record alone; the second waits in the table until the write
    // below succeeds.
    EXPECT_EQ(FileBytes(), WideToCodePage(L"[GOTOMINUITEM]\r\nGotoMinuItemData=1|a|010101|30|t|\r\n"));
    std::filesystem::remove_all(m_root + "/ResourceConfig_Net/NotePaperConfig.ini.tmp" +
                                std::to_string(getpid()));
    EXPECT_TRUE(station.WriteDockStation());
    EXPECT_NE(FileBytes().find("GotoMinuItemData=2|b|"), std::string::npos);
}

}  // namespace
