// The large-text label of the notice dialog and of the updater's description; the updater compiles
// this file into itself, so it includes nothing of the client.
#pragma once
#include <wx/control.h>

#include <vector>

class wxDC;

// A label that paints its text itself: word-wrapped (Chinese text breaks between any two characters,
// other text at blanks where it can), centred vertically, in a font and colour of its own, on the
// window colour inside a one-pixel frame.
class CSampleText : public wxControl {
  public:
    CSampleText(wxWindow* parent, wxWindowID id, const wxString& label, const wxPoint& pos,
                const wxSize& size);
    // Stores font and colour and repaints at once when the window exists.
    void SetFontAndColor(const wxFont& font, const wxColour& colour);
    void SetLabel(const wxString& label) override;
    // The lines the text is drawn in at the given width, with the control's font.
    std::vector<wxString> WrappedLines(wxDC& dc, int width) const;

  private:
    void OnPaint(wxPaintEvent& event);
    wxSize DoGetBestSize() const override;
};
