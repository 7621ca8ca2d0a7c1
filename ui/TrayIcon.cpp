/*
 * Puts an icon in the desktop's tray and turns its menu choices and double clicks into menu
 * commands handled by the owner window, which must outlive the icon.
 */
#include "ui/TrayIcon.h"

#include <wx/frame.h>
#include <wx/menu.h>

#include "ui/FrameMenus.h"

namespace vk {

CTrayIcon::CTrayIcon(wxFrame* owner, int defaultCommand) : m_owner(owner), m_defaultCommand(defaultCommand) {
    Bind(wxEVT_MENU, &CTrayIcon::OnMenu, this);
    Bind(wxEVT_TASKBAR_LEFT_DCLICK, &CTrayIcon::OnDoubleClick, this);
}

bool CTrayIcon::Create(const wxIcon& icon, const wxString& tooltip) {
    // Without a tray the && stops before SetIcon, and IsInTray stays false.
    m_installed = wxTaskBarIcon::IsAvailable() && SetIcon(wxBitmapBundle(icon), tooltip);
    return m_installed;
}

wxMenu* CTrayIcon::BuildMenu() const {
    return CreateTrayMenu();
}

void CTrayIcon::OnMenu(wxCommandEvent& event) {
    // The menu's commands are the main window's.
    wxCommandEvent command(wxEVT_MENU, CommandOf(event.GetId()));
    // Handlers see the frame as the sender, not the tray icon.
    command.SetEventObject(m_owner);
    m_owner->GetEventHandler()->ProcessEvent(command);
}

void CTrayIcon::OnDoubleClick(wxTaskBarIconEvent&) {
    wxCommandEvent command(wxEVT_MENU, m_defaultCommand);
    command.SetEventObject(m_owner);
    m_owner->GetEventHandler()->ProcessEvent(command);
}

}  // namespace vk
