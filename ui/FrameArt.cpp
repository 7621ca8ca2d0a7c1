#include "ui/FrameArt.h"

#include <wx/aui/dockart.h>
#include <wx/dcmemory.h>
#include <wx/settings.h>

#include <map>

#include "ui/CommandIds.h"
#include "ui/FrameMenus.h"

namespace vk {

namespace {

Skin g_iconSkin = Skin::System;

// Toolbars keep the skin's base colour even when the desktop's colours change.
class CSkinToolBarArt : public wxAuiDefaultToolBarArt {
  public:
    explicit CSkinToolBarArt(const wxColour& base) : m_skinBase(base) { ApplyBase(); }
    wxAuiToolBarArt* Clone() override { return new CSkinToolBarArt(*this); }
    void UpdateColoursFromSystem() override {
        wxAuiDefaultToolBarArt::UpdateColoursFromSystem();
        ApplyBase();
    }

  private:
    void ApplyBase() {
        if (m_skinBase.IsOk())
            m_baseColour = m_skinBase;
    }
    wxColour m_skinBase;
};

// Command icons: wx's stock art where there is a fitting one, else a glyph drawn in the skin's
// accent colour with the first character of the command's text.
class CCommandArtProvider : public wxArtProvider {
  protected:
    wxBitmap CreateBitmap(const wxArtID& id, const wxArtClient&, const wxSize& size) override {
        long command = 0;
        // "vk-cmd-<command>-<skin>": the skin is part of the id so that wx's cache keeps one icon a skin.
        long skin = 0;
        if (!id.StartsWith(wxS("vk-cmd-")) || !id.Mid(7).BeforeFirst('-').ToLong(&command) ||
            !id.AfterLast('-').ToLong(&skin))
            return wxNullBitmap;
        const wxSize sz = size.IsFullySpecified() ? size : wxSize(16, 16);
        static const std::map<int, wxArtID> stock = {
            {ID_FILE_NEW, wxART_NEW},
            {ID_NEW_DOCUMENT_BUTTON, wxART_NEW},
            {ID_FILE_OPEN, wxART_FILE_OPEN},
            {ID_SAVE_ACTIVE, wxART_FILE_SAVE},
            {ID_SAVE_ALL, wxART_FILE_SAVE_AS},
            {ID_FILE_PRINT, wxART_PRINT},
            {ID_WEB_BACK, wxART_GO_BACK},
            {ID_WEB_FORWARD, wxART_GO_FORWARD},
            {ID_WEB_STOP, wxART_STOP},
            {ID_WEB_REFRESH, wxART_REFRESH},
            {ID_NEW_HOME_PAGE, wxART_GO_HOME},
            {ID_WEB_HOME, wxART_GO_HOME},
            {ID_HELP_CONTENTS, wxART_HELP},
            {ID_FULL_SCREEN, wxART_FULL_SCREEN},
            {ID_EDIT_FIND, wxART_FIND},
            {ID_EDIT_COPY, wxART_COPY},
            {ID_EDIT_CUT, wxART_CUT},
            {ID_EDIT_PASTE, wxART_PASTE},
            {ID_PREV_DESCRIPTION_PAGE, wxART_GO_UP},
            {ID_NEXT_DESCRIPTION_PAGE, wxART_GO_DOWN},
            {ID_FIRST_DESCRIPTION_PAGE, wxART_GOTO_FIRST},
            {ID_ADDRESS_GO, wxART_GO_FORWARD},
        };
        auto it = stock.find(static_cast<int>(command));
        if (it != stock.end()) {
            wxBitmap bmp = wxArtProvider::GetBitmap(it->second, wxART_TOOLBAR, sz);
            if (bmp.IsOk())
                return bmp;
        }
        return Glyph(static_cast<int>(command), static_cast<Skin>(skin), sz);
    }

  private:
    static wxBitmap Glyph(int command, Skin skin, const wxSize& sz) {
        wxBitmap bmp(sz, 32);
        bmp.UseAlpha();
        wxMemoryDC dc(bmp);
        dc.SetBackground(*wxWHITE_BRUSH);
        dc.Clear();
        const wxColour accent = SkinColoursFor(skin).accent;
        dc.SetBrush(wxBrush(accent));
        dc.SetPen(wxPen(accent.ChangeLightness(70)));
        dc.DrawRoundedRectangle(0, 0, sz.x, sz.y, 3);
        wxString text = CommandText(command);
        if (!text.empty()) {
            dc.SetTextForeground(*wxWHITE);
            wxFont font = wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT).Bold();
            font.SetPixelSize(wxSize(0, sz.y - 4));
            dc.SetFont(font);
            const wxString ch = text.Left(1);
            const wxSize ext = dc.GetTextExtent(ch);
            dc.DrawText(ch, (sz.x - ext.x) / 2, (sz.y - ext.y) / 2);
        }
        dc.SelectObject(wxNullBitmap);
        return bmp;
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

void SetIconSkin(Skin skin) {
    g_iconSkin = skin;
}
wxIcon ProgramIcon() {
    wxBitmap bmp(32, 32, 32);
    bmp.UseAlpha();
    {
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
        dc.DrawText(ch, (32 - ext.x) / 2, (32 - ext.y) / 2);
    }
    wxIcon icon;
    icon.CopyFromBitmap(bmp);
    return icon;
}

Skin CurrentIconSkin() {
    return g_iconSkin;
}

wxBitmap CommandBitmap(int commandId, const wxSize& size) {
    EnsureArtProvider();
    return wxArtProvider::GetBitmap(
        wxString::Format(wxS("vk-cmd-%d-%d"), commandId, static_cast<int>(g_iconSkin)), wxART_TOOLBAR, size);
}

void ApplyLook(wxAuiManager& manager, wxAuiNotebook* workspace, const std::vector<wxAuiToolBar*>& toolBars,
               Skin skin, Theme theme) {
    const SkinColours c = SkinColoursFor(skin);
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
        for (size_t i = 0; i < bar->GetToolCount(); ++i) {
            wxAuiToolBarItem* item = bar->FindToolByIndex(static_cast<int>(i));
            if (item && item->GetKind() == wxITEM_NORMAL && item->GetId() > 0 &&
                item->GetBitmapBundle().IsOk())
                bar->SetToolBitmap(item->GetId(), CommandBitmap(CommandOf(item->GetId())));
        }
        bar->Realize();
        bar->Refresh();
    }
    manager.Update();
}

}  // namespace vk
