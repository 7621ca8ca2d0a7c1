#include "messaging/UserMessageFrame.h"

bool CUserMessageFrame::CreateFrame(wxWindow* owner) {
    if (!Create(owner, wxID_ANY, L"消息发送", wxDefaultPosition, wxSize(640, 480), wxDEFAULT_FRAME_STYLE))
        return false;
    Hide();
    return true;
}
