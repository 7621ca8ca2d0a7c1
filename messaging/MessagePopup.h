// The notice of a message that arrived live: a small window near the corner of the screen with the
// sender and the text. A click on its title replies to the sender; it closes after its show delay
// (fading out where the display can), through its close button, or after the click. It can be
// dragged; the send window remembers where.
#pragma once
#include <wx/frame.h>
#include <wx/timer.h>

#include <cstdint>
#include <functional>

class wxStaticText;

class CMessagePopup : public wxFrame {
  public:
    static constexpr int kWidth = 329;
    static constexpr int kShowDelayMs = 10000;
    static constexpr int kAnimationMs = 1000;
    // 105 pixels, or 24 a line of 40 characters plus 57 when the text needs more than two lines.
    static int HeightForText(std::size_t characters);

    struct Events {
        std::function<void(CMessagePopup&)> titleClicked;
        std::function<void(CMessagePopup&)> closed;  // the pop-up is going away
        std::function<void(CMessagePopup&)> moved;
    };

    CMessagePopup(const wxString& senderName, std::uint32_t senderUserId, const wxString& content,
                  Events events);

    std::uint32_t SenderUserId() const { return m_senderUserId; }
    const wxString& SenderName() const { return m_senderName; }
    wxString TitleText() const;
    wxString ContentText() const;
    // The bottom-right corner, as the send window places and remembers pop-ups.
    wxPoint Corner() const { return PopupRect().GetBottomRight() + wxPoint(1, 1); }
    // Where the pop-up stands, at the size it was made with.
    wxRect PopupRect() const { return wxRect(GetPosition(), m_size); }
    void SetCorner(const wxPoint& corner);
    void ShowPopup();
    void ClosePopup();  // at once, without fading
    void ClickTitle();  // what a click on the title does

  private:
    void OnShowTimer();
    void OnFadeTimer();
    void OnMouseDown(wxMouseEvent& e);
    void OnMouseMove(wxMouseEvent& e);
    void OnMouseUp(wxMouseEvent& e);

    wxString m_senderName;
    wxSize m_size;
    std::uint32_t m_senderUserId;
    Events m_events;
    wxStaticText* m_title = nullptr;
    wxStaticText* m_content = nullptr;
    wxTimer m_showTimer, m_fadeTimer;
    int m_alpha = 255;
    bool m_closing = false;
    bool m_dragging = false;
    wxPoint m_dragOffset;
};
