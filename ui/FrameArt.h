// Skins and paint themes of the main window, and the icons of its commands.
// A skin is a colour set ("NORMALBLUE.INI", "NORMALBLACK.INI" or the system look); a theme is the
// drawing style of captions, tabs and toolbars (2002 flat, 2005 with gradients). Both are applied
// through wx art providers: the dock art of the wxAuiManager, the tab art of the workspace and the
// art of every toolbar; the command icons come from a wxArtProvider that knows each command's meaning.
#pragma once
#include <wx/artprov.h>
#include <wx/aui/auibar.h>
#include <wx/aui/auibook.h>
#include <wx/aui/framemanager.h>
#include <wx/colour.h>

#include <map>
#include <string>
#include <vector>

namespace vk {

enum class Skin { System, Blue, Blank };
enum class Theme { Flat2002, Gradient2005 };

struct SkinColours {
    wxString name;  // the skin definition the colours come from ("NORMALBLUE.INI"; empty: system)
    wxColour background;
    wxColour activeCaption, activeCaptionGradient, activeCaptionText;
    wxColour inactiveCaption, inactiveCaptionGradient, inactiveCaptionText;
    wxColour border, sash, toolBar, tab, activeTab;
    wxColour accent;  // the command icons' colour
};

// The colours of a skin; the system skin takes the desktop's colours.
SkinColours SkinColoursFor(Skin skin);
Skin SkinForCommand(int commandId);    // 32789 blue, 32790 blank, else system
Theme ThemeForCommand(int commandId);  // 32787 flat, else gradient

// The look of the whole frame: dock art, workspace tabs and toolbars. Toolbar icons are drawn
// again in the skin's colour.
void ApplyLook(wxAuiManager& manager, wxAuiNotebook* workspace, const std::vector<wxAuiToolBar*>& toolBars,
               Skin skin, Theme theme);

// The icon of a command by its meaning: the desktop theme's (a wx art id or an icon-theme name),
// else our own SVG from resources/icons. Every command that shows an icon has a row.
struct CommandArt {
    int command;
    const char* themeIcon;  // null: the theme has none for this meaning
    const char* ownIcon;    // used when the theme has none or its lookup fails
};
const std::vector<CommandArt>& CommandArtTable();
const CommandArt* FindCommandArt(int commandId);
// Our own icons by name, built in from resources/icons.
const std::map<std::string, const char*>& OwnIconSources();
bool HasOwnIcon(const char* name);
// The icon of a row: the theme's, ours when the theme has none or cannot find it.
wxBitmap CommandArtBitmap(const CommandArt& art, const wxSize& size, Skin skin);
wxBitmap OwnCommandIcon(int commandId, const wxSize& size = wxSize(16, 16));

// The 16x16 icon of a command, made light on the dark skin.
wxBitmap CommandBitmap(int commandId, const wxSize& size = wxSize(16, 16));
void SetIconSkin(Skin skin);
// The program's icon (the main window, the tray).
wxIcon ProgramIcon();
Skin CurrentIconSkin();

}  // namespace vk
