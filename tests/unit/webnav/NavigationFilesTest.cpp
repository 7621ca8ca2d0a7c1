/*
 * Checks the address list with its groups, and the help topic list, through real files in a
 * temporary folder. Most tests write a fixed text in code page 936, load it into a CUrlConfig,
 * change it in memory and check the result codes; some then save and read the file back. Changes
 * reach the disk only through Save, so a test that checks file text has to call it first.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/core/TextUtil.h"
#include "ui/HelpConfig.h"
#include "ui/UrlConfig.h"

namespace {

class NavigationFiles : public testing::Test {
  protected:
    // The code page is set before any file is written, because Write and Read convert through it
    // and the texts are Chinese. The process id in the folder name keeps test processes running at
    // the same time apart.
    void SetUp() override {
        SetSystemCodePage(936);
        m_dir = std::filesystem::temp_directory_path() / ("vk_nav_" + std::to_string(::getpid()));
        std::filesystem::create_directories(m_dir);
    }
    void TearDown() override { std::filesystem::remove_all(m_dir); }
    std::wstring Path(const char* name) const { return (m_dir / name).wstring(); }
    // Binary mode keeps the CR LF pairs exactly as given, which the comparison of whole files
    // relies on.
    void Write(const char* name, const std::wstring& text) const {
        std::ofstream(m_dir / name, std::ios::binary) << WideToCodePage(text);
    }
    std::wstring Read(const char* name) const {
        std::ifstream in(m_dir / name, std::ios::binary);
        return CodePageToWide(std::string(std::istreambuf_iterator<char>(in), {}));
    }
    std::filesystem::path m_dir;
};

// Groups are stored as id and name, addresses as id, group id, time, title and address. The ids
// are out of order and have gaps on purpose of the checks: the highest address id, 9, is not the
// last one, and group id 2 is free. Group id 0 means no group, as for address 9.
const wchar_t kFile[] =
    L"[GROUPURL]\r\nGroupUrl=1|新闻|\r\nGroupUrl=3|工具|\r\n[USERURL]\r\n"
    L"UserUrl=4|1|2024-01-02 03:04:05|新浪|http://news.test|\r\n"
    L"UserUrl=9|0|2024-01-02 03:04:06|Free|http://free.test|\r\n"
    L"UserUrl=7|3|2024-01-02 03:04:07|Tool|http://tool.test|\r\n";

TEST_F(NavigationFiles, UrlFileLoadsAndSavesTheSameText) {
    Write("UserUrlConfig.ini", kFile);
    CUrlConfig config;
    config.Load(Path("UserUrlConfig.ini"));
    ASSERT_EQ(config.Groups().size(), 2u);
    ASSERT_EQ(config.Urls().size(), 3u);
    EXPECT_EQ(config.Urls()[0].title, L"新浪");
    EXPECT_EQ(config.HighestUrlId(), 9);
    ASSERT_TRUE(config.Save(Path("copy.ini")));
    // Saving an unchanged list must give back the same order, bars and line ends, character for
    // character.
    EXPECT_EQ(Read("copy.ini"), kFile);
    CUrlConfig missing;
    missing.Load(Path("none.ini"));
    EXPECT_TRUE(missing.Urls().empty());
    EXPECT_EQ(missing.HighestUrlId(), 0);
}

TEST_F(NavigationFiles, GroupsFilterTheList) {
    Write("u.ini", kFile);
    CUrlConfig config;
    config.Load(Path("u.ini"));
    auto ids = [&](const std::wstring& group) {
        std::wstring s;
        for (auto& u : config.UrlsOfGroup(group)) s += u.id + L",";
        return s;
    };
    EXPECT_EQ(ids(URL_GROUP_ALL), L"4,9,7,");
    EXPECT_EQ(ids(URL_GROUP_NONE), L"9,");
    EXPECT_EQ(ids(L"工具"), L"7,");
    // An empty name lists nothing, like an unknown one, yet as a target for new addresses it means
    // group 0, as checked below.
    EXPECT_EQ(ids(L""), L"");
    EXPECT_EQ(ids(L"没有"), L"");
    EXPECT_EQ(*config.TargetGroupId(L""), L"0");
    EXPECT_EQ(*config.TargetGroupId(URL_GROUP_ALL), L"0");
    EXPECT_EQ(*config.TargetGroupId(L"新闻"), L"1");
    // An unknown group has no id at all, which keeps it distinct from the "0" of the ungrouped
    // addresses.
    EXPECT_FALSE(config.TargetGroupId(L"没有"));
}

TEST_F(NavigationFiles, AddingAnAddressHeldAlreadyNamesItsGroup) {
    Write("u.ini", kFile);
    CUrlConfig config;
    config.Load(Path("u.ini"));
    std::wstring group;
    // The duplicate is found by address across all groups: the new entry asks for group 0, but
    // address 4 in group 1 already holds news.test, so that group's name is handed back.
    EXPECT_EQ(config.AddUrl({L"10", L"0", L"t", L"x", L"http://news.test"}, &group),
              CUrlConfig::AddResult::ExistsInGroup);
    EXPECT_EQ(group, L"新闻");
    // free.test is held in group 0, which has no name to report, hence the plain Exists.
    EXPECT_EQ(config.AddUrl({L"10", L"1", L"t", L"x", L"http://free.test"}), CUrlConfig::AddResult::Exists);
    EXPECT_EQ(config.AddUrl({L"10", L"1", L"t", L"x", L"http://new.test"}), CUrlConfig::AddResult::Added);
    EXPECT_EQ(config.Urls().size(), 4u);
}

TEST_F(NavigationFiles, ChangingOnlyTheTitleKeepsTheAddress) {
    Write("u.ini", kFile);
    CUrlConfig config;
    config.Load(Path("u.ini"));
    // An address must not count as a duplicate of itself, or a title could never be changed alone.
    EXPECT_EQ(config.ModifyUrl(L"4", L"新浪新闻", L"http://news.test"), CUrlConfig::ModifyResult::Modified);
    EXPECT_EQ(config.FindUrl(L"4")->title, L"新浪新闻");
    // free.test belongs to address 9, so the change is refused as a whole and address 4 keeps its
    // old values.
    EXPECT_EQ(config.ModifyUrl(L"4", L"x", L"http://free.test"), CUrlConfig::ModifyResult::Exists);
    EXPECT_EQ(config.FindUrl(L"4")->address, L"http://news.test");
    EXPECT_EQ(config.ModifyUrl(L"99", L"x", L"http://other.test"), CUrlConfig::ModifyResult::NotFound);
}

TEST_F(NavigationFiles, PasteMovesTheCutAddress) {
    Write("u.ini", kFile);
    CUrlConfig config;
    config.Load(Path("u.ini"));
    // The arguments are the cut address's id, the group id it was cut from and the name of the
    // target group. An empty id means nothing was cut.
    EXPECT_EQ(config.PasteUrl(L"", L"", L"工具"), CUrlConfig::PasteResult::NothingCut);
    EXPECT_EQ(config.PasteUrl(L"7", L"3", L"工具"), CUrlConfig::PasteResult::SameGroup);
    EXPECT_EQ(config.PasteUrl(L"7", L"3", L"没有"), CUrlConfig::PasteResult::NoTargetGroup);
    std::wstring target;
    // The list of all addresses is no real group, so pasting there puts address 7 into group 0.
    EXPECT_EQ(config.PasteUrl(L"7", L"3", URL_GROUP_ALL, &target), CUrlConfig::PasteResult::Pasted);
    EXPECT_EQ(target, L"0");
    EXPECT_EQ(config.FindUrl(L"7")->groupId, L"0");
    // Source group 0 and target group 3 differ, so the call gets as far as looking for id 55,
    // which the list does not hold.
    EXPECT_EQ(config.PasteUrl(L"55", L"0", L"工具"), CUrlConfig::PasteResult::Gone);
}

TEST_F(NavigationFiles, GroupNamesAreCheckedOnAddAndRename) {
    Write("u.ini", kFile);
    CUrlConfig config;
    config.Load(Path("u.ini"));
    using R = CUrlConfig::GroupNameResult;
    EXPECT_EQ(config.AddGroup(L""), R::Empty);
    EXPECT_EQ(config.AddGroup(URL_GROUP_ALL), R::Reserved);
    EXPECT_EQ(config.AddGroup(URL_GROUP_NONE), R::Reserved);
    EXPECT_EQ(config.AddGroup(L"工具"), R::Exists);
    EXPECT_EQ(config.AddGroup(L"博客"), R::Ok);
    // The new id is 4, one above the highest id 3; counting the groups would have given 3 again,
    // and addresses refer to groups by id.
    EXPECT_EQ(config.Groups().back().id, L"4");
    // Keeping the name is reported as Unchanged rather than Exists, although the group list does
    // hold that name.
    EXPECT_EQ(config.RenameGroup(L"工具", L"工具"), R::Unchanged);
    EXPECT_EQ(config.RenameGroup(L"工具", URL_GROUP_NONE), R::Reserved);
    EXPECT_EQ(config.RenameGroup(L"工具", L"新闻"), R::Exists);
    EXPECT_EQ(config.RenameGroup(L"工具", L""), R::Empty);
    EXPECT_EQ(config.RenameGroup(L"工具", L"软件"), R::Ok);
    EXPECT_TRUE(config.FindGroupByName(L"软件"));
}

TEST_F(NavigationFiles, DeletingAGroupTakesItsAddresses) {
    Write("u.ini", kFile);
    CUrlConfig config;
    config.Load(Path("u.ini"));
    using R = CUrlConfig::DeleteGroupResult;
    EXPECT_EQ(config.DeleteGroup(URL_GROUP_ALL), R::NotAllowed);
    EXPECT_EQ(config.DeleteGroup(L""), R::NotAllowed);
    EXPECT_EQ(config.DeleteGroup(L"没有"), R::Invalid);
    EXPECT_EQ(config.DeleteGroup(L"新闻"), R::Deleted);
    ASSERT_TRUE(config.Save(Path("u.ini")));
    // Address 4 was in the deleted group 1, so it must be gone from the saved file along with the
    // group line.
    EXPECT_EQ(Read("u.ini").find(L"news.test"), std::wstring::npos);
    EXPECT_EQ(Read("u.ini").find(L"新闻"), std::wstring::npos);
}

TEST_F(NavigationFiles, TextsThatWouldBreakTheFileAreFitted) {
    CUrlConfig config;
    ASSERT_EQ(config.AddGroup(L"g|1"), CUrlConfig::GroupNameResult::Ok);
    ASSERT_EQ(config.AddUrl({L"1", L"1", L"t", L"a|b\r\nc", L"http://x.test/?a=1|2"}),
              CUrlConfig::AddResult::Added);
    ASSERT_TRUE(config.Save(Path("u.ini")));
    CUrlConfig again;
    again.Load(Path("u.ini"));
    ASSERT_EQ(again.Urls().size(), 1u);
    // A bar would end the field and a line break would end the entry, so the bar becomes its
    // full-width form and CR and LF become one space each, which gives the two spaces here.
    EXPECT_EQ(again.Urls()[0].title, L"a｜b  c");
    EXPECT_EQ(again.Urls()[0].address, L"http://x.test/?a=1｜2");
    EXPECT_EQ(again.Groups()[0].name, L"g｜1");
}

TEST_F(NavigationFiles, AFailedWriteKeepsTheOldFile) {
    Write("u.ini", kFile);
    CUrlConfig config;
    config.Load(Path("u.ini"));
    config.AddGroup(L"博客");
    EXPECT_FALSE(config.Save(Path("no-such-folder/u.ini")));
    std::filesystem::create_directory(m_dir / "blocked.ini");  // a folder where the file should be
    EXPECT_FALSE(config.Save(Path("blocked.ini")));
    // The added group exists only in memory: neither failed save named u.ini, so its text is still
    // the original.
    EXPECT_EQ(Read("u.ini"), kFile);
}

TEST_F(NavigationFiles, HelpTopics) {
    Write("HelpConfig.ini",
          L"[OTHER]\r\nUserHelp=x|y|\r\n[USERHELP]\r\nUserHelp=新用户指南|Help_Net\\NewUserGuide.htm|\r\n"
          L"; note\r\nUserHelp=只有主题\r\nOther=a|b|\r\n");
    // Only UserHelp lines under [USERHELP] count, so the entry under [OTHER], the note and the
    // Other key are skipped. A line without a bar is a topic with an empty address.
    auto topics = ReadHelpTopics(Path("HelpConfig.ini"));
    ASSERT_EQ(topics.size(), 2u);
    EXPECT_EQ(topics[0].topic, L"新用户指南");
    EXPECT_EQ(topics[0].address, L"Help_Net\\NewUserGuide.htm");
    EXPECT_EQ(topics[1].topic, L"只有主题");
    EXPECT_EQ(topics[1].address, L"");
    EXPECT_EQ(HelpTopicAddress(L"/opt/kms/", topics[0].address), L"/opt/kms/Help_Net/NewUserGuide.htm");
    // An empty address yields just the base folder, so a caller gets a folder here and not a page.
    EXPECT_EQ(HelpTopicAddress(L"/opt/kms/", topics[1].address), L"/opt/kms/");
    EXPECT_TRUE(ReadHelpTopics(Path("missing.ini")).empty());
}

}  // namespace
