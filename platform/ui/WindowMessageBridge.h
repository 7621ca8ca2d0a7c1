// Posted window messages for wx windows: a window that derives from CMessageWindow<wxSomething> is a
// MessageTarget. Messages posted to it from any thread arrive on the GUI thread, in posting order, as
// a custom event, and are handed to its OnWindowMessage.
#pragma once
#include <wx/event.h>

#include <memory>
#include <utility>

#include "platform/core/WindowMessage.h"

wxDECLARE_EVENT(wxEVT_VK_WINDOW_MESSAGE, wxThreadEvent);

// The bridge itself, for any wxEvtHandler. The handler must outlive the bridge.
class CWindowMessageBridge : public MessageTarget {
  public:
    explicit CWindowMessageBridge(wxEvtHandler* handler);
    ~CWindowMessageBridge() override;

    // Runs on the GUI thread for every posted message; AdoptPosted takes a record it carries.
    virtual void OnWindowMessage(UINT msg, WPARAM wParam, LPARAM lParam) = 0;

    // Delivers a message at once on the calling (GUI) thread, as sending to a window does.
    void SendWindowMessage(UINT msg, WPARAM wParam, LPARAM lParam) { OnWindowMessage(msg, wParam, lParam); }

  protected:
    void Enqueue(PostedMessage&& message) override;

  private:
    void OnPosted(wxThreadEvent& event);
    wxEvtHandler* m_handler;
};

// A wx window class W that receives posted messages. Constructor arguments go to W.
template <class W>
class CMessageWindow : public W, public CWindowMessageBridge {
  public:
    template <class... A>
    explicit CMessageWindow(A&&... args) : W(std::forward<A>(args)...), CWindowMessageBridge(this) {}
    ~CMessageWindow() override { Detach(); }
};
