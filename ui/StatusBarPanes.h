// The panes of the main window's status bar, left to right: the user pane (bold, sized to its
// text), the message pane (stretches), the web page's loading progress, three command icons, an
// idle progress bar and a busy animation. Panes are addressed by their ids; the controls of the
// progress, icon and animation panes are children of the status bar kept over their fields.
#pragma once
#include <wx/frame.h>
#include <wx/gauge.h>
#include <wx/statbmp.h>
#include <wx/statusbr.h>
#include <wx/timer.h>

#include <vector>

namespace vk {

// A small endless animation of a turning dot.
class CBusyAnimation : public wxWindow {
  public:
    CBusyAnimation(wxWindow* parent, const wxSize& size);
    void Play();
    void Stop();
    bool IsPlaying() const { return m_timer.IsRunning(); }
    int Frame() const { return m_frame; }

  private:
    void OnPaint(wxPaintEvent&);
    void OnTick(wxTimerEvent&);
    wxTimer m_timer;
    int m_frame = 0;
};

class CStatusBarPanes;

// The status bar itself: the user pane's text is drawn bold in the bar's text colour, and the pane
// fits its text whoever sets it.
class CMainStatusBar : public wxStatusBar {
  public:
    CMainStatusBar(wxWindow* parent, CStatusBarPanes* panes);
    // Draws the fields as a paint does, onto any DC: an off-screen copy that no other window can
    // cover, as the screen's can be.
    void DrawFields(wxDC& dc);
    int m_userField = -1;

  protected:
    void DrawFieldText(wxDC& dc, const wxRect& rc, int i, int textHeight) override;
    void DoUpdateStatusText(int number) override;

  private:
    CStatusBarPanes* m_panes;
};

class CStatusBarPanes {
  public:
    struct PaneDef {
        int id;
        int width;  // -1 stretches; 0 the width of its text
    };
    // The final panes in their order.
    static const std::vector<PaneDef>& Panes();

    // Gives the frame the status bar of the panes; the text its old bar held goes to the message pane.
    explicit CStatusBarPanes(wxFrame* frame);
    CStatusBarPanes(const CStatusBarPanes&) = delete;
    CStatusBarPanes& operator=(const CStatusBarPanes&) = delete;

    int FieldOf(int paneId) const;  // field index of a pane, -1 when the pane is left out
    void SetPaneText(int paneId, const wxString& text);
    wxString GetPaneText(int paneId) const;
    void SetUserText(const wxString& text);  // the user pane; the field fits the text
    void SetMessageText(const wxString& text);
    wxGauge* WebProgress() const { return m_webProgress; }
    wxGauge* IdleProgress() const { return m_idleProgress; }
    CBusyAnimation* Animation() const { return m_animation; }
    wxStaticBitmap* IconPane(int paneId) const;
    wxStatusBar* Bar() const { return m_bar; }
    wxFont UserFont() const;  // bold
    void Layout();            // places the controls over their fields
    void ApplyWidths();       // the user pane as wide as its text

  private:
    CMainStatusBar* m_bar;
    std::vector<PaneDef> m_panes;  // the panes present
    wxGauge* m_webProgress = nullptr;
    wxGauge* m_idleProgress = nullptr;
    CBusyAnimation* m_animation = nullptr;
    std::vector<std::pair<int, wxStaticBitmap*>> m_icons;
};

}  // namespace vk
