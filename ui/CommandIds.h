// Command, pane, menu and toolbar ids of the main window. The numbers are the ones the menus,
// toolbars, layout files and other windows use, so they never change.
#pragma once

namespace vk {

// Docking panes: the pane id is also the command that shows the pane.
constexpr int ID_PANE_DOCK_STATION = 199;
constexpr int ID_PANE_SITE_NAVIGATION = 200;
constexpr int ID_PANE_HELP_NAVIGATION = 201;
constexpr int ID_PANE_SEARCH_RESULTS = 202;
constexpr int ID_PANE_DOCUMENTS = 203;
constexpr int ID_PANE_LOCAL_LIBRARY = 204;  // never created
constexpr int ID_PANE_PROPERTIES = 205;
constexpr int ID_PANE_CURRENT_DOCUMENTS = 206;
constexpr int ID_PANE_LOCAL_FILES = 207;
constexpr int ID_PANE_LOCAL_RECYCLE = 208;  // never created
constexpr int ID_PANE_REMOTE_FILES = 209;
constexpr int ID_PANE_TRANSFER_LIST = 210;
constexpr int ID_PANE_USER_MESSAGES = 211;
constexpr int ID_PANE_LIBRARY_TREE = 212;
constexpr int ID_PANE_FIRST = 199;
constexpr int ID_PANE_LAST = 212;

// Menus, toolbars and other resources.
constexpr int IDR_MAINFRAME = 115;        // menu bar, standard toolbar, program icon
constexpr int IDR_NEW_PAGE_MENU = 105;    // "新建网页" drop-down
constexpr int IDR_ADDRESS_BAR = 110;      // address band
constexpr int IDR_WEB_TOOLBAR = 112;      // "网页浏览"
constexpr int IDR_PANES_TOOLBAR = 114;    // "窗口工具条"
constexpr int IDR_FULLSCREEN_BAR = 124;   // "全屏工具条"
constexpr int IDR_PANE_MENU = 125;        // "PopupPanes"
constexpr int IDR_THEME_TOOLBAR = 128;    // skins and themes, not shown at start
constexpr int IDR_SEARCH_MENU = 189;      // "SearchView"
constexpr int IDR_SITE_MENU = 241;        // site-navigation context menu
constexpr int IDR_WINDOWS_MENU = 252;     // workspace tab menu ("Windows")
constexpr int IDR_TRAY_MENU = 258;        // "RClickTrayIcon"
constexpr int IDR_SKIN_MENU = 620;        // "SkinFramework"
constexpr int IDR_DESCRIPTION_BAR = 705;  // "网页描述工具条"
constexpr int IDR_SITE_TOOLBAR = 706;

// Application and file commands.
constexpr int ID_FILE_NEW = 57600;
constexpr int ID_FILE_OPEN = 57601;
constexpr int ID_FILE_SAVE = 57603;
constexpr int ID_FILE_PRINT_SETUP = 57606;
constexpr int ID_FILE_PRINT = 57607;
constexpr int ID_FILE_PRINT_DIRECT = 57608;
constexpr int ID_FILE_PRINT_PREVIEW = 57609;
constexpr int ID_APP_ABOUT = 57664;
constexpr int ID_APP_EXIT = 57665;
constexpr int ID_NEW_DOCUMENT_BUTTON = 117;  // "新建资料"
constexpr int ID_LOGIN = 32867;
constexpr int ID_CHANGE_PASSWORD = 33001;
constexpr int ID_SEND_WINDOW = 33000;
constexpr int ID_LIBRARY_NEW_ROOT_ITEM = 32857;

// Edit commands.
constexpr int ID_EDIT_COPY = 57634;
constexpr int ID_EDIT_CUT = 57635;
constexpr int ID_EDIT_FIND = 57636;
constexpr int ID_EDIT_PASTE = 57637;
constexpr int ID_EDIT_REPLACE = 57641;
constexpr int ID_EDIT_SELECT_ALL = 57642;
constexpr int ID_EDIT_GOTO_LINE = 32812;
constexpr int ID_EDIT_BREAKPOINT = 32825;
constexpr int ID_EDIT_BOOKMARK = 32826;
constexpr int ID_EDIT_NEXT_BOOKMARK = 32827;
constexpr int ID_EDIT_PREV_BOOKMARK = 32828;
constexpr int ID_EDIT_PROPERTIES = 165;
constexpr int ID_EDIT_UNDO = 57643;
constexpr int ID_EDIT_CLEAR_BOOKMARKS = 0x7200;  // "清除所有书签", beside the bookmark commands
constexpr int ID_EDIT_FIND_SELECTION = 32801;    // Ctrl+F3 in a text window, no menu item
constexpr int ID_FORMAT_FONT = 57696;            // the rich-text font dialog
constexpr int IDR_TEXT_POPUP = 162;              // a rich-text window's context menu

// Web commands.
constexpr int ID_NEW_BLANK_PAGE = 228;
constexpr int ID_NEW_HOME_PAGE = 105;
constexpr int ID_NEW_CURRENT_PAGE = 32881;
constexpr int ID_ADDRESS_COMBO = 700;
constexpr int ID_ADDRESS_GO = 1300;
constexpr int ID_WEB_BACK = 1302;
constexpr int ID_WEB_FORWARD = 1303;
constexpr int ID_WEB_STOP = 1304;
constexpr int ID_WEB_REFRESH = 1305;
constexpr int ID_WEB_HOME = 1306;
constexpr int ID_WEB_AUTO_SAVE = 1307;
constexpr int ID_WEB_TO_LIBRARY = 1341;
constexpr int ID_WEB_TO_SITE_GROUP = 1342;
constexpr int ID_WEB_SAVE_AS = 32883;
constexpr int ID_WEB_AUTO_SAVE_FORMAT1 = 32959;  // to 32961
constexpr int ID_WEB_LIBRARY_FORMAT1 = 32962;    // to 32964
constexpr int ID_TEXT_SIZE_LARGEST = 32884;      // to 32888 (smallest)
constexpr int ID_INTERNET_OPTIONS = 32907;
constexpr int ID_FIRST_DESCRIPTION_PAGE = 38794;
constexpr int ID_PREV_DESCRIPTION_PAGE = 38798;
constexpr int ID_NEXT_DESCRIPTION_PAGE = 38799;
constexpr int ID_DESCRIPTION_PAGE_BOX = 38800;
constexpr int ID_SEARCH_COMBO = 4110;

// Panes, layouts, skins, themes and tray.
constexpr int ID_PANE_FLOAT = 32784;
constexpr int ID_PANE_DOCK = 32785;
constexpr int ID_PANE_AUTO_HIDE = 32782;
constexpr int ID_PANE_HIDE = 32783;
constexpr int ID_AUTO_HIDE_ALL_PANES = 32818;
constexpr int ID_FULL_SCREEN = 139;
constexpr int ID_SKIN_BLUE = 32789;
constexpr int ID_SKIN_BLANK = 32790;
constexpr int ID_SKIN_SYSTEM = 32791;
constexpr int ID_THEME_2002 = 32787;
constexpr int ID_THEME_2005 = 32788;
constexpr int ID_CLASSIC_LAYOUT_1 = 32976;  // to 32980
constexpr int ID_CLASSIC_LAYOUT_5 = 32980;
constexpr int ID_TOGGLE_TRAY = 32944;

// Frame commands.
constexpr int ID_CLOSE_WEB_WINDOWS = 32901;
constexpr int ID_CLOSE_NON_WEB_WINDOWS = 32902;
constexpr int ID_CLOSE_OTHER_WINDOWS = 32903;
constexpr int ID_CLOSE_OTHER_KINDS = 32904;
constexpr int ID_CLOSE_SAME_KIND = 32905;
constexpr int ID_CLOSE_ACTIVE_WINDOW = 32906;
constexpr int ID_CLOSE_ALL_WINDOWS = 32821;
constexpr int ID_HELP_CONTENTS = 174;
constexpr int ID_NEW_USER_GUIDE = 32972;
constexpr int ID_REFRESH_PAGE = 32939;
constexpr int ID_SAVE_ACTIVE = 32775;
constexpr int ID_SAVE_ALL = 32776;
constexpr int ID_MORE_WINDOWS = 32822;
constexpr int ID_WINDOW_SPLIT = 57653;  // "拆分": a text window in two panes, or one again
constexpr int ID_CUSTOMIZE = 35001;

// Forwarded to the site-navigation pane (menu 241, toolbar 706): 780 to 788.
constexpr int ID_SITE_OPEN = 780;
constexpr int ID_SITE_NEW = 781;
constexpr int ID_SITE_CUT = 782;
constexpr int ID_SITE_PASTE = 783;
constexpr int ID_SITE_DELETE = 784;
constexpr int ID_SITE_MODIFY = 785;
constexpr int ID_SITE_NEW_GROUP = 786;
constexpr int ID_SITE_DELETE_GROUP = 787;
constexpr int ID_SITE_MODIFY_GROUP = 788;

// Forwarded to the search results (menu 189).
constexpr int ID_SEARCH_OPEN = 32945;
constexpr int ID_SEARCH_TO_MESSAGE = 32946;
constexpr int ID_SEARCH_TO_DOCK_STATION = 32947;
constexpr int ID_SEARCH_TO_DOCUMENTS = 32948;

// The library tree pane: its combo, toolbar and tree, menu 141 and the tree's commands.
constexpr int IDR_LIBRARY_TREE_MENU = 141;
constexpr int IDR_LIBRARY_TREE_TOOLBAR = 701;
constexpr int IDB_LIBRARY_TREE_IMAGES = 155;
constexpr int ID_LIBRARY_COMBO = 750;
constexpr int ID_LIBRARY_TREE = 255;
constexpr int ID_ITEM_APPROVED_DOCS = 762;
constexpr int ID_ITEM_SEARCH = 763;
constexpr int ID_ITEM_ADD_CHILD = 764;
constexpr int ID_ITEM_DELETE = 767;
constexpr int ID_ITEM_RENAME = 768;
constexpr int ID_ITEM_CUT = 769;
constexpr int ID_ITEM_PASTE = 770;
constexpr int ID_ITEM_MOVE_UP = 771;
constexpr int ID_ITEM_MOVE_DOWN = 772;
constexpr int ID_ITEM_CUT_ALL_DOCS = 776;
constexpr int ID_ITEM_APPROVED_BY_ME = 32949;
constexpr int ID_ITEM_NOT_APPROVED_BY_ME = 32950;
constexpr int ID_ITEM_UNAPPROVED_DOCS = 32965;
constexpr int ID_ITEM_DELETED_DOCS = 32966;
// 32987 names two commands: this tree's "获取指定部门或用户资料" (menu 141) and the user chooser's
// "选择该部门下所有用户" (menu 267). Both keep the number on their menus, but each is bound under an
// id of its own, so that neither handler can ever run for the other.
constexpr int ID_ITEM_DOCS_OF_USERS = 32987;
constexpr int ID_DEPT_CHOOSE_ALL_USERS = 32987;
constexpr int IDM_ITEM_DOCS_OF_USERS = 0x7100;     // the tree's 32987 inside the program
constexpr int IDM_DEPT_CHOOSE_ALL_USERS = 0x7101;  // the chooser's 32987 inside the program

// Status bar panes.
constexpr int ID_INDICATOR_USER = 38804;
constexpr int ID_INDICATOR_MESSAGE = 0;
constexpr int ID_INDICATOR_WEB_PROGRESS = 38809;
constexpr int ID_INDICATOR_IDLE_PROGRESS = 38805;
constexpr int ID_INDICATOR_ANIMATION = 38806;

}  // namespace vk
