/*
 * Builds a fixed-size notice window and runs its life on two timers: ShowPopup starts a one-shot
 * wait, OnShowTimer then starts the fade, and OnFadeTimer lowers the opacity until the window
 * closes. The title click, the close button, a window-close request and the end of the fade all
 * meet in ClosePopup, which does its work once. Dragging shares m_dragging with the wait, so a
 * pop-up still held when the wait ends gets another full one.
 */
#include "messaging/MessagePopup.h"

#include <wx/artprov.h>
#include <wx/bmpbuttn.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>

namespace {
const wxColour kContentColour(128, 61, 178);
const wxColour kFace(237, 235, 223);
constexpr int kFadeStepMs = 50;
}  // namespace

// Lines are rounded up at 40 characters each: 81 characters give (81 + 39) / 40 = 3 lines and 24 *
// 3 + 57 = 129 pixels. The fixed 105 equals the result for two lines, so the height grows in even
// steps of 24.
int CMessagePopup::HeightForText(std::size_t characters) {
    if (characters <= 80)
        return 105;
    const int lines = static_cast<int>((characters + 39) / 40);
    return 24 * lines + 57;
}

CMessagePopup::CMessagePopup(const wxString& senderName, std::uint32_t senderUserId, const wxString& content,
                             Events events)
    : wxFrame(nullptr, wxID_ANY, wxEmptyString, wxDefaultPosition,
              wxSize(kWidth, HeightForText(content.length())),
              wxFRAME_NO_TASKBAR | wxSTAY_ON_TOP | wxFRAME_TOOL_WINDOW | wxBORDER_SIMPLE),
      m_senderName(senderName),
      m_senderUserId(senderUserId),
      m_events(std::move(events)) {
    SetBackgroundColour(kFace);
    const int height = HeightForText(content.length());
    m_size = wxSize(kWidth, height);
    SetSizeHints(m_size, m_size);
    SetSize(m_size);
    new wxStaticBitmap(this, wxID_ANY,
                       wxArtProvider::GetBitmap(wxART_INFORMATION, wxART_OTHER, wxSize(32, 32)),
                       wxPoint(5, 12), wxSize(32, 32));
    m_title = new wxStaticText(this, wxID_ANY, wxString::Format(L"来自'%s'的消息,点击这里回复", senderName),
                               wxPoint(46, 16), wxSize(264, 25), wxST_NO_AUTORESIZE | wxST_ELLIPSIZE_END);
    wxFont bold = m_title->GetFont();
    bold.MakeBold().MakeUnderlined();
    m_title->SetFont(bold);
    m_title->SetForegroundColour(*wxBLUE);
    m_title->SetCursor(wxCursor(wxCURSOR_HAND));
    m_title->Bind(wxEVT_LEFT_UP, [this](wxMouseEvent&) { ClickTitle(); });
    // The text is shown as it came, as plain text.
    m_content = new wxStaticText(this, wxID_ANY, wxEmptyString, wxPoint(46, 46), wxSize(264, height - 52),
                                 wxST_NO_AUTORESIZE);
    // SetLabelText escapes ampersands, which a plain label would take as mnemonic marks;
    // ContentText undoes this with GetLabelText.
    m_content->SetLabelText(content);
    m_content->SetForegroundColour(kContentColour);
    m_content->Wrap(264);
    auto* close = new wxBitmapButton(this, wxID_CLOSE,
                                     wxArtProvider::GetBitmap(wxART_CLOSE, wxART_BUTTON, wxSize(16, 16)),
                                     wxPoint(305, 11), wxSize(22, 22), wxBORDER_NONE);
    close->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { ClosePopup(); });
    // Mouse events do not climb from a child to its parent, so the text needs the same handlers or
    // a drag could not start on it. The title is left out because a release there is a click.
    for (wxWindow* w : {static_cast<wxWindow*>(this), static_cast<wxWindow*>(m_content)}) {
        w->Bind(wxEVT_LEFT_DOWN, &CMessagePopup::OnMouseDown, this);
        w->Bind(wxEVT_MOTION, &CMessagePopup::OnMouseMove, this);
        w->Bind(wxEVT_LEFT_UP, &CMessagePopup::OnMouseUp, this);
    }
    m_showTimer.SetOwner(this, 1);
    m_fadeTimer.SetOwner(this, 2);
    Bind(
        wxEVT_TIMER, [this](wxTimerEvent&) { OnShowTimer(); }, 1);
    Bind(
        wxEVT_TIMER, [this](wxTimerEvent&) { OnFadeTimer(); }, 2);
    Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { ClosePopup(); });
}

wxString CMessagePopup::TitleText() const {
    return m_title->GetLabel();
}

wxString CMessagePopup::ContentText() const {
    return m_content->GetLabelText();
}

// The corner lies one pixel outside the window on both axes, matching Corner(): with corner (1920,
// 1040) and size 329 x 105 the top left lands on (1591, 935).
void CMessagePopup::SetCorner(const wxPoint& corner) {
    Move(corner.x - m_size.x, corner.y - m_size.y);
}

void CMessagePopup::ShowPopup() {
    Show();
    m_showTimer.StartOnce(kShowDelayMs);
}

void CMessagePopup::OnShowTimer() {
    if (m_dragging) {
        m_showTimer.StartOnce(kShowDelayMs);
        return;
    }
    // Without a compositor there is nothing to fade: the pop-up just goes.
    if (!CanSetTransparent()) {
        ClosePopup();
        return;
    }
    m_fadeTimer.Start(kFadeStepMs);
}

void CMessagePopup::OnFadeTimer() {
    // In whole numbers the step is 255 * 50 / 1000 = 12, so 21 ticks leave 3 and the 22nd gives -9
    // and closes. The test must precede the cast, since -9 as a byte would be 247, nearly opaque.
    m_alpha -= 255 * kFadeStepMs / kAnimationMs;
    if (m_alpha <= 0) {
        ClosePopup();
        return;
    }
    SetTransparent(static_cast<wxByte>(m_alpha));
}

void CMessagePopup::ClickTitle() {
    if (m_closing)
        return;
    if (m_events.titleClicked)
        m_events.titleClicked(*this);
    ClosePopup();
}

void CMessagePopup::ClosePopup() {
    if (m_closing)
        return;
    m_closing = true;
    m_showTimer.Stop();
    m_fadeTimer.Stop();
    if (HasCapture())
        ReleaseMouse();
    Hide();
    // The callback runs before Destroy, so the owner can still use the object and drop its pointer
    // to it.
    if (m_events.closed)
        m_events.closed(*this);
    Destroy();
}

void CMessagePopup::OnMouseDown(wxMouseEvent& e) {
    wxWindow* w = static_cast<wxWindow*>(e.GetEventObject());
    m_dragging = true;
    // The grip is kept in screen coordinates relative to the frame, so it holds whether the press
    // fell on the frame or on the text. The frame captures the mouse, so later moves reach it even
    // when the pointer leaves the window.
    m_dragOffset = w->ClientToScreen(e.GetPosition()) - GetPosition();
    CaptureMouse();
}

void CMessagePopup::OnMouseMove(wxMouseEvent& e) {
    if (!m_dragging || !e.LeftIsDown())
        return;
    wxWindow* w = static_cast<wxWindow*>(e.GetEventObject());
    Move(w->ClientToScreen(e.GetPosition()) - m_dragOffset);
}

void CMessagePopup::OnMouseUp(wxMouseEvent&) {
    if (!m_dragging)
        return;
    m_dragging = false;
    if (HasCapture())
        ReleaseMouse();
    if (m_events.moved)
        m_events.moved(*this);
}
