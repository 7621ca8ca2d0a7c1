/*
 * Checks the layout file on three levels: the XML text against a LayoutDocument, the small
 * pane-info and dock-size strings inside it, and the file on disk. Parsing fills a document or
 * reports why the text is malformed, and formatting turns a document back into text. The tests
 * compare documents through that formatted text, so a parse, save and load must end in the same
 * string. The file test needs wxWidgets initialised and works in a temporary folder it removes at
 * the end.
 */
#include <gtest/gtest.h>
#include <wx/filename.h>
#include <wx/init.h>

#include <cstdlib>
#include <fstream>

#include "ui/LayoutFile.h"

using namespace vk;

namespace {

// The sample, the two-groups case and the pane-info checks share this text, so it has to stay
// valid. If it broke, the two-groups case would still be refused, but for another reason than the
// one it names.
const char* kGroupInfo =
    "name=group1;caption=;state=2099196;dir=4;layer=0;row=0;pos=0;prop=100000;bestw=220;besth=300;"
    "minw=60;minh=60;maxw=-1;maxh=-1;floatx=-1;floaty=-1;floatw=260;floath=360";

std::string SampleLayout() {
    // The raw string is closed right after info=" so that kGroupInfo can be put in as the
    // attribute's value; the second raw string starts with the closing quote.
    return std::string(R"(<?xml version="1.0" encoding="UTF-8"?>
<Settings>
  <TaskPanel><Group title="属性面板" expanded="1"><Item id="400" selected="1" drag="0"/></Group></TaskPanel>
  <NormalLayout>
    <CommandBars><Bar id="115" pane="name=toolbar115;state=1;dir=1;layer=10;row=0;pos=0"><Control id="117"/><Control id="0"/></Bar></CommandBars>
    <Shortcuts><Shortcut command="32775" keys="Ctrl+S"/></Shortcuts>
    <Options toolTips="1"/>
    <DockingPane>
      <Group info=")") +
           kGroupInfo + R"(" panes="202,203,212" selected="203"/>
      <Dock size="dock_size(4,0,0)=222"/>
    </DockingPane>
  </NormalLayout>
</Settings>)";
}

}  // namespace

TEST(LayoutFile, ParsesEverySectionAndWritesItBackTheSame) {
    LayoutDocument doc;
    ASSERT_EQ(ParseLayout(SampleLayout(), doc), LayoutLoad::Loaded);
    ASSERT_TRUE(doc.taskPanel && doc.normal);
    // The sample has no FullScreenLayout element, and an absent section stays unset instead of
    // becoming an empty arrangement.
    EXPECT_FALSE(doc.fullScreen);
    EXPECT_EQ((*doc.taskPanel)[0].title, wxString::FromUTF8("属性面板"));
    EXPECT_EQ((*doc.taskPanel)[0].items[0].id, 400);
    EXPECT_FALSE((*doc.taskPanel)[0].items[0].draggable);
    const LayoutArrangement& n = *doc.normal;
    ASSERT_EQ(n.bars.size(), 1u);
    EXPECT_EQ(n.bars[0].id, 115);
    // A control id of 0 is an entry like the others and keeps its place in the list.
    EXPECT_EQ(*n.bars[0].controls, (std::vector<int>{117, 0}));
    EXPECT_EQ(n.shortcuts.at(32775), "Ctrl+S");
    EXPECT_EQ(n.options.at("toolTips"), "1");
    ASSERT_EQ(n.groups.size(), 1u);
    EXPECT_EQ(n.groups[0].panes, (std::vector<int>{202, 203, 212}));
    EXPECT_EQ(n.groups[0].selected, 203);
    EXPECT_EQ(n.dockSizes, (std::vector<wxString>{"dock_size(4,0,0)=222"}));

    LayoutDocument again;
    ASSERT_EQ(ParseLayout(FormatLayout(doc), again), LayoutLoad::Loaded);
    // Both sides are formatter output, so the sample's own spacing and attribute order do not
    // matter here.
    EXPECT_EQ(FormatLayout(again), FormatLayout(doc));
}

TEST(LayoutFile, RefusesWhatIsNotALayout) {
    const std::string group = std::string("<Group info=\"") + kGroupInfo + "\" panes=\"203\"/>";
    struct Case {
        const char* what;
        std::string text;
    } cases[] = {
        {"not XML", "<Settings><NormalLayout>"},
        {"other root", "<Layout/>"},
        {"unknown pane-info key",
         "<Settings><NormalLayout><DockingPane><Group info=\"name=group1;colour=3\" "
         "panes=\"203\"/></DockingPane></NormalLayout></Settings>"},
        {"number expected",
         "<Settings><NormalLayout><DockingPane><Group info=\"name=group1;dir=left\" "
         "panes=\"203\"/></DockingPane></NormalLayout></Settings>"},
        {"perspective separator",
         "<Settings><NormalLayout><DockingPane><Group info=\"name=group1|dir=4\" "
         "panes=\"203\"/></DockingPane></NormalLayout></Settings>"},
        {"pane in two groups",
         "<Settings><NormalLayout><DockingPane>" + group +
             "<Group info=\"name=group2\" panes=\"203\"/></DockingPane></NormalLayout></Settings>"},
        {"bad dock size",
         "<Settings><FullScreenLayout><DockingPane><Dock size=\"dock_size(4)=x\"/></DockingPane>"
         "</FullScreenLayout></Settings>"},
        {"bar without id",
         "<Settings><NormalLayout><CommandBars><Bar pane=\"name=toolbar115\"/></CommandBars>"
         "</NormalLayout></Settings>"},
    };
    for (const Case& c : cases) {
        LayoutDocument doc;
        wxString error;
        EXPECT_EQ(ParseLayout(c.text, doc, &error), LayoutLoad::Malformed) << c.what;
        EXPECT_FALSE(error.empty()) << c.what;
        // Nothing of a refused text may reach the document. In the two-groups case the first group
        // is valid by itself, yet normal stays unset.
        EXPECT_FALSE(doc.normal || doc.fullScreen) << c.what;
    }
}

TEST(LayoutFile, PaneInfoChecks) {
    EXPECT_TRUE(IsValidPaneInfo(kGroupInfo));
    // A backslash takes the separator meaning from the next character, so the name here is one
    // value holding a semicolon.
    EXPECT_TRUE(IsValidPaneInfo("name=a\\;b;caption=x\\|y;dir=1;"));
    // The name key is required, and below, a key without an equals sign is refused.
    EXPECT_FALSE(IsValidPaneInfo("caption=no name;dir=4"));
    EXPECT_FALSE(IsValidPaneInfo("name=a;dir"));
    EXPECT_FALSE(IsValidPaneInfo("name=a;dir=9"));           // no such side
    EXPECT_FALSE(IsValidPaneInfo("name=a;bestw=99999999"));  // no such window
    // Negative numbers are judged key by key: kGroupInfo passes with maxw=-1 and floatx=-1, while
    // -3 is no row.
    EXPECT_FALSE(IsValidPaneInfo("name=a;row=-3"));
    EXPECT_EQ(PaneNameOf(kGroupInfo), "group1");
    // The brackets must hold three numbers, and the size after them has a lower and an upper
    // bound.
    EXPECT_TRUE(IsValidDockSize("dock_size(5,0,1)=26"));
    EXPECT_FALSE(IsValidDockSize("dock_size(5,0)=26"));
    EXPECT_FALSE(IsValidDockSize("dock_size(4,0,0)=-5"));
    EXPECT_FALSE(IsValidDockSize("dock_size(4,0,0)=999999"));
}

TEST(LayoutFile, MissingFileAndSaveReplacesWhole) {
    // Keeps wxWidgets initialised for the file calls until the test returns.
    wxInitializer init;
    // The call creates a file to reserve a unique name, so that file must go before a folder can
    // take the name.
    wxString dir = wxFileName::CreateTempFileName("vklayout");
    wxRemoveFile(dir);
    ASSERT_TRUE(wxFileName::Mkdir(dir));
    const wxString path = dir + "/VelkorKm_Client.xml";
    LayoutDocument doc;
    // A missing file has its own result, so a caller can tell a first start from a damaged file.
    EXPECT_EQ(LoadLayoutFile(path, doc), LayoutLoad::Missing);

    ASSERT_EQ(ParseLayout(SampleLayout(), doc), LayoutLoad::Loaded);
    ASSERT_TRUE(SaveLayoutFile(path, doc));
    // The text goes through a side file named path + ".tmp", which must be gone after a successful
    // save.
    EXPECT_FALSE(wxFileName::FileExists(path + ".tmp"));
    LayoutDocument read;
    ASSERT_EQ(LoadLayoutFile(path, read), LayoutLoad::Loaded);
    EXPECT_EQ(FormatLayout(read), FormatLayout(doc));

    // A folder in the way of the file: the save fails and the old file stays as it was.
    ASSERT_TRUE(wxFileName::Mkdir(path + ".tmp"));
    // The document saved here is empty, so if the failed save had touched the old file, the
    // comparison below would show it.
    EXPECT_FALSE(SaveLayoutFile(path, LayoutDocument()));
    ASSERT_EQ(LoadLayoutFile(path, read), LayoutLoad::Loaded);
    EXPECT_EQ(FormatLayout(read), FormatLayout(doc));
    wxFileName::Rmdir(dir, wxPATH_RMDIR_RECURSIVE);
}
