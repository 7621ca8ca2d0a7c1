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

void CWindowMessageBridge::Enqueue(PostedMessage&& message) {
    auto* event = new wxThreadEvent(wxEVT_VK_WINDOW_MESSAGE);
    // Shared so the payload can be copied; an event wx drops unhandled (its window went) frees the
    // record with its last copy.
    event->SetPayload(std::make_shared<PostedMessage>(std::move(message)));
    wxQueueEvent(m_handler, event);  // thread-safe, never blocks for long
}

void CWindowMessageBridge::OnPosted(wxThreadEvent& event) {
    auto m = event.GetPayload<std::shared_ptr<PostedMessage>>();
    if (!m)
        return;
    DeliverPosted(*m,
                  [this](UINT msg, WPARAM wParam, LPARAM lParam) { OnWindowMessage(msg, wParam, lParam); });
}
