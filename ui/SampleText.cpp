/*
 * Draws a label's text by hand, wrapped and vertically centred inside a frame. Changing the text,
 * font or colour only stores it in the control and requests a repaint. Each paint then wraps the
 * label again for the current width, so no line breaks are kept that a resize could make stale.
 */
#include "ui/SampleText.h"

#include <wx/arrstr.h>
#include <wx/dcbuffer.h>
#include <wx/settings.h>

CSampleText::CSampleText(wxWindow* parent, wxWindowID id, const wxString& label, const wxPoint& pos,
                         const wxSize& size)
    : wxControl(parent, id, pos, size, wxBORDER_NONE | wxFULL_REPAINT_ON_RESIZE) {
    // wxAutoBufferedPaintDC in the paint handler requires this background style.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    wxControl::SetLabel(label);
    SetInitialSize(size);
    Bind(wxEVT_PAINT, &CSampleText::OnPaint, this);
}

void CSampleText::SetFontAndColor(const wxFont& font, const wxColour& colour) {
    SetFont(font);
    SetForegroundColour(colour);
    Refresh();
    Update();
}

void CSampleText::SetLabel(const wxString& label) {
    wxControl::SetLabel(label);
    Refresh();
}

// The best size is whatever size the control has now, so the label's length never drives the
// layout.
wxSize CSampleText::DoGetBestSize() const {
    return GetSize();
}

std::vector<wxString> CSampleText::WrappedLines(wxDC& dc, int width) const {
    dc.SetFont(GetFont());
    std::vector<wxString> lines;
    // The '\0' escape character turns off wxSplit's backslash handling, so backslashes in the text
    // stay as they are. An empty paragraph still yields one blank line.
    for (const wxString& paragraph : wxSplit(GetLabel(), '\n', '\0')) {
        wxString line;
        for (wxUniChar c : paragraph) {
            wxString wider = line + c;
            // An empty line takes its character even when that is wider than the width, so every
            // line makes progress.
            if (line.empty() || dc.GetTextExtent(wider).GetWidth() <= width) {
                line = wider;
                continue;
            }
            // Latin words move whole to the next line when the line holds a blank to break at.
            size_t blank = line.find_last_of(' ');
            bool latin = c < 0x2E80 && line.Last() < 0x2E80;
            // With "one two" full and "x" next, "one" is finished and "twox" carries on. A blank
            // at position 0 is no break point, as it would leave an empty line. A blank that
            // overflows is dropped in the other branch instead of starting the next line.
            if (latin && blank != wxString::npos && blank > 0 && c != ' ') {
                lines.push_back(line.Left(blank));
                line = line.Mid(blank + 1) + c;
            } else {
                lines.push_back(line);
                line = c == ' ' ? wxString() : wxString(c);
            }
        }
        lines.push_back(line);
    }
    return lines;
}

void CSampleText::OnPaint(wxPaintEvent&) {
    wxAutoBufferedPaintDC dc(this);
    const wxRect all(GetClientSize());
    dc.SetBrush(wxBrush(wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOW)));
    dc.SetPen(wxPen(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNSHADOW)));
    dc.DrawRectangle(all);
    const wxRect inside = wxRect(all).Deflate(3);
    std::vector<wxString> lines = WrappedLines(dc, inside.GetWidth());
    const int lineHeight = dc.GetCharHeight();
    // Three lines of 20 in a height of 100 start 20 below the top. Text taller than the area gets
    // a negative offset, and the clipping region then cuts it at both ends.
    int y = inside.GetTop() + (inside.GetHeight() - lineHeight * static_cast<int>(lines.size())) / 2;
    dc.SetTextForeground(GetForegroundColour());
    dc.SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);
    dc.SetClippingRegion(inside);
    for (const wxString& line : lines) {
        dc.DrawText(line, inside.GetLeft(), y);
        y += lineHeight;
    }
}
