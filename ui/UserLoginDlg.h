// The login dialog: takes user name and password, stores them in the main window and starts the
// user-service session. It stays open until the login result closes it.
#pragma once
#include <wx/dialog.h>

class CMainFrame;
class wxTextCtrl;
class wxStaticText;
class wxButton;

class CUserLoginDlg : public wxDialog {
  public:
    // Control ids, as the rest of the client and the tests know them.
    enum {
        ID_USER_NAME = 1105,
        ID_PASSWORD = 1101,
        ID_SERVER_TEXT = 1161,
        ID_HELP_LINK = 1189,
        ID_SETTINGS = 1135
    };

    explicit CUserLoginDlg(CMainFrame& frame);
    ~CUserLoginDlg() override;

    // Re-enables the login button after a refused login.
    void EnableLogin();

  private:
    void OnOK(wxCommandEvent& event);
    void OnCancel(wxCommandEvent& event);
    void OnSettings(wxCommandEvent& event);
    void OnClose(wxCloseEvent& event);
    void ShowServerAddress();
    void Forget();

    CMainFrame& m_frame;
    wxTextCtrl* m_userName = nullptr;
    wxTextCtrl* m_password = nullptr;
    wxStaticText* m_serverText = nullptr;
    wxButton* m_ok = nullptr;
};
