/*
 * Draws its own caption, border and buttons for a top-level window on X11 and falls back to the
 * window manager's frame on other displays; it also paints wxAUI toolbars in matching colours.
 * CreateGnome makes that choice and, for the drawn frame, binds the paint, size and mouse events.
 * A press on the caption either arms a button or starts a drag, motion moves the window, and the
 * release ends both and runs the button. The layout numbers in the painting, the body rectangle
 * and the hit test describe the same picture and have to change together.
 */
#include "messaging/GnomeFrame.h"

#include <wx/control.h>
#include <wx/dcbuffer.h>
#include <wx/graphics.h>
#include <wx/settings.h>
#include <wx/utils.h>

#include <algorithm>

namespace {

const wxColour kFace(237, 235, 223), kCaptionLine(11, 11, 12), kShade161(161, 161, 161),
    kShade196(196, 196, 196), kShade184(184, 184, 184), kHighlight(149, 169, 214), kWhite(255, 255, 255),
    kGlyph(60, 60, 60), kPressedFill(206, 206, 206);

// Fills exactly w by h pixels, with no pen to widen them. Sizes of zero or less draw nothing, so
// callers can pass h - 26 for a tiny window. The transparent pen stays set, so later outlines need
// a pen of their own.
void Line(wxDC& dc, int x, int y, int w, int h, const wxColour& c) {
    if (w <= 0 || h <= 0) {
        return;
    }
    dc.SetPen(*wxTRANSPARENT_PEN);
    dc.SetBrush(wxBrush(c));
    dc.DrawRectangle(x, y, w, h);
}

// A caption button (21 by 19) drawn in code: face, frame, glyph; pressed ones sunk.
void DrawButton(wxDC& dc, int x, gnome::Button kind, bool pressed) {
    const wxRect r(x, 1, 21, 19);
    dc.SetPen(wxPen(kShade161));
    dc.SetBrush(wxBrush(pressed ? kPressedFill : kFace));
    dc.DrawRoundedRectangle(r.Deflate(1, 2), 2);
    dc.SetPen(wxPen(kGlyph, 2));
    // The glyph's centre moves one pixel right and down when pressed: a button at x 100 has it at
    // 110, 10 and then at 111, 11.
    const int cx = r.x + 10 + (pressed ? 1 : 0), cy = r.y + 9 + (pressed ? 1 : 0);
    switch (kind) {
        case gnome::kClose:
            dc.DrawLine(cx - 4, cy - 4, cx + 4, cy + 4);
            dc.DrawLine(cx - 4, cy + 4, cx + 4, cy - 4);
            break;
        case gnome::kMaximise:
            dc.SetBrush(*wxTRANSPARENT_BRUSH);
            dc.DrawRectangle(cx - 4, cy - 4, 9, 8);
            break;
        case gnome::kMinimise:
            dc.DrawLine(cx - 4, cy + 3, cx + 4, cy + 3);
            break;
        default:
            break;
    }
}

}  // namespace

namespace gnome {

// The width leaves 6 pixels on the left and 7 on the right: in a window 800 wide the body covers x
// 6 to 792, and OnPaint draws the innermost border line at 793. A tiny window gives size 0, not a
// negative one.
wxRect BodyRect(const wxSize& window) {
    // The caption above, the three-line border on the other sides.
    return wxRect(6, kCaptionHeight, std::max(0, window.x - 13), std::max(0, window.y - kCaptionHeight - 7));
}

// Tested from right to left, so each test needs just a left bound. At width 400, x 378 is close,
// 377 maximise, 356 minimise and 335 none, which makes it a place to drag.
Button HitTestButton(const wxPoint& point, int windowWidth) {
    if (point.y >= kCaptionHeight || point.y < 0) {
        return kNone;
    }
    if (point.x > windowWidth - 23) {
        return kClose;
    }
    if (point.x > windowWidth - 44) {
        return kMaximise;
    }
    if (point.x > windowWidth - 65) {
        return kMinimise;
    }
    return kNone;
}

// Measures with the font set in dc, so the caller has to select it first. At width 400 the text
// may take 300 pixels from x 30, ending 5 before the minimise button at 335.
wxString FitTitle(const wxString& title, const wxDC& dc, int windowWidth) {
    return wxControl::Ellipsize(title, dc, wxELLIPSIZE_END, std::max(0, windowWidth - 100),
                                wxELLIPSIZE_FLAGS_NONE);
}

bool ShapesSupported() {
    // X11 shapes top-level windows; other displays keep the window manager's frame.
    return wxGetDisplayInfo().type == wxDisplayX11;
}

}  // namespace gnome

bool CGnomeFrame::CreateGnome(wxWindow* parent, const wxString& title, const wxSize& size) {
    m_bSkinned = gnome::ShapesSupported();
    const long style = m_bSkinned ? (wxFRAME_SHAPED | wxBORDER_NONE | wxMINIMIZE_BOX | wxMAXIMIZE_BOX |
                                     wxCLOSE_BOX | wxRESIZE_BORDER)
                                  : wxDEFAULT_FRAME_STYLE;
    if (!Create(parent, wxID_ANY, title, wxDefaultPosition, size, style)) {
        return false;
    }
    m_pBody = new wxPanel(this, wxID_ANY);
    if (!m_bSkinned) {
        return true;  // the only child fills the frame
    }
    // wxAutoBufferedPaintDC in OnPaint requires this style.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    // Placed by hand because OnSize is not bound yet.
    m_pBody->SetSize(gnome::BodyRect(GetSize()));
    Bind(wxEVT_PAINT, &CGnomeFrame::OnPaint, this);
    Bind(wxEVT_SIZE, &CGnomeFrame::OnSize, this);
    Bind(wxEVT_LEFT_DOWN, [this](wxMouseEvent& e) { PressAt(e.GetPosition()); });
    Bind(wxEVT_LEFT_UP, [this](wxMouseEvent& e) { ReleaseAt(e.GetPosition()); });
    Bind(wxEVT_MOTION, &CGnomeFrame::OnMotion, this);
    // No button release follows a lost capture, so the drag and the press are dropped here.
    // wxWidgets also expects a window that captures the mouse to handle this event.
    Bind(wxEVT_MOUSE_CAPTURE_LOST, [this](wxMouseCaptureLostEvent&) {
        m_bDragging = false;
        CancelPress();
    });
    Bind(wxEVT_LEFT_DCLICK, [this](wxMouseEvent& e) {
        if (e.GetPosition().y < gnome::kCaptionHeight &&
            gnome::HitTestButton(e.GetPosition(), GetSize().x) == 0) {
            Maximize(!IsMaximized());
        }
    });
    return true;
}

// The shape does not follow the window's size, so it is rebuilt here together with the body's
// place.
void CGnomeFrame::OnSize(wxSizeEvent& event) {
    const wxSize size = GetSize();
    if (m_pBody) {
        m_pBody->SetSize(gnome::BodyRect(size));
    }
    // Rounded corners of 11 by 11.
    wxGraphicsPath path = wxGraphicsRenderer::GetDefaultRenderer()->CreatePath();
    path.AddRoundedRectangle(0, 0, size.x, size.y, 5.5);
    SetShape(path);
    Refresh(false);
    // Keeps the default frame handler from running, which would stretch the only child over the
    // drawn border.
    event.Skip(false);
}

void CGnomeFrame::OnPaint(wxPaintEvent&) {
    wxAutoBufferedPaintDC dc(this);
    const int w = GetClientSize().x, h = GetClientSize().y;
    dc.SetBackground(*wxBLACK_BRUSH);
    dc.Clear();
    dc.SetPen(*wxBLACK_PEN);
    dc.SetBrush(wxBrush(kFace));
    dc.DrawRoundedRectangle(0, 0, w - 1, h - 1, 7);
    Line(dc, 0, 19, w, 1, kCaptionLine);
    Line(dc, 1, 20, 1, h - 26, kWhite);
    Line(dc, 5, 20, 1, h - 26, kShade161);
    Line(dc, w - 3, 20, 1, h - 26, kShade196);
    Line(dc, w - 6, 20, 1, h - 26, kWhite);
    Line(dc, w - 7, 20, 1, h - 26, kShade161);
    Line(dc, 5, h - 3, w - 11, 1, kShade184);
    Line(dc, 5, h - 6, w - 11, 1, kWhite);
    Line(dc, 5, h - 7, w - 11, 1, kShade161);
    Line(dc, 10, 1, w - 20, 1, kHighlight);
    // The caption band in place of the tiled bitmap.
    dc.GradientFillLinear(wxRect(2, 2, std::max(0, w - 4), 17), wxColour(120, 138, 180),
                          wxColour(84, 104, 150), wxSOUTH);
    DrawButton(dc, w - 23, gnome::kClose, m_pressed == gnome::kClose);
    DrawButton(dc, w - 44, gnome::kMaximise, m_pressed == gnome::kMaximise);
    DrawButton(dc, w - 65, gnome::kMinimise, m_pressed == gnome::kMinimise);
    wxFont font = wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT);
    font.MakeBold();
    // Selected before FitTitle, which measures the title with it.
    dc.SetFont(font);
    dc.SetTextForeground(kWhite);
    dc.SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);
    const wxString text = gnome::FitTitle(GetTitle(), dc, w);
    dc.DrawLabel(text, wxRect(30, 0, std::max(0, w - 100), 20), wxALIGN_LEFT | wxALIGN_CENTER_VERTICAL);
}

void CGnomeFrame::PressAt(const wxPoint& point) {
    if (point.y >= gnome::kCaptionHeight) {
        return;
    }
    m_pressed = gnome::HitTestButton(point, GetSize().x);
    if (m_pressed == gnome::kNone) {
        // Elsewhere on the caption the window is dragged.
        m_bDragging = true;
        m_dragOffset = point;
    }
    // With the mouse captured, motion and the release reach the frame even when the pointer has
    // left it.
    if (!HasCapture()) {
        CaptureMouse();
    }
    Refresh(false);
}

void CGnomeFrame::ReleaseAt(const wxPoint& point) {
    // Copied because the state is cleared and the capture released before the button's action
    // runs.
    const gnome::Button pressed = m_pressed;
    m_pressed = gnome::kNone;
    m_bDragging = false;
    if (HasCapture()) {
        ReleaseMouse();
    }
    Refresh(false);
    // Only a release on the button that was pressed runs it.
    if (pressed == gnome::kNone || gnome::HitTestButton(point, GetSize().x) != pressed) {
        return;
    }
    switch (pressed) {
        case gnome::kMinimise:
            Iconize(true);
            break;
        case gnome::kMaximise:
            Maximize(!IsMaximized());
            break;
        case gnome::kClose:
            Close();
            break;
        default:
            break;
    }
}

void CGnomeFrame::CancelPress() {
    if (m_pressed != gnome::kNone) {
        m_pressed = gnome::kNone;
        Refresh(false);
    }
}

void CGnomeFrame::OnMotion(wxMouseEvent& event) {
    if (m_bDragging && event.LeftIsDown()) {
        // The point first pressed stays under the pointer: pressed at 40, 8 with the pointer now
        // at 540, 308 on the screen, the window moves to 500, 300.
        Move(ClientToScreen(event.GetPosition()) - m_dragOffset);
    }
}

CGnomeTheme::CGnomeTheme() {
    SetElementSize(wxAUI_TBART_SEPARATOR_SIZE, 6);
    SetElementSize(wxAUI_TBART_GRIPPER_SIZE, 8);
}

// GetBottom and GetRight give the last row and column inside the rectangle, so the edge strips
// stay within it.
void CGnomeTheme::DrawBackground(wxDC& dc, wxWindow*, const wxRect& rect) {
    Line(dc, rect.x, rect.y, rect.width, rect.height, kFace);
    // A 3-D edge: light above and left, darker below and right.
    Line(dc, rect.x, rect.y, rect.width, 1, wxColour(245, 245, 245));
    Line(dc, rect.x, rect.y, 1, rect.height, wxColour(245, 245, 245));
    Line(dc, rect.x, rect.GetBottom(), rect.width, 1, kShade196);
    Line(dc, rect.GetRight(), rect.y, 1, rect.height, kShade196);
}

void CGnomeTheme::DrawPlainBackground(wxDC& dc, wxWindow*, const wxRect& rect) {
    Line(dc, rect.x, rect.y, rect.width, rect.height, kFace);
}

void CGnomeTheme::DrawSeparator(wxDC& dc, wxWindow*, const wxRect& rect) {
    // One pixel, four shorter at both ends, across the bar's direction.
    if (rect.width >= rect.height) {
        Line(dc, rect.x + 4, rect.y + rect.height / 2, rect.width - 8, 1, kShade161);
    } else {
        Line(dc, rect.x + rect.width / 2, rect.y + 4, 1, rect.height - 8, kShade161);
    }
}

// The grey stroke lies one pixel above the white one. For a rectangle at y 0 and 24 high the loop
// draws pairs at 7 and 12; 17 would come too close to the bottom.
void CGnomeTheme::DrawGripper(wxDC& dc, wxWindow*, const wxRect& rect) {
    // Double diagonal strokes every 5 pixels, white under theme grey.
    for (int y = rect.y + 7; y + 4 <= rect.GetBottom() - 4; y += 5) {
        dc.SetPen(wxPen(kWhite));
        dc.DrawLine(rect.x + 2, y + 3, rect.x + 5, y);
        dc.SetPen(wxPen(wxColour(153, 153, 153)));
        dc.DrawLine(rect.x + 2, y + 2, rect.x + 5, y - 1);
    }
}
