// A top-level frame that draws its own light grey caption and border with rounded corners and its
// own minimise, maximise and close buttons. GTK gives a program no non-client area, so the frame is
// created without decorations and draws everything in its own client area; the content goes into
// Body(), inside the border. Where the display cannot shape windows the window manager's frame is
// kept and Body() fills the window.
#pragma once
#include <wx/aui/auibar.h>
#include <wx/frame.h>
#include <wx/panel.h>

namespace gnome {

enum Button : int { kNone = 0, kMinimise = 1, kMaximise = 2, kClose = 3 };
constexpr int kCaptionHeight = 20;
// The content's rectangle inside a window of the given size.
wxRect BodyRect(const wxSize& window);
// The button under a point in window coordinates.
Button HitTestButton(const wxPoint& point, int windowWidth);
// The title as it fits the caption between the icon place and the buttons.
wxString FitTitle(const wxString& title, const wxDC& dc, int windowWidth);
bool ShapesSupported();

}  // namespace gnome

class CGnomeFrame : public wxFrame {
  public:
    bool CreateGnome(wxWindow* parent, const wxString& title, const wxSize& size);
    wxPanel* Body() const { return m_pBody; }
    bool IsSkinned() const { return m_bSkinned; }
    gnome::Button PressedButton() const { return m_pressed; }

    // The mouse on the caption, in window coordinates (the event handlers and tests).
    void PressAt(const wxPoint& point);
    void ReleaseAt(const wxPoint& point);
    void CancelPress();

  private:
    void OnPaint(wxPaintEvent& event);
    void OnSize(wxSizeEvent& event);
    void OnMotion(wxMouseEvent& event);

    wxPanel* m_pBody = nullptr;
    bool m_bSkinned = false;
    gnome::Button m_pressed = gnome::kNone;
    bool m_bDragging = false;
    wxPoint m_dragOffset;
};

// The toolbar art of the same light grey look: face background with a light top-left and darker
// bottom-right edge, grey one-pixel separators, diagonal grippers.
class CGnomeTheme : public wxAuiDefaultToolBarArt {
  public:
    CGnomeTheme();
    wxAuiToolBarArt* Clone() override { return new CGnomeTheme(*this); }
    void DrawBackground(wxDC& dc, wxWindow* wnd, const wxRect& rect) override;
    void DrawPlainBackground(wxDC& dc, wxWindow* wnd, const wxRect& rect) override;
    void DrawSeparator(wxDC& dc, wxWindow* wnd, const wxRect& rect) override;
    void DrawGripper(wxDC& dc, wxWindow* wnd, const wxRect& rect) override;
};
