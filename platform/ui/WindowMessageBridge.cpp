#include "platform/ui/WindowMessageBridge.h"

wxDEFINE_EVENT(wxEVT_VK_WINDOW_MESSAGE, wxThreadEvent);

CWindowMessageBridge::CWindowMessageBridge(wxEvtHandler* handler) : m_handler(handler) {
    m_handler->Bind(wxEVT_VK_WINDOW_MESSAGE, &CWindowMessageBridge::OnPosted, this);
}

CWindowMessageBridge::~CWindowMessageBridge() {
    // No post may reach the handler once the bridge is going away.
    Detach();
    m_handler->Unbind(wxEVT_VK_WINDOW_MESSAGE, &CWindowMessageBridge::OnPosted, this);
}

void CWindowMessageBridge::Enqueue(UINT msg, WPARAM wParam, LPARAM lParam) {
    auto* event = new wxThreadEvent(wxEVT_VK_WINDOW_MESSAGE);
    event->SetPayload(PostedMessage{msg, wParam, lParam});
    wxQueueEvent(m_handler, event);  // thread-safe, never blocks for long
}

void CWindowMessageBridge::OnPosted(wxThreadEvent& event) {
    auto m = event.GetPayload<PostedMessage>();
    OnWindowMessage(m.msg, m.wParam, m.lParam);
}
