/*
 * Turns a skin and a paint theme into wx art and supplies matching command icons. ApplyLook is the
 * entry for a change of look: it takes the skin's colour set, hands new art to the dock manager,
 * the workspace tabs and each toolbar, and redraws tool icons when the skin differs from the
 * remembered one. Icons go through CommandBitmap, which asks wx for an art id naming command and
 * skin; the provider pushed on first use answers by way of the command table, trying the desktop
 * theme before the built-in SVG. Both paths share the remembered skin.
 */
#include "ui/FrameArt.h"

#include <wx/aui/dockart.h>
#include <wx/dcmemory.h>
#include <wx/image.h>
#include <wx/settings.h>

#include <map>

#include "ui/CommandIds.h"
#include "ui/FrameMenus.h"
#include "ui/FrameRoutes.h"

namespace vk {

namespace {

// The skin that CommandBitmap writes into its art ids. A first ApplyLook with the system skin
// therefore counts as no change and leaves the toolbar icons alone.
Skin g_iconSkin = Skin::System;

// Toolbars keep the skin's base colour even when the desktop's colours change.
class CSkinToolBarArt : public wxAuiDefaultToolBarArt {
  public:
    // While the wx base class is being constructed its virtual calls cannot reach the override
    // below, so the skin colour has to be put in here.
    explicit CSkinToolBarArt(const wxColour& base) : m_skinBase(base) { ApplyBase(); }
    wxAuiToolBarArt* Clone() override { return new CSkinToolBarArt(*this); }
    // The base class reloads its colours from the desktop; the skin's colour must go on afterwards
    // or it would be overwritten.
    void UpdateColoursFromSystem() override {
        wxAuiDefaultToolBarArt::UpdateColoursFromSystem();
        ApplyBase();
    }

  private:
    // An invalid colour, which ApplyLook passes for the system skin, leaves the base colour that
    // wx worked out.
    void ApplyBase() {
        if (m_skinBase.IsOk())
            m_baseColour = m_skinBase;
    }
    wxColour m_skinBase;
};

// Whether the desktop theme has an icon under this name (wx ids go through wx's own table; other
// names are icon-theme names that the GTK provider looks up as given).
wxBitmapBundle ThemeIcon(const char* art, const wxSize& sz) {
    if (!art)
        return wxBitmapBundle();
    return wxArtProvider::GetBitmapBundle(wxString::FromUTF8(art), wxART_TOOLBAR, sz);
}

// Our own icon, drawn on the dark skin in light strokes so that it stays readable there.
wxBitmap OwnIcon(const char* name, const wxSize& sz) {
    const auto& icons = OwnIconSources();
    // The null test is needed because the map's key is a std::string, which must not be built from
    // a null pointer. Null and unknown names both end at "command", so the sources must hold that
    // entry.
    auto it = icons.find(name ? name : "command");
    if (it == icons.end())
        it = icons.find("command");
    return wxBitmapBundle::FromSVG(it->second, sz).GetBitmap(sz);
}

// A dark-on-light icon turned light for the dark skin, its alpha kept.
wxBitmap ForSkin(const wxBitmap& bmp, Skin skin) {
    if (skin != Skin::Blank || !bmp.IsOk())
        return bmp;
    wxImage img = bmp.ConvertToImage();
    unsigned char* rgb = img.GetData();
    for (int i = 0, n = img.GetWidth() * img.GetHeight(); i < n; ++i, rgb += 3) {
        // The weights add up to 10, so brightness stays within 0 to 255. A dark grey of 40 has
        // brightness 40 and becomes 255 - 20 = 235; a pixel at 110 or more is left alone, which
        // keeps the light parts. Halving before the subtraction keeps each changed channel at 128
        // or above.
        const int lum = (rgb[0] * 3 + rgb[1] * 6 + rgb[2]) / 10;
        if (lum < 110)
            for (int k = 0; k < 3; ++k) rgb[k] = static_cast<unsigned char>(255 - rgb[k] / 2);
    }
    return wxBitmap(img);
}

// Command icons by meaning: the theme's icon where it has one, else (or when the lookup fails) ours.
class CCommandArtProvider : public wxArtProvider {
  protected:
    wxBitmap CreateBitmap(const wxArtID& id, const wxArtClient&, const wxSize& size) override {
        long command = 0;
        // "vk-cmd-<command>-<skin>": the skin is part of the id so that wx's cache keeps one icon a skin.
        long skin = 0;
        // For "vk-cmd-100-2", Mid(7) gives "100-2", whose first part is the command and last part
        // the skin. An id of another form gets a null bitmap, which also ends a nested theme
        // lookup from CommandArtBitmap, as its ids lack the prefix.
        if (!id.StartsWith(wxS("vk-cmd-")) || !id.Mid(7).BeforeFirst('-').ToLong(&command) ||
            !id.AfterLast('-').ToLong(&skin))
            return wxNullBitmap;
        const wxSize sz = size.IsFullySpecified() ? size : wxSize(16, 16);
        const CommandArt* art = FindCommandArt(static_cast<int>(command));
        // A command without a row still gets a picture: both names are null, so the theme is
        // skipped and OwnIcon falls back to "command".
        static const CommandArt unknown{0, nullptr, nullptr};
        return CommandArtBitmap(art ? *art : unknown, sz, static_cast<Skin>(skin));
    }
};

void EnsureArtProvider() {
    static bool pushed = false;
    if (!pushed) {
        wxArtProvider::Push(new CCommandArtProvider);  // wx deletes it at shut-down
        pushed = true;
    }
}

}  // namespace

// Built once, on the first call, and not changed afterwards, so the pointers that FindCommandArt
// returns into it stay valid while the program runs. A null theme name sends the row straight to
// our own icon.
const std::vector<CommandArt>& CommandArtTable() {
    // Names without the wxART_ prefix are the desktop icon theme's names for the meaning.
    static const std::vector<CommandArt> table = {
        {ID_FILE_NEW, wxART_NEW, "new"},
        {ID_NEW_DOCUMENT_BUTTON, wxART_NEW, "new"},
        {ID_FILE_OPEN, wxART_FILE_OPEN, "open"},
        {ID_SAVE_ACTIVE, wxART_FILE_SAVE, "save"},
        {ID_FILE_SAVE, wxART_FILE_SAVE, "save"},
        {ID_SAVE_ALL, wxART_FILE_SAVE_AS, "save-all"},
        {ID_FILE_PRINT, wxART_PRINT, "print"},
        {ID_FILE_PRINT_DIRECT, wxART_PRINT, "print"},
        {ID_FILE_PRINT_PREVIEW, "document-print-preview", "print"},
        {ID_LOGIN, "system-users", "user"},
        {ID_CHANGE_PASSWORD, "dialog-password", "key"},
        {ID_SEND_WINDOW, "mail-send", "send"},
        {ID_HELP_CONTENTS, wxART_HELP, "help"},
        {ID_WEB_BACK, wxART_GO_BACK, "back"},
        {ID_WEB_FORWARD, wxART_GO_FORWARD, "forward"},
        {ID_WEB_STOP, wxART_STOP, "stop"},
        {ID_WEB_REFRESH, wxART_REFRESH, "refresh"},
        {ID_REFRESH_PAGE, wxART_REFRESH, "refresh"},
        {ID_NEW_HOME_PAGE, wxART_GO_HOME, "home"},
        {ID_WEB_HOME, wxART_GO_HOME, "home"},
        {ID_ADDRESS_GO, "go-jump", "forward"},
        {ID_WEB_AUTO_SAVE, nullptr, "web-save"},
        {ID_WEB_TO_LIBRARY, nullptr, "to-library"},
        {ID_WEB_TO_SITE_GROUP, nullptr, "site-group"},
        {ID_FIRST_DESCRIPTION_PAGE, wxART_GOTO_FIRST, "first"},
        {ID_PREV_DESCRIPTION_PAGE, wxART_GO_UP, "up"},
        {ID_NEXT_DESCRIPTION_PAGE, wxART_GO_DOWN, "down"},
        {ID_FULL_SCREEN, wxART_FULL_SCREEN, "fullscreen"},
        {ID_EDIT_FIND, wxART_FIND, "find"},
        {ID_LIBRARY_SEARCH, wxART_FIND, "find"},
        {ID_EDIT_COPY, wxART_COPY, "copy"},
        {ID_EDIT_CUT, wxART_CUT, "cut"},
        {ID_EDIT_PASTE, wxART_PASTE, "paste"},
        {ID_EDIT_PROPERTIES, "document-properties", "properties"},
        {ID_THEME_2002, nullptr, "theme-flat"},
        {ID_THEME_2005, nullptr, "theme-gradient"},
        {IDR_SKIN_MENU, nullptr, "skin"},
        {ID_PANE_DOCK_STATION, nullptr, "dock"},
        {ID_PANE_SITE_NAVIGATION, nullptr, "navigation"},
        {ID_PANE_HELP_NAVIGATION, wxART_HELP_BOOK, "help"},
        {ID_PANE_SEARCH_RESULTS, wxART_FIND, "find"},
        {ID_PANE_DOCUMENTS, nullptr, "document"},
        {ID_PANE_PROPERTIES, "document-properties", "properties"},
        {ID_PANE_CURRENT_DOCUMENTS, nullptr, "documents"},
        {ID_PANE_LOCAL_FILES, wxART_FOLDER, "folder"},
        {ID_PANE_REMOTE_FILES, "folder-remote", "folder-remote"},
        {ID_PANE_TRANSFER_LIST, nullptr, "transfer"},
        {ID_PANE_USER_MESSAGES, "mail-unread", "message"},
        {ID_PANE_LIBRARY_TREE, nullptr, "library"},
        {ID_SITE_OPEN, wxART_FILE_OPEN, "open"},
        {ID_SITE_NEW, wxART_NEW, "new"},
        {ID_SITE_CUT, wxART_CUT, "cut"},
        {ID_SITE_PASTE, wxART_PASTE, "paste"},
        {ID_SITE_DELETE, wxART_DELETE, "delete"},
        {ID_SITE_MODIFY, nullptr, "modify"},
        {ID_SITE_NEW_GROUP, wxART_NEW_DIR, "folder-new"},
        {ID_SITE_DELETE_GROUP, nullptr, "group-delete"},
        {ID_SITE_MODIFY_GROUP, nullptr, "group-modify"},
    };
    return table;
}

// The first matching row wins, so a second row for the same command would have no effect.
const CommandArt* FindCommandArt(int commandId) {
    for (const auto& a : CommandArtTable())
        if (a.command == commandId)
            return &a;
    return nullptr;
}

wxBitmap CommandArtBitmap(const CommandArt& art, const wxSize& size, Skin skin) {
    wxBitmap bmp;
    const wxBitmapBundle theme = ThemeIcon(art.themeIcon, size);
    if (theme.IsOk())
        bmp = theme.GetBitmap(size);
    // The bitmap is tested as well as the bundle, because a valid bundle may still fail to yield a
    // bitmap at this size.
    if (!bmp.IsOk())
        bmp = OwnIcon(art.ownIcon, size);
    return ForSkin(bmp, skin);
}

bool HasOwnIcon(const char* name) {
    return name && OwnIconSources().count(name) != 0;
}

// Neither asks the theme nor recolours for the skin; a command with no row gets the "command"
// icon.
wxBitmap OwnCommandIcon(int commandId, const wxSize& size) {
    const CommandArt* art = FindCommandArt(commandId);
    return OwnIcon(art ? art->ownIcon : nullptr, size);
}

// There is no default case: a Skin value added without a case here would come back with unset,
// invalid colours.
SkinColours SkinColoursFor(Skin skin) {
    SkinColours c;
    switch (skin) {
        case Skin::Blue:
            c.name = wxS("NORMALBLUE.INI");
            c.background = wxColour(0xD6, 0xE4, 0xF5);
            c.activeCaption = wxColour(0x3A, 0x6E, 0xB4);
            c.activeCaptionGradient = wxColour(0x8C, 0xB4, 0xE6);
            c.activeCaptionText = *wxWHITE;
            c.inactiveCaption = wxColour(0xC4, 0xD7, 0xEF);
            c.inactiveCaptionGradient = wxColour(0xE6, 0xEF, 0xFA);
            c.inactiveCaptionText = wxColour(0x1E, 0x39, 0x5B);
            c.border = wxColour(0x6E, 0x94, 0xC8);
            c.sash = wxColour(0xBF, 0xD3, 0xEE);
            c.toolBar = wxColour(0xC9, 0xDB, 0xF2);
            c.tab = wxColour(0xBF, 0xD3, 0xEE);
            c.activeTab = wxColour(0xF4, 0xF8, 0xFD);
            c.accent = wxColour(0x2F, 0x63, 0xA8);
            break;
        case Skin::Blank:
            c.name = wxS("NORMALBLACK.INI");
            c.background = wxColour(0x2B, 0x2B, 0x2E);
            c.activeCaption = wxColour(0x10, 0x10, 0x12);
            c.activeCaptionGradient = wxColour(0x4A, 0x4A, 0x50);
            c.activeCaptionText = *wxWHITE;
            c.inactiveCaption = wxColour(0x3C, 0x3C, 0x41);
            c.inactiveCaptionGradient = wxColour(0x55, 0x55, 0x5B);
            c.inactiveCaptionText = wxColour(0xD0, 0xD0, 0xD0);
            c.border = wxColour(0x18, 0x18, 0x1A);
            c.sash = wxColour(0x36, 0x36, 0x3A);
            c.toolBar = wxColour(0x44, 0x44, 0x49);
            c.tab = wxColour(0x3C, 0x3C, 0x41);
            c.activeTab = wxColour(0x6A, 0x6A, 0x72);
            c.accent = wxColour(0x5A, 0x5A, 0x62);
            break;
        case Skin::System:
            c.background = wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE);
            c.activeCaption = wxSystemSettings::GetColour(wxSYS_COLOUR_ACTIVECAPTION);
            c.activeCaptionGradient = wxSystemSettings::GetColour(wxSYS_COLOUR_GRADIENTACTIVECAPTION);
            c.activeCaptionText = wxSystemSettings::GetColour(wxSYS_COLOUR_CAPTIONTEXT);
            c.inactiveCaption = wxSystemSettings::GetColour(wxSYS_COLOUR_INACTIVECAPTION);
            c.inactiveCaptionGradient = wxSystemSettings::GetColour(wxSYS_COLOUR_GRADIENTINACTIVECAPTION);
            c.inactiveCaptionText = wxSystemSettings::GetColour(wxSYS_COLOUR_INACTIVECAPTIONTEXT);
            c.border = wxSystemSettings::GetColour(wxSYS_COLOUR_BTNSHADOW);
            c.sash = c.background;
            c.toolBar = c.background;
            c.tab = c.background;
            c.activeTab = wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOW);
            c.accent = wxColour(0x4A, 0x7E, 0xBB);
            break;
    }
    return c;
}

Skin SkinForCommand(int commandId) {
    if (commandId == ID_SKIN_BLUE)
        return Skin::Blue;
    if (commandId == ID_SKIN_BLANK)
        return Skin::Blank;
    return Skin::System;
}

Theme ThemeForCommand(int commandId) {
    return commandId == ID_THEME_2002 ? Theme::Flat2002 : Theme::Gradient2005;
}

// Changes only the icons asked for later. Calling this with the new skin ahead of ApplyLook would
// make ApplyLook see no change and keep the old toolbar icons.
void SetIconSkin(Skin skin) {
    g_iconSkin = skin;
}
wxIcon ProgramIcon() {
    wxBitmap bmp(32, 32, 32);
    bmp.UseAlpha();
    {
        // The inner block ends the DC before the bitmap is copied into the icon; a bitmap still
        // selected into a memory DC must not be used elsewhere.
        wxMemoryDC dc(bmp);
        dc.SetBackground(*wxWHITE_BRUSH);
        dc.Clear();
        dc.SetBrush(wxBrush(wxColour(0x2F, 0x63, 0xA8)));
        dc.SetPen(wxPen(wxColour(0x1E, 0x39, 0x5B)));
        dc.DrawRoundedRectangle(1, 1, 30, 30, 6);
        wxFont font = wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT).Bold();
        font.SetPixelSize(wxSize(0, 20));
        dc.SetFont(font);
        dc.SetTextForeground(*wxWHITE);
        const wxString ch = wxS("知");
        const wxSize ext = dc.GetTextExtent(ch);
        // Centres the character by its measured size: an extent of 20 by 24 is drawn at x 6 and y
        // 4.
        dc.DrawText(ch, (32 - ext.x) / 2, (32 - ext.y) / 2);
    }
    wxIcon icon;
    icon.CopyFromBitmap(bmp);
    return icon;
}

Skin CurrentIconSkin() {
    return g_iconSkin;
}

// The provider must be in place before the request. With the Blank skin, the third enumerator,
// command 100 is asked for as "vk-cmd-100-2".
wxBitmap CommandBitmap(int commandId, const wxSize& size) {
    EnsureArtProvider();
    return wxArtProvider::GetBitmap(
        wxString::Format(wxS("vk-cmd-%d-%d"), commandId, static_cast<int>(g_iconSkin)), wxART_TOOLBAR, size);
}

void ApplyLook(wxAuiManager& manager, wxAuiNotebook* workspace, const std::vector<wxAuiToolBar*>& toolBars,
               Skin skin, Theme theme) {
    const SkinColours c = SkinColoursFor(skin);
    // Icons depend on the skin alone: tools keep the ones they were made with unless it changes.
    const bool newIcons = CurrentIconSkin() != skin;
    // Must follow the comparison, which needs the former skin, and precede the toolbar loop, where
    // CommandBitmap reads the new one.
    SetIconSkin(skin);

    auto* dockArt = new wxAuiDefaultDockArt;
    dockArt->SetColour(wxAUI_DOCKART_BACKGROUND_COLOUR, c.background);
    dockArt->SetColour(wxAUI_DOCKART_SASH_COLOUR, c.sash);
    dockArt->SetColour(wxAUI_DOCKART_ACTIVE_CAPTION_COLOUR, c.activeCaption);
    dockArt->SetColour(wxAUI_DOCKART_ACTIVE_CAPTION_GRADIENT_COLOUR, c.activeCaptionGradient);
    dockArt->SetColour(wxAUI_DOCKART_ACTIVE_CAPTION_TEXT_COLOUR, c.activeCaptionText);
    dockArt->SetColour(wxAUI_DOCKART_INACTIVE_CAPTION_COLOUR, c.inactiveCaption);
    dockArt->SetColour(wxAUI_DOCKART_INACTIVE_CAPTION_GRADIENT_COLOUR, c.inactiveCaptionGradient);
    dockArt->SetColour(wxAUI_DOCKART_INACTIVE_CAPTION_TEXT_COLOUR, c.inactiveCaptionText);
    dockArt->SetColour(wxAUI_DOCKART_BORDER_COLOUR, c.border);
    dockArt->SetColour(wxAUI_DOCKART_GRIPPER_COLOUR, c.toolBar);
    dockArt->SetMetric(wxAUI_DOCKART_GRADIENT_TYPE,
                       theme == Theme::Flat2002 ? wxAUI_GRADIENT_NONE : wxAUI_GRADIENT_HORIZONTAL);
    dockArt->SetMetric(wxAUI_DOCKART_SASH_SIZE, theme == Theme::Flat2002 ? 3 : 4);
    // The manager takes over the art object and deletes the one it had, so a new one is made for
    // each call and must not be deleted here.
    manager.SetArtProvider(dockArt);

    if (workspace) {
        wxAuiTabArt* tabArt = theme == Theme::Flat2002 ? static_cast<wxAuiTabArt*>(new wxAuiSimpleTabArt)
                                                       : static_cast<wxAuiTabArt*>(new wxAuiGenericTabArt);
        tabArt->SetColour(c.tab);
        tabArt->SetActiveColour(c.activeTab);
        workspace->SetArtProvider(tabArt);
        workspace->Refresh();
    }

    for (wxAuiToolBar* bar : toolBars) {
        bar->SetArtProvider(new CSkinToolBarArt(skin == Skin::System ? wxColour() : c.toolBar));
        for (size_t i = 0; newIcons && i < bar->GetToolCount(); ++i) {
            wxAuiToolBarItem* item = bar->FindToolByIndex(static_cast<int>(i));
            // Only ordinary buttons that already show a picture are redrawn; separators, check
            // tools, ids of 0 or below and text-only tools are passed over.
            if (item && item->GetKind() == wxITEM_NORMAL && item->GetId() > 0 &&
                item->GetBitmapBundle().IsOk())
                bar->SetToolBitmap(item->GetId(), CommandBitmap(CommandOf(item->GetId())));
        }
        // New art and bitmaps can change tool sizes, so the bar is laid out again here, and the
        // manager updates its panes once, after the last bar.
        bar->Realize();
        bar->Refresh();
    }
    manager.Update();
}

}  // namespace vk
