// The help-navigation pane ("帮助导航"): the help topics of "ResourceConfig_Net/HelpConfig.ini"
// beside the program, read once at creation; a click on a topic shows its page in a web view.
#pragma once
#include <wx/listctrl.h>
#include <wx/panel.h>

#include <functional>

class CHelpList : public wxListCtrl {
  public:
    enum Column { COL_ICON, COL_TOPIC, COL_ADDRESS };
    explicit CHelpList(wxWindow* parent);
};

class CUserHelpPane : public wxPanel {
  public:
    CUserHelpPane() = default;
    bool CreatePane(wxWindow* parent);
    // Goes to an address through the main window's address bar.
    std::function<void(const wxString& address)> onOpenAddress;
    void SetProgramFolder(const wxString& folder) { m_strProgramFolder = folder; }  // with its "/"
    void LoadHelpConfig();  // fills the list from the file
    void OnListClick();     // the selected row's page, after the list's own handling
    CHelpList* GetList() const { return m_list; }

  private:
    CHelpList* m_list = nullptr;
    wxString m_strProgramFolder;
};
