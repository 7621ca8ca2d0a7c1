// The server-settings dialog: the user service's address and port and the local mapping folder,
// kept in the main window and in the profile section "Settings".
#pragma once
#include <wx/dialog.h>

class CMainFrame;
class wxTextCtrl;
class wxDirPickerCtrl;

class CServerSettingDlg : public wxDialog {
  public:
    enum { ID_HOST = 1107, ID_PORT = 1185, ID_LOCAL_PATH = 1106 };

    CServerSettingDlg(CMainFrame& frame, wxWindow* parent);

    // Takes the three fields into the main window and the profile.
    void Save();

  private:
    void OnOK(wxCommandEvent& event);
    void OnClose(wxCloseEvent& event);

    CMainFrame& m_frame;
    wxTextCtrl* m_host = nullptr;
    wxTextCtrl* m_port = nullptr;
    wxDirPickerCtrl* m_folder = nullptr;
};

// The folder with a final separator appended when it has none.
wxString WithFinalSeparator(const wxString& folder);
