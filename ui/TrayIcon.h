// The main window's tray icon: its tooltip, its menu (whose commands go to the main window) and
// its default item, run by a double click. On a desktop without a tray the icon is simply absent
// and the main window minimises to the task bar instead.
#pragma once
#include <wx/taskbar.h>

class wxFrame;

namespace vk {

class CTrayIcon : public wxTaskBarIcon {
  public:
    CTrayIcon(wxFrame* owner, int defaultCommand);
    // Puts the icon into the tray; false when the desktop has no tray or refused it.
    bool Create(const wxIcon& icon, const wxString& tooltip);
    bool IsInTray() const { return m_installed; }

    // The menu the right button opens (menu 258); also used by tests.
    wxMenu* BuildMenu() const;

  protected:
    wxMenu* CreatePopupMenu() override { return BuildMenu(); }

  private:
    void OnMenu(wxCommandEvent& event);
    void OnDoubleClick(wxTaskBarIconEvent& event);

    wxFrame* m_owner;
    int m_defaultCommand;
    bool m_installed = false;
};

}  // namespace vk
