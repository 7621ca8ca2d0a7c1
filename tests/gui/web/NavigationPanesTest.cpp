// The site-navigation and help-navigation panes in the running client.
#include "platform/ui/ModalDialog.h"
#include "tests/gui/web/WebFixture.h"
#include "ui/CommandIds.h"
#include "ui/UrlDialogs.h"
#include "ui/UrmManagerPane.h"
#include "ui/UserHelpPane.h"

namespace {

using namespace vk;

// Drives the site and help panes of a started client through their commands and handlers, then
// compares the lists, the message boxes and the configuration files on disk. SitePane writes two
// groups and two addresses before the client starts. Its helpers pick a group, select a row and
// answer the dialogs, and the tests combine them into whole user actions. Group ids tie it
// together: the third field of a stored address record names its group, and 0 means no group.
class SitePane : public WebFixture {
  protected:
    // The base SetUp comes first because it creates the folder the file goes into, and Start comes
    // last so that the client reads this file. The ids 3 and 5 leave a gap on purpose for the
    // tests: a new address gets 6, not 4.
    void SetUp() override {
        WebFixture::SetUp();
        WriteConfig(
            "[GROUPURL]\r\nGroupUrl=1|新闻|\r\nGroupUrl=2|工具|\r\n[USERURL]\r\n"
            "UserUrl=3|1|2024-01-01 00:00:00|新闻站|http://news.test|\r\n"
            "UserUrl=5|0|2024-01-01 00:00:00|自由|http://free.test|\r\n");
        ASSERT_TRUE(Start());
    }
    // The text is written here as UTF-8 but stored in the client's code page; ConfigText converts
    // back, so tests can search the file with ordinary literals.
    void WriteConfig(const std::string& utf8) {
        vk_test::WriteFile(m_programDir + "/ResourceConfig_Net/UserUrlConfig.ini",
                           WideToCodePage(Utf8ToWide(utf8)));
    }
    std::string ConfigText() {
        return WideToUtf8(
            CodePageToWide(vk_test::ReadFile(m_programDir + "/ResourceConfig_Net/UserUrlConfig.ini")));
    }
    CUrmManagerPane& Pane() { return *Frame()->m_wndUrmManager; }
    CUrlList& List() { return *Pane().GetList(); }
    void Pick(const wxString& group) {
        Pane().GetGroupBox()->SetStringSelection(group);
        Pane().SelectGroup(group);
    }
    // Setting the state only marks the row, so the pane's click handler is called as well, as a
    // real click would do.
    void Select(int row) {
        List().SetItemState(row, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
        Pane().OnListLeftButton();
    }
    // The new-address dialog filled in and confirmed; answers whether it closed.
    bool EnterUrl(const wxString& title, const wxString& url) {
        // False means either that no dialog was open or that the entry was refused. The pane is
        // asked again after OK, because dlg may be gone by then.
        CNewUrlDlg* dlg = Pane().GetUrlDialog();
        if (!dlg)
            return false;
        dlg->SetFields(title, url);
        dlg->PressOk();
        return Pane().GetUrlDialog() == nullptr;
    }
    // Runs a command with a group-name dialog answered with text.
    void GroupCommand(int command, const wxString& text) {
        // The cast is unchecked, so use this only for commands whose dialog is a CNewDescriptbar.
        // The responder is scoped and must be in place before the command opens its modal dialog,
        // which would otherwise wait for a user.
        CScopedModalDialogResponder r([&](wxDialog& d) {
            static_cast<CNewDescriptbar&>(d).GetEdit()->SetValue(text);
            return wxID_OK;
        });
        Pane().RunCommand(command);
    }
    // Gives the newest message without removing it, so a step that shows nothing leaves the
    // previous text here.
    wxString LastBox() { return m_boxes.Shown().empty() ? wxString() : m_boxes.Shown().back().text; }
};

TEST_F(SitePane, LoadsGroupsAndAddressesAndFilesNewOnesUnderTheChosenGroup) {
    // Two fixed entries, all addresses first and no group last, enclose the two groups from the
    // file: 1 + 2 + 1 = 4.
    ASSERT_EQ(Pane().GetGroupBox()->GetCount(), 4u);
    EXPECT_EQ(Pane().GetGroupBox()->GetString(0), URL_GROUP_ALL);
    EXPECT_EQ(Pane().GetGroupBox()->GetString(3), URL_GROUP_NONE);
    EXPECT_EQ(List().GetItemCount(), 2);
    Pick(URL_GROUP_ALL);
    Pane().RunCommand(ID_SITE_NEW);
    ASSERT_TRUE(EnterUrl(wxS("甲"), wxS(" http://a.test/ ")));
    EXPECT_EQ(List().Text(2, CUrlList::COL_URL), wxS("http://a.test"));  // without its trailing "/"
    EXPECT_EQ(List().Text(2, CUrlList::COL_ID), wxS("6"));
    EXPECT_EQ(List().Text(2, CUrlList::COL_GROUP), wxS("0"));
    // Under the all-addresses entry there is no group to file into, so the record gets group 0.
    EXPECT_NE(ConfigText().find("UserUrl=6|0|"), std::string::npos);
    Pick(wxS("工具"));
    // Neither starting address is in group 2, so its list is empty; the next address gets id 7 and
    // group 2.
    EXPECT_EQ(List().GetItemCount(), 0);
    Pane().RunCommand(ID_SITE_NEW);
    ASSERT_TRUE(EnterUrl(wxS("乙"), wxS("http://b.test")));
    EXPECT_NE(ConfigText().find("UserUrl=7|2|"), std::string::npos);
}

TEST_F(SitePane, ARefusedAddressKeepsTheDialogOpen) {
    Pick(wxS("工具"));
    Pane().RunCommand(ID_SITE_NEW);
    // The third address differs from the stored one only by its trailing "/", so the comparison
    // works on the trimmed form, and the message names the group. The fourth is stored under group
    // 0 and gets the message without a group name.
    struct Case {
        const wchar_t* title;
        const wchar_t* url;
        const wchar_t* message;
    } cases[] = {{L"", L"http://x.test", L"请填写网址名!"},
                 {L"x", L"  ", L"请填写URL!"},
                 {L"x", L"http://news.test/", L"当前网址已经在组'新闻'中存在,不能再添加"},
                 {L"x", L"http://free.test", L"当前网址已经存在,不能再添加!"}};
    for (const Case& c : cases) {
        EXPECT_FALSE(EnterUrl(c.title, c.url));
        EXPECT_EQ(LastBox(), c.message);
    }
    EXPECT_EQ(List().GetItemCount(), 0);
    // No new command is needed: the same dialog is still open after four refusals and accepts a
    // good entry.
    EXPECT_TRUE(EnterUrl(wxS("x"), wxS("http://x.test")));
}

TEST_F(SitePane, ChangingOnlyTheTitleIsAllowedAndAnotherHoldersAddressIsNot) {
    // Row 0 is the address with id 3. The first entry collides with the address of id 5 and leaves
    // the dialog open; the second keeps its own address, which must not count as a duplicate of
    // itself.
    Select(0);
    Pane().RunCommand(ID_SITE_MODIFY);
    ASSERT_NE(Pane().GetUrlDialog(), nullptr);
    EXPECT_EQ(Pane().GetUrlDialog()->GetUrlText(), wxS("http://news.test"));
    EXPECT_FALSE(EnterUrl(wxS("新闻站"), wxS("http://free.test")));
    EXPECT_EQ(LastBox(), wxS("您输入的网址已经存在,不能修改!"));
    EXPECT_TRUE(EnterUrl(wxS("新闻网"), wxS("http://news.test")));
    EXPECT_EQ(List().Text(0, CUrlList::COL_TITLE), wxS("新闻网"));
    EXPECT_NE(ConfigText().find("|新闻网|http://news.test|"), std::string::npos);
}

TEST_F(SitePane, PasteUnderAllAddressesShowsTheAddressOnce) {
    Pick(wxS("新闻"));
    Select(0);
    Pane().RunCommand(ID_SITE_CUT);
    Pick(URL_GROUP_ALL);
    EXPECT_TRUE(Pane().IsCommandEnabled(ID_SITE_PASTE));
    // Pasting moves the record from group 1 to group 0 under the same id. The list already showing
    // every address must keep 2 rows, not gain a third.
    Pane().OnListKey('V', true);
    EXPECT_EQ(List().GetItemCount(), 2);
    EXPECT_EQ(List().FindRow(wxS("3")), 0);
    EXPECT_NE(ConfigText().find("UserUrl=3|0|"), std::string::npos);
    // The first paste used up the cut, so a second has nothing to insert and says so.
    Pane().RunCommand(ID_SITE_PASTE);
    EXPECT_EQ(LastBox(), wxS("请首先选择剪切的网址!"));
}

TEST_F(SitePane, GroupNamesAreCheckedWhenMadeAndWhenRenamed) {
    // The names of the two fixed entries are reserved, since the box could not tell such a group
    // from them.
    GroupCommand(ID_SITE_NEW_GROUP, URL_GROUP_NONE);
    EXPECT_EQ(LastBox(), wxS("请输入其它网址组名!"));
    GroupCommand(ID_SITE_NEW_GROUP, wxS("工具"));
    EXPECT_EQ(LastBox(), wxS("该网址组名已经存在,不能添加!"));
    GroupCommand(ID_SITE_NEW_GROUP, wxS(" 博客 "));
    // The surrounding spaces are dropped before the name is stored, and the new group gets id 3
    // after 1 and 2.
    EXPECT_EQ(Pane().GetGroupBox()->GetCount(), 5u);
    EXPECT_NE(ConfigText().find("GroupUrl=3|博客|"), std::string::npos);

    Pick(wxS("工具"));
    GroupCommand(ID_SITE_MODIFY_GROUP, URL_GROUP_ALL);
    EXPECT_EQ(LastBox(), wxS("请输入其它网址组名!"));
    GroupCommand(ID_SITE_MODIFY_GROUP, wxS("新闻"));
    EXPECT_EQ(LastBox(), wxS("该网址组名已经存在,不能添加!"));
    GroupCommand(ID_SITE_MODIFY_GROUP, wxS("软件"));
    EXPECT_EQ(Pane().GetGroupBox()->GetStringSelection(), wxS("软件"));
    // New addresses go into the renamed group.
    Pane().RunCommand(ID_SITE_NEW);
    EXPECT_TRUE(EnterUrl(wxS("t"), wxS("http://t.test")));
    // Renaming keeps the group's id, so the address is filed under 2 although the name has
    // changed.
    EXPECT_NE(ConfigText().find("UserUrl=6|2|"), std::string::npos);

    // Deleting the group takes its addresses; the box then shows every address.
    m_boxes.Answer(wxYES);
    // The answer queued just above confirms the deletion. Of the three addresses, the one in group
    // 2 goes and the two from the starting file remain.
    Pane().RunCommand(ID_SITE_DELETE_GROUP);
    EXPECT_EQ(ConfigText().find("t.test"), std::string::npos);
    EXPECT_EQ(Pane().GetGroupBox()->GetSelection(), 0);
    EXPECT_EQ(List().GetItemCount(), 2);
}

TEST_F(SitePane, AFailedWriteIsReported) {
    const std::string file = m_programDir + "/ResourceConfig_Net/UserUrlConfig.ini";
    std::filesystem::remove(file);
    std::filesystem::create_directory(file);  // nothing can be written where the file belongs
    Pane().RunCommand(ID_SITE_NEW);
    // The dialog closes even though saving fails; the failure is reported in a message box
    // instead.
    EXPECT_TRUE(EnterUrl(wxS("x"), wxS("http://x.test")));
    EXPECT_TRUE(LastBox().StartsWith(wxS("网址文件"))) << LastBox();
}

TEST_F(SitePane, TheContextMenuOffersWhatTheFlagsAllow) {
    std::vector<int> offered;
    // Replaces the real popup, which would wait for a choice. It records the item ids in menu
    // order and returns wxID_NONE, so nothing is run.
    Frame()->m_trackPopupMenu = [&](wxMenu& m, const wxPoint&) {
        offered.clear();
        for (wxMenuItem* item : m.GetMenuItems()) offered.push_back(item->GetId());
        return wxID_NONE;
    };
    Pick(wxS("新闻"));
    Pane().OnListRightButton(wxPoint(5, 5));
    // With no row selected, 780, 782, 784 and 785 are absent; they appear in the next menu once a
    // row is selected.
    EXPECT_EQ(offered, (std::vector<int>{781, 786, 787, 788}));  // "url2"
    Select(0);
    Pane().OnListRightButton(wxPoint(5, 5));
    EXPECT_EQ(offered, (std::vector<int>{780, 781, 782, 784, 785, 786, 787, 788}));  // "url5"
    Pane().RunCommand(ID_SITE_CUT);
    Pick(URL_GROUP_NONE);
    Pane().OnListRightButton(wxPoint(5, 5));
    // After the cut 783 is offered, and under the no-group entry 787 and 788 drop out.
    EXPECT_EQ(offered, (std::vector<int>{781, 783, 786}));  // "url6"
}

TEST_F(SitePane, OpeningAnAddressGoesThroughTheAddressBar) {
    m_site.Publish("/s.htm", "<html><head><title>site</title></head><body></body></html>");
    Pane().RunCommand(ID_SITE_NEW);
    ASSERT_TRUE(EnterUrl(wxS("s"), wxString(Url("/s.htm"))));
    // The file supplies rows 0 and 1, so the address just added is row 2.
    Select(2);
    Pane().RunCommand(ID_SITE_OPEN);
    EXPECT_EQ(AddressText(), wxString(Url("/s.htm")));
    ASSERT_TRUE(WaitForTitle(Frame()->m_webViews.at(0), "site"));
}

using HelpPane = WebFixture;

TEST_F(HelpPane, ATopicShowsItsPageBesideTheProgram) {
    // Written before Start, like the site list. The second record has a topic but no page, and it
    // still takes a row in the list.
    vk_test::WriteFile(m_programDir + "/ResourceConfig_Net/HelpConfig.ini",
                       WideToCodePage(L"[USERHELP]\r\nUserHelp=新用户指南|Help_Net\\NewUserGuide.htm|\r\n"
                                      L"UserHelp=只有主题\r\n"));
    ASSERT_TRUE(Start());
    CHelpList* list = Frame()->m_wndUserHelp->GetList();
    ASSERT_EQ(list->GetItemCount(), 2);
    EXPECT_EQ(list->GetItemText(0, CHelpList::COL_TOPIC), wxS("新用户指南"));
    list->SetItemState(0, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
    Frame()->m_wndUserHelp->OnListClick();
    // The path in the file is relative and uses a backslash; the pane resolves it against the
    // program folder with forward slashes.
    const wxString page = wxString::FromUTF8(m_programDir) + "/Help_Net/NewUserGuide.htm";
    EXPECT_EQ(AddressText(), page);
    ASSERT_TRUE(WaitForTitle(Frame()->m_webViews.at(0), wxS("新用户指南")));
    // The topic opens in the web view already there instead of adding a window.
    EXPECT_EQ(Frame()->m_webViews.size(), 1u);
}

// Without HelpConfig.ini the client starts with an empty list and shows no message.
TEST_F(HelpPane, NoFileNoTopics) {
    ASSERT_TRUE(Start());
    EXPECT_EQ(Frame()->m_wndUserHelp->GetList()->GetItemCount(), 0);
    EXPECT_EQ(m_boxes.Count(), 0u);
}

}  // namespace
