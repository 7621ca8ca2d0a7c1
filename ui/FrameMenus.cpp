/*
 * Builds the main window's menus, popups and toolbars from command ids. Texts come from one shared
 * table, so a command reads alike on the menus and tools that take their label from it. Menu items
 * and combo boxes carry ids from MenuId, which moves commands outside the plain range into a
 * reserved one, and CommandOf turns such an id back when the event arrives. The mapping table is
 * shared, unlocked state, so menus must be built and decoded on one thread. The functions that
 * return a menu create a new one at each call, and the caller owns it.
 */
#include "ui/FrameMenus.h"

#include <wx/combobox.h>

#include <map>
#include <memory>

#include "ui/CommandIds.h"
#include "ui/FrameArt.h"
#include "ui/FrameRoutes.h"

namespace vk {

namespace {

// One place for the texts of commands that appear on several menus and toolbars.
const std::map<int, wxString>& CommandTexts() {
    // A command without an entry here gets an empty label from CommandText, so an id added to a
    // menu through Add needs a row. Rows written as ID + n depend on consecutive ids, and the
    // loops that walk those ranges depend on the same order. If a key appears twice, std::map
    // keeps the first row and silently ignores the second.
    static const std::map<int, wxString> texts = {
        {ID_FILE_NEW, wxS("新建")},
        {ID_FILE_OPEN, wxS("打开")},
        {ID_FILE_PRINT, wxS("打印")},
        {ID_FILE_PRINT_PREVIEW, wxS("打印预览")},
        {ID_FILE_PRINT_SETUP, wxS("安装打印机")},
        {ID_APP_ABOUT, wxS("关于系统")},
        {ID_APP_EXIT, wxS("退出")},
        {ID_NEW_DOCUMENT_BUTTON, wxS("新建资料")},
        {ID_LOGIN, wxS("登陆远程知识库")},
        {ID_CHANGE_PASSWORD, wxS("更改用户密码")},
        {ID_SEND_WINDOW, wxS("打开用户消息发送平台")},
        {ID_LIBRARY_NEW_ROOT_ITEM, wxS("新建网络知识库根项")},
        {ID_EDIT_COPY, wxS("复制")},
        {ID_EDIT_CUT, wxS("剪切")},
        {ID_EDIT_PASTE, wxS("粘贴")},
        {ID_EDIT_SELECT_ALL, wxS("全部选择")},
        {ID_EDIT_FIND, wxS("查找")},
        {ID_EDIT_REPLACE, wxS("替换")},
        {ID_EDIT_GOTO_LINE, wxS("转向")},
        {ID_EDIT_BREAKPOINT, wxS("断点显示")},
        {ID_EDIT_BOOKMARK, wxS("设置书签")},
        {ID_EDIT_NEXT_BOOKMARK, wxS("下一个书签")},
        {ID_EDIT_PREV_BOOKMARK, wxS("上一个书签")},
        {ID_EDIT_PROPERTIES, wxS("编辑选择")},
        {ID_EDIT_UNDO, wxS("回退")},
        {ID_EDIT_CLEAR_BOOKMARKS, wxS("清除所有书签")},
        {ID_FORMAT_FONT, wxS("字体")},
        {ID_NEW_BLANK_PAGE, wxS("空白页")},
        {ID_NEW_HOME_PAGE, wxS("主页")},
        {ID_NEW_CURRENT_PAGE, wxS("当前页")},
        {ID_ADDRESS_GO, wxS("转到")},
        {ID_WEB_BACK, wxS("后退")},
        {ID_WEB_FORWARD, wxS("前进")},
        {ID_WEB_STOP, wxS("停止")},
        {ID_WEB_REFRESH, wxS("刷新")},
        {ID_WEB_HOME, wxS("主页")},
        {ID_WEB_SAVE_AS, wxS("另存为...")},
        {ID_WEB_AUTO_SAVE, wxS("自动当前网页保存")},
        {ID_WEB_TO_LIBRARY, wxS("将当前网页入知识库")},
        {ID_WEB_TO_SITE_GROUP, wxS("收藏网页进当前网址组")},
        {ID_WEB_AUTO_SAVE_FORMAT1, wxS("网页,全部(*htm;*.html)")},
        {ID_WEB_AUTO_SAVE_FORMAT1 + 1, wxS("Web 档案,单个文件(*.mht)")},
        {ID_WEB_AUTO_SAVE_FORMAT1 + 2, wxS("网页,仅 HTML(*.htm;*.html)")},
        {ID_WEB_LIBRARY_FORMAT1, wxS("网页,全部(*htm;*.html)")},
        {ID_WEB_LIBRARY_FORMAT1 + 1, wxS("Web 档案,单个文件(*.mht)")},
        {ID_WEB_LIBRARY_FORMAT1 + 2, wxS("网页,仅 HTML(*.htm;*.html)")},
        {ID_TEXT_SIZE_LARGEST, wxS("最大")},
        {ID_TEXT_SIZE_LARGEST + 1, wxS("较大")},
        {ID_TEXT_SIZE_LARGEST + 2, wxS("中等")},
        {ID_TEXT_SIZE_LARGEST + 3, wxS("较小")},
        {ID_TEXT_SIZE_LARGEST + 4, wxS("最小")},
        {ID_INTERNET_OPTIONS, wxS("Internet 选项...")},
        {ID_FIRST_DESCRIPTION_PAGE, wxS("首资料网页")},
        {ID_PREV_DESCRIPTION_PAGE, wxS("上一页")},
        {ID_NEXT_DESCRIPTION_PAGE, wxS("下一页")},
        {ID_DESCRIPTION_PAGE_BOX, wxS("资料网页")},
        {ID_SEARCH_COMBO, wxS("搜索")},
        {ID_LIBRARY_SEARCH, wxS("知识库搜索")},
        {ID_PANE_DOCK_STATION, wxS("停靠站")},
        {ID_PANE_SITE_NAVIGATION, wxS("网站导航")},
        {ID_PANE_HELP_NAVIGATION, wxS("帮助导航")},
        {ID_PANE_SEARCH_RESULTS, wxS("查询显示窗口")},
        {ID_PANE_DOCUMENTS, wxS("资料窗口")},
        {ID_PANE_PROPERTIES, wxS("资料属性窗口")},
        {ID_PANE_CURRENT_DOCUMENTS, wxS("当前打开资料窗口")},
        {ID_PANE_LOCAL_FILES, wxS("本地文件浏览器窗口")},
        {ID_PANE_REMOTE_FILES, wxS("远程知识文件窗口")},
        {ID_PANE_TRANSFER_LIST, wxS("文件传输列表窗口")},
        {ID_PANE_USER_MESSAGES, wxS("用户消息窗口")},
        {ID_PANE_LIBRARY_TREE, wxS("网络知识库窗口")},
        {ID_PANE_FLOAT, wxS("浮动")},
        {ID_PANE_DOCK, wxS("停靠")},
        {ID_PANE_AUTO_HIDE, wxS("自动隐藏")},
        {ID_PANE_HIDE, wxS("隐藏")},
        {ID_AUTO_HIDE_ALL_PANES, wxS("自动隐藏所有窗口")},
        {ID_FULL_SCREEN, wxS("全屏")},
        {ID_SKIN_BLUE, wxS("Vista 蓝风格")},
        {ID_SKIN_BLANK, wxS("Vista 空白风格")},
        {ID_SKIN_SYSTEM, wxS("系统风格")},
        {ID_THEME_2002, wxS("Visual Studio 2002 风格")},
        {ID_THEME_2005, wxS("Visual Studio 2005 风格")},
        {ID_CLASSIC_LAYOUT_1, wxS("类型1简单明了型")},
        {ID_CLASSIC_LAYOUT_1 + 1, wxS("类型2综合型")},
        {ID_CLASSIC_LAYOUT_1 + 2, wxS("类型3综合型")},
        {ID_CLASSIC_LAYOUT_1 + 3, wxS("类型4综合型")},
        {ID_CLASSIC_LAYOUT_1 + 4, wxS("类型5网页浏览型")},
        {ID_TOGGLE_TRAY, wxS("最小化 / 最大化窗口...")},
        {ID_CLOSE_WEB_WINDOWS, wxS("非知识库网页窗口全部关闭")},
        {ID_CLOSE_NON_WEB_WINDOWS, wxS("非网页窗口全部关闭")},
        {ID_CLOSE_OTHER_WINDOWS, wxS("关闭全部，保留当前页")},
        {ID_CLOSE_OTHER_KINDS, wxS("保留当前类型页，关闭其它类型页")},
        {ID_CLOSE_SAME_KIND, wxS("关闭当前类型页，保留其它类型页")},
        {ID_CLOSE_ACTIVE_WINDOW, wxS("关闭当前页")},
        {ID_CLOSE_ALL_WINDOWS, wxS("关闭所有页")},
        {ID_HELP_CONTENTS, wxS("产品使用帮助")},
        {ID_REFRESH_PAGE, wxS("刷新页面")},
        {ID_SAVE_ACTIVE, wxS("保存")},
        {ID_SAVE_ALL, wxS("保存全部")},
        {ID_MORE_WINDOWS, wxS("更多窗口")},
        {ID_WINDOW_SPLIT, wxS("拆分")},
        {ID_CUSTOMIZE, wxS("自定义...")},
    };
    return texts;
}

std::map<int, int>& MenuIds() {
    // Filled by MenuId and searched by CommandOf. Entries are not removed, so a command keeps its
    // menu id as long as the program runs.
    static std::map<int, int> ids;  // command -> menu id
    return ids;
}

// A menu item: mnemonic (may be empty) and accelerator go around the command's text.
void Add(wxMenu* menu, int id, const wxString& mnemonic = wxString(), const wxString& accel = wxString(),
         wxItemKind kind = wxITEM_NORMAL) {
    // The parts are joined in the order wx expects, with the accelerator last after a tab.
    // ID_FILE_NEW with N and Ctrl+N becomes "新建(&N)\tCtrl+N", where the ampersand marks the
    // underlined letter.
    wxString label = CommandText(id);
    if (!mnemonic.empty())
        label += wxS("(&") + mnemonic + wxS(")");
    if (!accel.empty())
        label += wxS("\t") + accel;
    auto* item = new wxMenuItem(menu, MenuId(id), label, wxString(), kind);
    // Plain commands carry the same icon as their tool (set before the item is added, as GTK needs);
    // check items show their check instead.
    if (kind == wxITEM_NORMAL && FindCommandArt(id))
        item->SetBitmap(CommandBitmap(id));
    menu->Append(item);
}

// Covers first to first + count - 1. ID_TEXT_SIZE_LARGEST with 5 adds the ids +0 to +4, which are
// the five sizes in the text table. The items start unchecked; the state has to be set from
// outside.
void AddChecked(wxMenu* menu, int first, int count) {
    for (int id = first; id < first + count; ++id) Add(menu, id, wxString(), wxString(), wxITEM_CHECK);
}

// Shared by the menu bar and the arrow of the home page tool. Both need their own copy, since a
// wxMenu can belong to one owner at a time.
wxMenu* NewPageMenu() {
    auto* m = new wxMenu;
    Add(m, ID_NEW_BLANK_PAGE);
    Add(m, ID_NEW_HOME_PAGE);
    Add(m, ID_NEW_CURRENT_PAGE);
    return m;
}

void AddPaneCommands(wxMenu* m) {
    for (int id = ID_PANE_FIRST; id <= ID_PANE_LAST; ++id) {
        // These two ids lie inside the range but have no row in the text table, so they would show
        // up without a label. The panes toolbar skips the same two; keep both loops in step.
        if (id == ID_PANE_LOCAL_LIBRARY || id == ID_PANE_LOCAL_RECYCLE)
            continue;
        Add(m, id);
    }
}

void AddThemeCommands(wxMenu* m) {
    Add(m, ID_THEME_2002, wxString(), wxString(), wxITEM_CHECK);
    Add(m, ID_THEME_2005, wxString(), wxString(), wxITEM_CHECK);
}

// ID_CLOSE_ALL_WINDOWS is left to the callers because it stands at the top of the Window menu but
// at the end of the popup from CreateWindowsMenu.
void AddCloseCommands(wxMenu* m) {
    Add(m, ID_CLOSE_ACTIVE_WINDOW);
    Add(m, ID_CLOSE_OTHER_WINDOWS);
    Add(m, ID_CLOSE_OTHER_KINDS);
    Add(m, ID_CLOSE_SAME_KIND);
    Add(m, ID_CLOSE_WEB_WINDOWS);
    Add(m, ID_CLOSE_NON_WEB_WINDOWS);
}

}  // namespace

// Plain ids from 0 up to kMappedMenuIdFirst - 1 come back unchanged; larger and negative ones are
// mapped. The first command mapped gets kMappedMenuIdFirst, the second the next number, and asking
// again returns the same one. The number depends on the order of first use and can differ between
// runs, so it must not be saved.
int MenuId(int command) {
    if (command >= 0 && command < kMappedMenuIdFirst)
        return command;
    auto& ids = MenuIds();
    auto it = ids.find(command);
    if (it != ids.end())
        return it->second;
    // The size is read before the new entry goes in, so the numbers start at the first id of the
    // range and leave no gaps.
    const int id = kMappedMenuIdFirst + static_cast<int>(ids.size());
    ids[command] = id;
    return id;
}

// The reverse of MenuId, for event handlers. An id outside the reserved range is already a
// command. An id inside it that MenuId has not handed out comes back unchanged, so the caller sees
// an unknown command rather than an error.
int CommandOf(int menuId) {
    if (menuId < kMappedMenuIdFirst || menuId > kMappedMenuIdLast)
        return menuId;
    for (const auto& [command, id] : MenuIds())
        if (id == menuId)
            return command;
    return menuId;
}

bool IsMenuTool(int id) {
    return id >= IDM_MENU_TOOL_FIRST && id <= IDM_MENU_TOOL_LAST;
}

// The menu for one of the tools that stand in for the menu bar's titles. The id's distance from
// IDM_MENU_TOOL_FIRST is the menu's place in the bar: first + 2 gives index 2, the edit menu.
// Other ids, and places beyond the last menu, give null.
wxMenu* CreateMenuToolMenu(int id) {
    if (!IsMenuTool(id))
        return nullptr;
    // A whole bar is built to take one menu out of it. Remove passes that menu to the caller, and
    // the others are deleted with the bar on return.
    std::unique_ptr<wxMenuBar> bar(CreateMainMenuBar());
    const size_t index = static_cast<size_t>(id - IDM_MENU_TOOL_FIRST);
    return index < bar->GetMenuCount() ? bar->Remove(index) : nullptr;
}

wxString CommandText(int commandId) {
    if (IsMenuTool(commandId)) {
        // In the same order as the Append calls at the end of CreateMainMenuBar, because
        // CreateMenuToolMenu uses the same index there. A menu added or moved in one place must be
        // changed in the other.
        static const wxString labels[] = {wxS("文件"),         wxS("新建网页"), wxS("编辑"),
                                          wxS("显示"),         wxS("WEB浏览"),  wxS("知识库WEB浏览"),
                                          wxS("经典窗口布局"), wxS("窗口"),     wxS("帮助")};
        const size_t index = static_cast<size_t>(commandId - IDM_MENU_TOOL_FIRST);
        return index < std::size(labels) ? labels[index] : wxString();
    }
    auto it = CommandTexts().find(commandId);
    // An unknown command gives an empty string, not an error.
    return it == CommandTexts().end() ? wxString() : it->second;
}

// CreateMainMenuBar takes this menu and adds the library search to its end, so an item added here
// appears in the main menu as well.
wxMenu* CreateEditMenu() {
    auto* edit = new wxMenu;
    Add(edit, ID_EDIT_CUT, wxS("T"), wxS("Ctrl+X"));
    Add(edit, ID_EDIT_COPY, wxS("C"), wxS("Ctrl+C"));
    Add(edit, ID_EDIT_PASTE, wxS("P"), wxS("Ctrl+V"));
    Add(edit, ID_EDIT_SELECT_ALL, wxS("A"), wxS("Ctrl+A"));
    edit->AppendSeparator();
    Add(edit, ID_EDIT_FIND, wxS("F"), wxS("Ctrl+F"));
    Add(edit, ID_EDIT_REPLACE, wxS("E"));
    Add(edit, ID_EDIT_GOTO_LINE, wxS("G"), wxS("Ctrl+G"));
    edit->AppendSeparator();
    Add(edit, ID_EDIT_BREAKPOINT, wxString(), wxS("F9"));
    Add(edit, ID_EDIT_BOOKMARK, wxString(), wxS("Ctrl+F2"));
    Add(edit, ID_EDIT_NEXT_BOOKMARK, wxString(), wxS("F2"));
    Add(edit, ID_EDIT_PREV_BOOKMARK, wxString(), wxS("Shift+F2"));
    Add(edit, ID_EDIT_CLEAR_BOOKMARKS, wxString(), wxS("Ctrl+Shift+F2"));
    edit->AppendSeparator();
    // Appended directly because the ampersand stands before the text itself, while Add would put a
    // letter in brackets after it. MenuId is still needed, as Add is not there to apply it.
    edit->Append(MenuId(ID_EDIT_PROPERTIES), wxS("&编辑选择"));
    return edit;
}

// Unlike the edit menu it offers undo and the font. Its items show no shortcuts, since Add gets
// just the id.
wxMenu* CreateTextPopupMenu() {
    auto* m = new wxMenu;
    for (int id : {ID_EDIT_UNDO, ID_EDIT_CUT, ID_EDIT_COPY, ID_EDIT_PASTE, ID_EDIT_SELECT_ALL, ID_EDIT_FIND,
                   ID_EDIT_REPLACE, ID_FORMAT_FONT})
        Add(m, id);
    return m;
}

// A new bar at each call, with its own menus. CreateMenuToolMenu relies on that when it takes one
// apart.
wxMenuBar* CreateMainMenuBar() {
    auto* file = new wxMenu;
    Add(file, ID_FILE_NEW, wxS("N"), wxS("Ctrl+N"));
    Add(file, ID_FILE_OPEN, wxS("O"));
    file->AppendSeparator();
    Add(file, ID_SAVE_ACTIVE, wxS("S"), wxS("Ctrl+S"));
    Add(file, ID_SAVE_ALL, wxS("L"), wxS("Ctrl+E"));
    file->AppendSeparator();
    Add(file, ID_FILE_PRINT, wxS("P"));
    Add(file, ID_FILE_PRINT_PREVIEW, wxS("V"));
    Add(file, ID_FILE_PRINT_SETUP, wxS("R"));
    file->AppendSeparator();
    Add(file, ID_LOGIN);
    Add(file, ID_CHANGE_PASSWORD);
    Add(file, ID_SEND_WINDOW);
    Add(file, ID_LIBRARY_NEW_ROOT_ITEM);
    file->AppendSeparator();
    Add(file, ID_APP_EXIT, wxS("X"));

    wxMenu* edit = CreateEditMenu();
    edit->AppendSeparator();
    Add(edit, ID_LIBRARY_SEARCH, wxS("K"));

    auto* view = new wxMenu;
    AddPaneCommands(view);
    view->AppendSeparator();
    Add(view, ID_AUTO_HIDE_ALL_PANES);
    // A check item, so Add gives it no icon even if the command has art.
    Add(view, ID_FULL_SCREEN, wxString(), wxS("Alt+Shift+Return"), wxITEM_CHECK);
    view->AppendSeparator();
    auto* textSize = new wxMenu;
    AddChecked(textSize, ID_TEXT_SIZE_LARGEST, 5);
    view->AppendSubMenu(textSize, wxS("文字大小"));
    auto* look = new wxMenu;
    // Walks the ids from ID_SKIN_BLUE to ID_SKIN_SYSTEM. CreateSkinMenu uses the same range, so a
    // skin id added inside it appears in both, provided it has a text.
    for (int id = ID_SKIN_BLUE; id <= ID_SKIN_SYSTEM; ++id) Add(look, id);
    look->AppendSeparator();
    AddThemeCommands(look);
    view->AppendSubMenu(look, wxS("界面风格"));
    Add(view, ID_INTERNET_OPTIONS);
    Add(view, ID_CUSTOMIZE);

    auto* web = new wxMenu;
    Add(web, ID_WEB_BACK, wxS("B"));
    Add(web, ID_WEB_FORWARD, wxS("F"));
    Add(web, ID_WEB_STOP, wxS("P"));
    Add(web, ID_WEB_REFRESH, wxS("R"));
    Add(web, ID_WEB_HOME, wxS("H"));
    web->AppendSeparator();
    Add(web, ID_WEB_SAVE_AS, wxS("S"));
    Add(web, ID_WEB_AUTO_SAVE);
    Add(web, ID_WEB_TO_LIBRARY);
    Add(web, ID_WEB_TO_SITE_GROUP);

    auto* kbWeb = new wxMenu;
    Add(kbWeb, ID_FIRST_DESCRIPTION_PAGE);
    Add(kbWeb, ID_PREV_DESCRIPTION_PAGE);
    Add(kbWeb, ID_NEXT_DESCRIPTION_PAGE);

    auto* classic = new wxMenu;
    for (int id = ID_CLASSIC_LAYOUT_1; id <= ID_CLASSIC_LAYOUT_5; ++id) Add(classic, id);

    auto* window = new wxMenu;
    Add(window, ID_CLOSE_ALL_WINDOWS);
    AddCloseCommands(window);
    window->AppendSeparator();
    Add(window, ID_WINDOW_SPLIT, wxS("P"), wxString(), wxITEM_CHECK);
    Add(window, ID_MORE_WINDOWS);

    auto* help = new wxMenu;
    Add(help, ID_HELP_CONTENTS);
    help->AppendSeparator();
    Add(help, ID_APP_ABOUT);

    // The order of the Append calls is the index used by CreateMenuToolMenu and by the labels in
    // CommandText.
    auto* bar = new wxMenuBar;
    bar->Append(file, wxS("文件(&F)"));
    bar->Append(NewPageMenu(), wxS("新建网页(&N)"));
    bar->Append(edit, wxS("编辑(&E)"));
    bar->Append(view, wxS("显示(&V)"));
    bar->Append(web, wxS("WEB浏览(&W1)"));
    bar->Append(kbWeb, wxS("知识库WEB浏览(&W2)"));
    bar->Append(classic, wxS("经典窗口布局(&B)"));
    bar->Append(window, wxS("窗口(&W)"));
    bar->Append(help, wxS("帮助(&H)"));
    return bar;
}

// These ids go in without MenuId. They must stay clear of the reserved range, where CommandOf
// could take one for a mapped command.
wxMenu* CreateSearchResultsMenu() {
    auto* m = new wxMenu;
    m->Append(IDM_SEARCH_OPEN, wxS("打开"));
    m->Append(IDM_SEARCH_TO_MESSAGE, wxS("加入消息框"));
    m->Append(IDM_SEARCH_TO_DOCK_STATION, wxS("加入停靠站"));
    m->Append(IDM_SEARCH_TO_DOCUMENTS, wxS("转移到资料窗口"));
    return m;
}

// Several items have a text of their own here, different from the shared table, but still send the
// same commands. Append is used instead of Add, so the items carry no icons.
wxMenu* CreateTrayMenu() {
    auto* m = new wxMenu;
    m->Append(MenuId(ID_TOGGLE_TRAY), wxS("&最小化 / 最大化窗口..."));
    m->AppendSeparator();
    m->Append(MenuId(ID_LOGIN), CommandText(ID_LOGIN));
    m->Append(MenuId(ID_SEND_WINDOW), wxS("消息发送 / 隐藏"));
    m->AppendSeparator();
    m->Append(MenuId(ID_APP_ABOUT), wxS("系统版本"));
    m->Append(MenuId(ID_APP_EXIT), CommandText(ID_APP_EXIT));
    return m;
}

// Floating, docked and auto-hide are states and therefore check items, while hiding is a plain
// action. The checks start off; whoever shows the menu sets them.
wxMenu* CreatePaneMenu() {
    auto* m = new wxMenu;
    Add(m, ID_PANE_FLOAT, wxString(), wxString(), wxITEM_CHECK);
    Add(m, ID_PANE_DOCK, wxString(), wxString(), wxITEM_CHECK);
    Add(m, ID_PANE_AUTO_HIDE, wxString(), wxString(), wxITEM_CHECK);
    Add(m, ID_PANE_HIDE);
    return m;
}

wxMenu* CreateWindowsMenu() {
    auto* m = new wxMenu;
    Add(m, ID_REFRESH_PAGE);
    m->AppendSeparator();
    AddCloseCommands(m);
    m->AppendSeparator();
    Add(m, ID_CLOSE_ALL_WINDOWS);
    return m;
}

namespace {

// The library tree's commands with the shortcut their menu item shows.
struct TreeCommandText {
    int id;
    const wchar_t* text;
    // A command without a shortcut needs an empty string, not null, because CreateLibraryTreeMenu
    // reads the first character without a test.
    const wchar_t* shortcut;
};
const TreeCommandText kTreeCommandTexts[] = {
    {ID_ITEM_APPROVED_DOCS, L"该项所有已审批资料", L"F5"},
    {ID_ITEM_SEARCH, L"从该项搜索", L"F3"},
    {ID_ITEM_APPROVED_BY_ME, L"该项本人已审批资料", L""},
    {ID_ITEM_NOT_APPROVED_BY_ME, L"该项本人未审批资料", L""},
    {ID_ITEM_UNAPPROVED_DOCS, L"该项所有未审批资料", L""},
    {ID_ITEM_DELETED_DOCS, L"该项所有已删除资料", L""},
    {ID_ITEM_DOCS_OF_USERS, L"获取指定部门或用户资料", L""},
    {ID_ITEM_ADD_CHILD, L"增加子知识库项", L""},
    {ID_ITEM_CUT, L"剪切", L"Ctrl+X"},
    {ID_ITEM_CUT_ALL_DOCS, L"剪切该项下所有资料", L""},
    {ID_ITEM_PASTE, L"粘贴", L"Ctrl+V"},
    {ID_ITEM_DELETE, L"删除", L"Del"},
    {ID_ITEM_RENAME, L"重命名", L"F2"},
    {ID_ITEM_MOVE_UP, L"向上移动", L"Shift+Up"},
    {ID_ITEM_MOVE_DOWN, L"向下移动", L"Shift+Down"},
};

// A linear search that gives null for an unknown command; the callers turn that into an empty text
// or a separator.
const TreeCommandText* FindTreeCommand(int command) {
    for (const TreeCommandText& t : kTreeCommandTexts)
        if (t.id == command)
            return &t;
    return nullptr;
}

}  // namespace

wxString LibraryTreeCommandText(int command) {
    const TreeCommandText* t = FindTreeCommand(command);
    return t ? wxString(t->text) : wxString();
}

// ID_ITEM_DOCS_OF_USERS has a menu id of its own that is not in the mapping table. CommandOf will
// not turn it back, so its handler must listen for IDM_ITEM_DOCS_OF_USERS itself.
int LibraryTreeMenuId(int command) {
    return command == ID_ITEM_DOCS_OF_USERS ? IDM_ITEM_DOCS_OF_USERS : MenuId(command);
}

// Builds the menu in the order the caller lists the commands, with 0 for a separator. The list
// ID_ITEM_CUT, 0, ID_ITEM_RENAME gives "剪切" with Ctrl+X, a line, and "重命名" with F2.
wxMenu* CreateLibraryTreeMenu(const std::vector<int>& commands) {
    auto* m = new wxMenu;
    for (int command : commands) {
        const TreeCommandText* t = command ? FindTreeCommand(command) : nullptr;
        // A command missing from the table also becomes a separator, so a new tree command needs
        // its row before it can appear.
        if (!t) {
            m->AppendSeparator();
            continue;
        }
        // The shortcut is only shown: the tree's own keys do the work, a menu accelerator would not.
        wxString label(t->text);
        if (*t->shortcut)
            label += wxS("\t") + wxString(t->shortcut);
        m->Append(LibraryTreeMenuId(command), label);
    }
    return m;
}

wxMenu* CreateSkinMenu() {
    auto* m = new wxMenu;
    for (int id = ID_SKIN_BLUE; id <= ID_SKIN_SYSTEM; ++id) Add(m, id);
    return m;
}

// The menu behind a tool's arrow, chosen by the tool's command id. The split and drop-down tools
// in ToolBarDefinitions each have a case here; a new one needs its own, or its arrow gets null.
wxMenu* CreateToolDropDownMenu(int toolId) {
    wxMenu* m = nullptr;
    switch (toolId) {
        case ID_NEW_HOME_PAGE:
            return NewPageMenu();
        case ID_NEW_DOCUMENT_BUTTON:
            m = new wxMenu;
            Add(m, ID_FILE_NEW);
            Add(m, ID_FILE_OPEN);
            return m;
        case ID_WEB_AUTO_SAVE:
            m = new wxMenu;
            Add(m, ID_WEB_AUTO_SAVE);
            m->AppendSeparator();
            // Three consecutive format ids, matching the three texts in the table. The library
            // menu below does the same with its own range, so the two choices stay separate.
            AddChecked(m, ID_WEB_AUTO_SAVE_FORMAT1, 3);
            return m;
        case ID_WEB_TO_LIBRARY:
            m = new wxMenu;
            Add(m, ID_WEB_TO_LIBRARY);
            m->AppendSeparator();
            AddChecked(m, ID_WEB_LIBRARY_FORMAT1, 3);
            return m;
        case IDR_SKIN_MENU:
            return CreateSkinMenu();
        default:
            return nullptr;
    }
}

const std::vector<ToolBarDef>& ToolBarDefinitions() {
    using T = ToolDef;
    // Built once, on first use, and constant afterwards. FindToolBarDefinition hands out pointers
    // into this list, and these stay valid because it does not change. A tool's fields are its id,
    // kind, caption flag and, for a combo, its width; those left out take the defaults of ToolDef.
    static const std::vector<ToolBarDef> defs = [] {
        std::vector<ToolBarDef> d;
        d.push_back({IDR_MAINFRAME,
                     wxS("标准工具条"),
                     true,
                     0,
                     {{ID_NEW_DOCUMENT_BUTTON, T::SplitButton, true},
                      {ID_FILE_OPEN},
                      {ID_SAVE_ACTIVE},
                      {ID_SAVE_ALL},
                      {0, T::Separator},
                      {ID_FILE_PRINT},
                      {0, T::Separator},
                      {ID_LOGIN},
                      {ID_CHANGE_PASSWORD},
                      {ID_SEND_WINDOW},
                      {0, T::Separator},
                      {ID_SEARCH_COMBO, T::Combo, true, 200},
                      {0, T::Separator},
                      {ID_HELP_CONTENTS}}});
        d.push_back({IDR_WEB_TOOLBAR,
                     wxS("网页浏览"),
                     true,
                     0,
                     {{ID_WEB_BACK, T::Button, true},
                      {ID_WEB_FORWARD},
                      {ID_WEB_STOP},
                      {ID_WEB_REFRESH},
                      {ID_NEW_HOME_PAGE, T::SplitButton, true},
                      {ID_ADDRESS_GO, T::Button, true},
                      {0, T::Separator},
                      {ID_WEB_AUTO_SAVE, T::SplitButton, true},
                      {ID_WEB_TO_LIBRARY, T::SplitButton, true},
                      {ID_WEB_TO_SITE_GROUP, T::Button, true}}});
        d.push_back({IDR_ADDRESS_BAR,
                     wxS("地址(&D)"),
                     true,
                     1,
                     {{ID_ADDRESS_COMBO, T::Combo, false, 420}, {ID_ADDRESS_GO}}});
        d.push_back({IDR_DESCRIPTION_BAR,
                     wxS("网页描述工具条"),
                     true,
                     1,
                     {{ID_FIRST_DESCRIPTION_PAGE},
                      {ID_PREV_DESCRIPTION_PAGE},
                      {ID_NEXT_DESCRIPTION_PAGE},
                      {ID_DESCRIPTION_PAGE_BOX, T::Combo, true, 260}}});
        // The tools of this bar come from the pane range instead of a written list, so a pane id
        // added inside the range gets a button without a change here.
        ToolBarDef panes{IDR_PANES_TOOLBAR, wxS("窗口工具条"), true, 2, {}};
        for (int id = ID_PANE_FIRST; id <= ID_PANE_LAST; ++id)
            if (id != ID_PANE_LOCAL_LIBRARY && id != ID_PANE_LOCAL_RECYCLE)
                panes.tools.push_back({id});
        d.push_back(panes);
        d.push_back({IDR_FULLSCREEN_BAR, wxS("全屏工具条"), true, 2, {{ID_FULL_SCREEN, T::Button, true}}});
        d.push_back({IDR_THEME_TOOLBAR,
                     wxS("界面风格"),
                     false,
                     2,
                     {{ID_THEME_2002}, {ID_THEME_2005}, {IDR_SKIN_MENU, T::DropDown, true}}});
        return d;
    }();
    return defs;
}

// The result points into the static list and must not be deleted. An unknown id gives null.
const ToolBarDef* FindToolBarDefinition(int toolbarId) {
    for (const auto& d : ToolBarDefinitions())
        if (d.id == toolbarId)
            return &d;
    return nullptr;
}

// A name worked out from the id alone, so a bar can be found again without a pointer to it. An id
// of 128 would give "toolbar128".
wxString ToolBarPaneName(int toolbarId) {
    return wxString::Format(wxS("toolbar%d"), toolbarId);
}

wxAuiToolBar* CreateToolBar(wxWindow* parent, const ToolBarDef& def) {
    bool anyCaption = false;
    // Captions beside the icons need wxAUI_TB_HORZ_TEXT on the whole bar, so one captioned tool
    // switches it on, as ID_NEW_DOCUMENT_BUTTON does for the standard bar. Combos do not count,
    // because their caption is a separate label.
    for (const auto& t : def.tools) anyCaption = anyCaption || (t.caption && t.kind != ToolDef::Combo);
    // The overflow button keeps the tools that a narrow window cuts off within reach.
    long style =
        wxAUI_TB_DEFAULT_STYLE | wxAUI_TB_GRIPPER | wxAUI_TB_OVERFLOW | (anyCaption ? wxAUI_TB_HORZ_TEXT : 0);
    auto* bar = new wxAuiToolBar(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, style);
    bar->SetName(ToolBarPaneName(def.id));
    for (const auto& t : def.tools) {
        // IDR_SKIN_MENU has no row in the text table, so its text is given here.
        const wxString text = t.id == IDR_SKIN_MENU ? wxString(wxS("皮肤")) : CommandText(t.id);
        switch (t.kind) {
            case ToolDef::Separator:
                bar->AddSeparator();
                break;
            case ToolDef::Combo: {
                if (t.caption)
                    bar->AddLabel(wxID_ANY, text);
                // A combo is a real child window and gets its id from MenuId, while the tools
                // below keep the plain command id. Handlers must allow for the difference. The
                // address and page boxes can be typed in and report the Enter key; the others,
                // such as the search combo, offer just a choice from their list.
                auto* combo = new wxComboBox(
                    bar, MenuId(t.id), wxString(), wxDefaultPosition, wxSize(t.width, -1), 0, nullptr,
                    t.id == ID_ADDRESS_COMBO || t.id == ID_DESCRIPTION_PAGE_BOX ? wxTE_PROCESS_ENTER
                                                                                : wxCB_READONLY);
                bar->AddControl(combo, text);
                break;
            }
            // Covers buttons, split buttons and drop-downs. The last argument is the tooltip, so a
            // tool without a caption still shows its text when the mouse rests on it.
            default: {
                // Only tools set up with a caption show their text beside the icon.
                bar->AddTool(t.id, t.caption ? text : wxString(), CommandBitmap(t.id), text);
                // This adds just the arrow. The menu is not attached here; it comes from
                // CreateToolDropDownMenu when the arrow is clicked.
                if (t.kind == ToolDef::SplitButton || t.kind == ToolDef::DropDown)
                    bar->SetToolDropDown(t.id, true);
                break;
            }
        }
    }
    // Must come after the last tool is added, since Realize computes the bar's layout and size
    // from the tools it holds.
    bar->Realize();
    return bar;
}

}  // namespace vk
