// The password-change dialog for the logged-in user.
#pragma once
#include <wx/dialog.h>

class CMainFrame;
class wxTextCtrl;

class CAlterUserPasswordDlg : public wxDialog {
  public:
    enum { ID_PROMPT = 1109, ID_OLD_PASSWORD = 1108, ID_NEW_PASSWORD = 1102 };

    explicit CAlterUserPasswordDlg(CMainFrame& frame);

  private:
    void OnChange(wxCommandEvent& event);

    // Held by reference, so the frame must outlive the dialog.
    CMainFrame& m_frame;
    // Both fields are child windows, which wxWidgets destroys with the dialog.
    wxTextCtrl* m_old = nullptr;
    wxTextCtrl* m_new = nullptr;
};
