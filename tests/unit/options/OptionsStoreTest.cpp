/*
 * Tests the options store in its two modes: values kept in the registry, or in an XML file that
 * lies beside the program. The fixture redirects the registry, the module path, the clock and the
 * message box, so a test controls what the store reads and sees what it reports. The store is
 * global and picks its mode from the files it finds, so a test that wants XML mode writes the file
 * before its first call to the store. Resetting the store stands for a new program start: what is
 * read afterwards must come from the file or the registry.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cwchar>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

#include "platform/core/ProgramPath.h"
#include "platform/core/Registry.h"
#include "platform/core/TextUtil.h"
#include "transfer/engine/OptionsStore.h"

namespace fs = std::filesystem;

namespace {

// A private program folder and registry file per test; the store starts uninitialised.
class OptionsStoreTest : public ::testing::Test {
  protected:
    // The registry file and module path are set before the reset, so whatever the store loads
    // first already comes from the private folder.
    void SetUp() override {
        char tmpl[] = "/tmp/vk_options_XXXXXX";
        m_dir = mkdtemp(tmpl);
        CRegistry::Instance().UseFile(m_dir + "/registry.ini");
        SetModuleFilePathForTests(Utf8ToWide(m_dir + "/VelkorKm_Client"));
        OptionsStore::ResetForTests();
        // Time moves only when a test changes m_now, so cache expiry can be tested to the second
        // without waiting.
        OptionsStore::SetClock([this] { return m_now; });
        OptionsStore::SetMessageBoxHandler([this](UINT id, const std::wstring& text) {
            m_boxes.push_back(id);
            m_boxText = text;
        });
    }
    void TearDown() override {
        // Both handlers capture this and must be gone before the fixture object is destroyed.
        OptionsStore::SetClock(nullptr);
        OptionsStore::SetMessageBoxHandler(nullptr);
        OptionsStore::ResetForTests();
        SetModuleFilePathForTests(L"");
        CRegistry::Instance().Flush();  // nothing left to write into the folder once it is gone
        fs::remove_all(m_dir);
    }
    std::string XmlPath() const { return m_dir + "/VelkorKmFtp.xml"; }
    // The stream is a temporary and closes at once, so the store can read the full text on the
    // next line of the test.
    void WriteXml(const std::string& text) { std::ofstream(XmlPath()) << text; }
    std::string ReadXml() const {
        std::ifstream in(XmlPath());
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    void Reopen() { OptionsStore::ResetForTests(); }

    std::string m_dir;
    std::time_t m_now = 1000000;
    std::vector<UINT> m_boxes;
    std::wstring m_boxText;
};

const std::wstring kUser = OptionsStore::kUserKey;
const std::wstring kMachine = OptionsStore::kMachineKey;

TEST_F(OptionsStoreTest, NamesCoverAllOptions) {
    EXPECT_STREQ(OptionsStore::OptionName(1), L"Logontype");
    EXPECT_STREQ(OptionsStore::OptionName(71), L"Run in Secure Mode");
    EXPECT_STREQ(OptionsStore::OptionName(108), L"Messagelog font size");
    EXPECT_EQ(OptionsStore::OptionName(0), nullptr);
    EXPECT_STREQ(OptionsStore::OptionName(110), L"Max Listing Lines");
    EXPECT_EQ(OptionsStore::OptionName(111), nullptr);
    // Needs a name for each number up to kOptionCount, as wcslen cannot take a null pointer.
    for (int i = 1; i <= OptionsStore::kOptionCount; ++i)
        EXPECT_LE(std::wcslen(OptionsStore::OptionName(i)), 31u);
}

TEST_F(OptionsStoreTest, DefaultsAndRangesInRegistryMode) {
    EXPECT_FALSE(OptionsStore::UsesXmlFile());
    // One row sets one raw registry value and gives the number that must come back; an empty
    // stored means that the value is absent. Out-of-range input is not treated alike for all
    // options: 1000 for option 7 gives its default 30, while 10 for option 9 is raised to 15.
    struct Case {
        int option;
        std::optional<std::uint32_t> stored;
        int expected;
    } cases[] = {
        {7, {}, 30},
        {7, 1000, 30},
        {7, 45, 45},
        {9, 45, 45},
        {9, 10, 15},
        {10, {}, 30},
        {53, {}, 1},
        {54, {}, 65535},
        {54, 70000, 65535},
        {2, {}, 1},
        {2, 0, 0},
        {11, {}, 5},
        {11, static_cast<std::uint32_t>(-1), 5},
        {12, 999, 999},
        {26, 2, 0},
        {41, {}, 32},
        {59, 0, 1800},
        {67, 4, 0},
        {68, {}, 1},
        {75, {}, 1024},
        {77, 11, 2},
        {78, {}, -1},
        {78, 2, 2},
        {85, 6, 0},
        {88, 0, 10},
        {103, 2, 0},
        {105, {}, 0},
        {105, 3, 0},
        {28, 2, 2},
        {108, {}, 0},
        {108, 12, 12},
        {109, {}, 256},
        {109, 0, 256},
        {109, 4, 4},
        {110, {}, 5000000},
        {110, -1, 5000000},
        {110, 1000, 1000},
        {60, 4352, 4352},
        {14, {}, 0},
    };
    for (const Case& c : cases) {
        // Clears the cached value and the stored one, so that no row sees what the row before it
        // left behind.
        OptionsStore::ResetForTests();
        CRegistry::Instance().DeleteKey(kUser);
        if (c.stored)
            CRegistry::Instance().SetDword(kUser, OptionsStore::OptionName(c.option), *c.stored);
        // The store takes the DWORD as a signed number or rejects it: 0xFFFFFFFF for option 11
        // ends as the default 5.
        EXPECT_EQ(OptionsStore::GetOptionNumber(c.option), c.expected) << "option " << c.option;
    }
}

TEST_F(OptionsStoreTest, TextDefaultsAndTextNumbers) {
    // The first 12 characters are enough to recognise the default list without repeating it here.
    EXPECT_EQ(OptionsStore::GetOptionString(29).substr(0, 12), L"ASP;BAT;C;CF");
    EXPECT_EQ(OptionsStore::GetOptionString(25), L"");
    // A text value read as a number is its decimal value.
    CRegistry::Instance().SetString(kUser, L"Interval Low", L" 45abc");
    // Leading blanks are skipped and reading stops at the first letter, so " 45abc" is 45.
    EXPECT_EQ(OptionsStore::GetOptionNumber(9), 45);
}

TEST_F(OptionsStoreTest, MachineWideValues) {
    CRegistry& reg = CRegistry::Instance();
    reg.SetString(kUser, L"Run in Secure Mode", L"0");
    reg.SetString(kMachine, L"Run in Secure Mode", L"1");
    reg.SetString(kUser, L"Language", L"0");
    reg.SetString(kMachine, L"Language", L"English");
    reg.SetString(kMachine, L"Transfer IP", L"10.1.2.3");
    // For this option the machine-wide value wins over the user's "0".
    EXPECT_EQ(OptionsStore::GetOptionString(71), L"1");
    // Here the user's value wins, even though it is "0"; the machine-wide one is used only where
    // the user has none, as with the two options below.
    EXPECT_EQ(OptionsStore::GetOptionString(25), L"0");
    EXPECT_EQ(OptionsStore::GetOptionString(100), L"10.1.2.3");
    reg.SetDword(kMachine, L"Interval Low", 40);
    EXPECT_EQ(OptionsStore::GetOptionNumber(9), 40);
}

TEST_F(OptionsStoreTest, RegistryCacheLivesTwoMinutes) {
    OptionsStore::SetOptionNumber(9, 20);
    EXPECT_EQ(CRegistry::Instance().GetDword(kUser, L"Interval Low"), 20u);
    // Written past the store, so its cached 20 is now out of date.
    CRegistry::Instance().SetDword(kUser, L"Interval Low", 25);  // another program changes it
    m_now += 119;
    EXPECT_EQ(OptionsStore::GetOptionNumber(9), 20);
    // Now 120 seconds after the value was stored: the cache has expired at exactly two minutes,
    // and the registry is read again.
    m_now += 1;
    EXPECT_EQ(OptionsStore::GetOptionNumber(9), 25);
    // Setting an option updates the registry and the cache together, so both show the new value
    // without any time passing.
    OptionsStore::SetOptionString(25, L"English");
    EXPECT_EQ(CRegistry::Instance().GetString(kUser, L"Language"), L"English");
    EXPECT_EQ(OptionsStore::GetOptionString(25), L"English");
}

TEST_F(OptionsStoreTest, XmlModeReadsFirstItemAndKeepsRegistryFallback) {
    WriteXml(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<VelkorKmFtp><Settings>"
        "<Item name=\"Interval Low\" type=\"numeric\">40</Item>"
        "<Item name=\"Interval Low\" type=\"numeric\">50</Item>"
        "<Item name=\"Language\" type=\"string\">中文</Item>"
        "<Item name=\"language\" type=\"string\">ignored</Item>"
        "<Item name=\"Transfer IP\" type=\"numeric\">abc</Item>"
        "</Settings></VelkorKmFtp>");
    CRegistry::Instance().SetDword(kUser, L"Interval High", 60);
    EXPECT_TRUE(OptionsStore::UsesXmlFile());
    EXPECT_TRUE(m_boxes.empty());
    // The first of two items with the same name counts: 40, not 50.
    EXPECT_EQ(OptionsStore::GetOptionNumber(9), 40);
    EXPECT_EQ(OptionsStore::GetOptionString(25), L"中文");
    // The item is marked numeric, so "abc" becomes the number 0, and its text form is "0".
    EXPECT_EQ(OptionsStore::GetOptionString(100), L"0");
    // Missing from the file: read once from the registry, then kept for the rest of the process.
    EXPECT_EQ(OptionsStore::GetOptionNumber(10), 60);
    CRegistry::Instance().SetDword(kUser, L"Interval High", 70);
    // Far beyond the two minutes of registry mode, so the unchanged 60 below shows that this
    // expiry does not apply in XML mode.
    m_now += 100000;
    EXPECT_EQ(OptionsStore::GetOptionNumber(10), 60);
}

TEST_F(OptionsStoreTest, XmlModeSavesEveryChange) {
    WriteXml("");  // an empty file starts a new document
    EXPECT_TRUE(OptionsStore::UsesXmlFile());
    OptionsStore::SetOptionNumber(60, 4352);
    OptionsStore::SetOptionString(13, L"知识.example");
    OptionsStore::SetOptionString(13, L"host2");
    const std::string xml = ReadXml();
    EXPECT_NE(xml.find("<Item name=\"Last Server Type\" type=\"numeric\">4352</Item>"), std::string::npos)
        << xml;
    // The second value replaced the item's text instead of adding another item.
    EXPECT_EQ(xml.find("知识"), std::string::npos);
    EXPECT_NE(xml.find("<Item name=\"Last Server Host\" type=\"string\">host2</Item>"), std::string::npos);
    // In XML mode changes go to the file alone; the user key is not even created.
    EXPECT_FALSE(CRegistry::Instance().KeyExists(kUser));
    // Drops the values in memory, so the checks below prove what was really written to disk.
    Reopen();
    EXPECT_EQ(OptionsStore::GetOptionNumber(60), 4352);
    EXPECT_EQ(OptionsStore::GetOptionString(13), L"host2");
    // A number stored over a text item changes its type.
    OptionsStore::SetOptionNumber(13, 7);
    Reopen();
    EXPECT_EQ(OptionsStore::GetOptionNumber(13), 7);
    EXPECT_EQ(OptionsStore::GetOptionString(13), L"7");
}

// A save that fails is reported once (until one succeeds again) and never leaves a temporary file
// or half a file behind.
TEST_F(OptionsStoreTest, AFailedSaveIsReportedOnce) {
    WriteXml("");
    EXPECT_TRUE(OptionsStore::UsesXmlFile());
    OptionsStore::SetOptionNumber(60, 1);
    // Keeps a valid document so that the folder can be rebuilt later in the test.
    const std::string saved = ReadXml();
    fs::remove_all(m_dir);  // the program folder is gone: nothing can be written there
    OptionsStore::SetOptionNumber(60, 2);
    OptionsStore::SetOptionNumber(60, 3);
    // Two saves failed, with 2 and with 3, but only the first one showed a box.
    ASSERT_EQ(m_boxes, std::vector<UINT>{OptionsStore::kIdsOptionsFileNotSaved});
    EXPECT_NE(m_boxText.find(L"无法保存 'VelkorKmFtp.xml'"), std::wstring::npos);
    EXPECT_EQ(OptionsStore::GetOptionNumber(60), 3);  // kept for this run
    fs::create_directory(m_dir);
    WriteXml(saved);
    // This save succeeds and so arms the report again for the next failure.
    OptionsStore::SetOptionNumber(60, 4);
    EXPECT_NE(ReadXml().find(">4</Item>"), std::string::npos);
    fs::remove_all(m_dir);
    OptionsStore::SetOptionNumber(60, 5);
    EXPECT_EQ(m_boxes.size(), 2u);  // failing again after a success is reported again
    fs::create_directory(m_dir);
    WriteXml(saved);
    // i % 3 differs from the value before it on each pass, so every call is a real change to save.
    for (int i = 0; i < 20; ++i) OptionsStore::SetOptionNumber(61, i % 3);
    std::vector<std::string> files;
    // Looks for any name that starts with "VelkorKmFtp", which would also catch a temporary file
    // named after the real one. The prefix test leaves out registry.ini, which may lie in the same
    // folder.
    for (const auto& entry : fs::directory_iterator(m_dir))
        if (entry.path().filename().string().rfind("VelkorKmFtp", 0) == 0)
            files.push_back(entry.path().filename().string());
    EXPECT_EQ(files, std::vector<std::string>{"VelkorKmFtp.xml"});
}

TEST_F(OptionsStoreTest, CorruptFileShowsMessageAndFallsBackToRegistry) {
    CRegistry::Instance().SetString(kUser, L"Last Server Host", L"kept.example");
    const std::string corrupt = "<VelkorKmFtp><Settings><Item name=\"Pasv\"";
    // Two kinds of damage: XML that is cut off, and well-formed XML with the wrong root element.
    // Both must end in registry mode with one message.
    for (const std::string& text : {corrupt, std::string("<Other/>")}) {
        // Forgets the mode chosen in the last round; otherwise the new text would not be looked
        // at.
        Reopen();
        m_boxes.clear();
        WriteXml(text);
        EXPECT_FALSE(OptionsStore::UsesXmlFile());
        ASSERT_EQ(m_boxes.size(), 1u);
        EXPECT_EQ(m_boxes[0], 5142u);
        EXPECT_NE(m_boxText.find(L"无法解析 'VelkorKmFtp.xml'"), std::wstring::npos);
        EXPECT_EQ(OptionsStore::GetOptionString(13), L"kept.example");
        // After the fallback, writes go to the registry as well as reads.
        OptionsStore::SetOptionNumber(14, 2121);
        EXPECT_EQ(CRegistry::Instance().GetDword(kUser, L"Last Server Port"), 2121u);
        EXPECT_EQ(ReadXml(), text);  // the damaged file is left as it was
    }
}

TEST_F(OptionsStoreTest, FolderNamedLikeTheFileMeansRegistryMode) {
    fs::create_directory(XmlPath());
    EXPECT_FALSE(OptionsStore::UsesXmlFile());
    // A folder of that name is treated like a missing file, not like a damaged one, so no message
    // appears.
    EXPECT_TRUE(m_boxes.empty());
}

TEST_F(OptionsStoreTest, SafeFromManyThreads) {
    WriteXml("");
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < 50; ++i) {
                // Each thread writes an option of its own, 57 to 60, so the final values do not
                // depend on the timing of the threads.
                OptionsStore::SetOptionNumber(57 + t, i);
                // Reads the option that the next thread is writing; for t = 3 this wraps around to
                // 57.
                OptionsStore::GetOptionNumber(57 + (t + 1) % 4);
                OptionsStore::GetOptionString(29);
            }
        });
    for (auto& th : threads) th.join();
    // All threads have ended by now. Reading afresh from the file shows whether a save from one
    // thread overwrote another's value: each must hold 49, the last one written.
    Reopen();
    for (int t = 0; t < 4; ++t) EXPECT_EQ(OptionsStore::GetOptionNumber(57 + t), 49);
}

}  // namespace
