// The icons of the main window's commands: by meaning from the desktop theme or our own SVG set,
// never a letter in a coloured square.
#include <wx/dcclient.h>
#include <wx/dcmemory.h>
#include <wx/image.h>
#include <wx/menu.h>
#include <wx/toolbar.h>

#include <cstdlib>
#include <set>

#include "tests/gui/app/ClientFixture.h"
#include "ui/CommandIds.h"
#include "ui/FrameArt.h"
#include "ui/FrameMenus.h"

VK_GUI_TEST_APP(CKelmarApp);

namespace {

using namespace vk;

struct Pixels {
    int transparent = 0, opaque = 0;
    double meanLum = 0;  // of the opaque pixels
};

Pixels Look(const wxBitmap& bmp) {
    Pixels p;
    wxImage img = bmp.ConvertToImage();
    if (!img.HasAlpha())
        img.InitAlpha();
    double sum = 0;
    for (int y = 0; y < img.GetHeight(); ++y)
        for (int x = 0; x < img.GetWidth(); ++x) {
            if (img.GetAlpha(x, y) < 16) {
                ++p.transparent;
            } else if (img.GetAlpha(x, y) > 128) {
                ++p.opaque;
                sum += 0.3 * img.GetRed(x, y) + 0.6 * img.GetGreen(x, y) + 0.1 * img.GetBlue(x, y);
            }
        }
    p.meanLum = p.opaque ? sum / p.opaque : 0;
    return p;
}

// A real icon is a shape on a see-through ground; the old glyph filled its whole square.
void ExpectIcon(const wxBitmap& bmp, const wxString& what) {
    ASSERT_TRUE(bmp.IsOk()) << what;
    EXPECT_EQ(bmp.GetSize(), wxSize(16, 16)) << what;
    const Pixels p = Look(bmp);
    EXPECT_GE(p.transparent, 8) << what << " fills its square";
    EXPECT_GT(p.opaque, 8) << what << " is empty";
}

class CommandArtTest : public ClientFixture {
  protected:
    std::set<int> ToolBarCommands() {
        std::set<int> ids;
        for (wxAuiToolBar* bar : Frame()->m_toolBars)
            for (size_t i = 0; i < bar->GetToolCount(); ++i) {
                wxAuiToolBarItem* item = bar->FindToolByIndex(static_cast<int>(i));
                if (item && item->GetKind() == wxITEM_NORMAL && item->GetId() > 0)
                    ids.insert(CommandOf(item->GetId()));
            }
        return ids;
    }
};

TEST_F(CommandArtTest, EveryToolBarCommandHasAnIconForItsMeaning) {
    ASSERT_TRUE(Start());
    const std::set<int> ids = ToolBarCommands();
    ASSERT_GE(ids.size(), 30u);
    for (int id : {vk::ID_FILE_OPEN, ID_WEB_BACK, ID_WEB_STOP, ID_FULL_SCREEN, ID_PANE_TRANSFER_LIST})
        EXPECT_TRUE(ids.count(id)) << id;
    for (int id : ids) {
        const CommandArt* art = FindCommandArt(id);
        ASSERT_NE(art, nullptr) << "no icon row for " << id;
        EXPECT_TRUE(HasOwnIcon(art->ownIcon)) << id << " " << art->ownIcon;
        ExpectIcon(CommandBitmap(id), wxString::Format("command %d", id));
    }
    // What the bars show is that icon, not a different one set up elsewhere.
    for (wxAuiToolBar* bar : Frame()->m_toolBars)
        for (size_t i = 0; i < bar->GetToolCount(); ++i) {
            wxAuiToolBarItem* item = bar->FindToolByIndex(static_cast<int>(i));
            if (item && item->GetKind() == wxITEM_NORMAL && item->GetId() > 0)
                ExpectIcon(item->GetBitmapBundle().GetBitmap(wxSize(16, 16)),
                           wxString::Format("tool %d", item->GetId()));
        }

    // Plain menu commands carry the same icon; the pane commands' buttons elsewhere too.
    wxMenuBar* menus = Frame()->GetMenuBar();
    ASSERT_NE(menus, nullptr);
    for (int id : {vk::ID_FILE_OPEN, ID_FILE_PRINT, ID_EDIT_COPY, ID_EDIT_PASTE}) {
        wxMenuItem* item = menus->FindItem(MenuId(id));
        if (!item)
            continue;  // not every command is on the menu bar
        ExpectIcon(item->GetBitmap(), wxString::Format("menu %d", id));
    }

    if (const char* shot = std::getenv("VK_ART_SCREENSHOT")) {
        Frame()->SetSize(1400, 900);
        Frame()->Raise();
        vk_test::PumpPending();
        wxClientDC dc(Frame());
        const wxSize sz = Frame()->GetClientSize();
        wxBitmap bmp(sz);
        wxMemoryDC mem(bmp);
        mem.Blit(0, 0, sz.x, sz.y, &dc, 0, 0);
        mem.SelectObject(wxNullBitmap);
        bmp.SaveFile(shot, wxBITMAP_TYPE_PNG);
    }
}

TEST_F(CommandArtTest, OwnIconsStandInWhereTheThemeHasNoneOrFails) {
    wxInitAllImageHandlers();
    // Every drawn icon is valid SVG that makes a picture.
    ASSERT_FALSE(OwnIconSources().empty());
    for (const auto& [name, svg] : OwnIconSources())
        ExpectIcon(wxBitmapBundle::FromSVG(svg, wxSize(16, 16)).GetBitmap(wxSize(16, 16)), name);

    struct Case {
        CommandArt art;
        bool own;  // the picture is our own icon
    };
    const Case cases[] = {
        {{1, nullptr, "transfer"}, true},                  // the theme has nothing for it
        {{2, "vk-no-such-theme-icon", "stop"}, true},      // the lookup fails
        {{3, nullptr, "vk-no-such-own-icon"}, true},       // the generic icon, never nothing
    };
    for (const Case& c : cases) {
        const wxBitmap bmp = CommandArtBitmap(c.art, wxSize(16, 16), Skin::System);
        ExpectIcon(bmp, c.art.ownIcon);
        const char* own = HasOwnIcon(c.art.ownIcon) ? c.art.ownIcon : "command";
        const wxImage expected =
            wxBitmapBundle::FromSVG(OwnIconSources().at(own), wxSize(16, 16)).GetBitmap(wxSize(16, 16)).ConvertToImage();
        const wxImage got = bmp.ConvertToImage();
        EXPECT_EQ(c.own, memcmp(expected.GetData(), got.GetData(), 16 * 16 * 3) == 0) << c.art.ownIcon;
    }

    // The dark skin draws the icons light, so that they stay readable on its bars.
    const CommandArt stop{4, nullptr, "back"};
    EXPECT_GT(Look(CommandArtBitmap(stop, wxSize(16, 16), Skin::Blank)).meanLum,
              Look(CommandArtBitmap(stop, wxSize(16, 16), Skin::System)).meanLum + 60);
}

}  // namespace
