// The pane commands that reach the main window, one row each: the context menus of the panes are
// popped by the frame, so their commands arrive there together with those of the menu bar and the
// keys. A row names the pane operation that does the work and where the command's enabling comes
// from; the frame binds every row once and its handlers only forward.
#pragma once
#include <functional>
#include <vector>

namespace vk {

struct FrameRoute {
    int command = 0;  // the number menus, toolbars and layouts carry
    // The id the frame binds: the command's own, or one of its own where two commands share a number,
    // so that neither can ever run the other's operation.
    int boundId = 0;
    const char* target = "";         // the pane whose operation runs
    bool administratorOnly = false;  // the handler itself refuses users who do not administer the library
    std::function<void()> run;
    std::function<bool()> enabled;  // empty: no update handler, always enabled
};

// Internal ids of the search results' menu 189: the properties pane sends 32946 and 32947 too, for
// its own operations.
constexpr int IDM_SEARCH_OPEN = 0x7110;
constexpr int IDM_SEARCH_TO_MESSAGE = 0x7111;
constexpr int IDM_SEARCH_TO_DOCK_STATION = 0x7112;
constexpr int IDM_SEARCH_TO_DOCUMENTS = 0x7113;

// The library search of the menu bar.
constexpr int ID_LIBRARY_SEARCH = 32823;

}  // namespace vk
