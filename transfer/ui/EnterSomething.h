// CEnterSomething: a small modal dialog that asks for one line of text (a new file name, a new remote
// folder name, the answer to an SSH keyboard-interactive question).
#pragma once
#include <wx/dialog.h>
#include <wx/string.h>

#include <string_view>

#include "platform/core/WinTypes.h"

class wxButton;
class wxTextCtrl;

class CEnterSomething : public wxDialog {
  public:
    // Control ids, as the dialog's resource names them.
    enum : int { IDC_PROMPT = 1187, IDC_TEXT = 1023 };

    // Title and prompt from the string table.
    CEnterSomething(UINT titleId, UINT promptId, wchar_t passwordChar = 0, wxWindow* parent = nullptr);
    // The prompt given as text in the system code page (a server's question).
    CEnterSomething(UINT titleId, std::string_view promptAnsi, wchar_t passwordChar,
                    wxWindow* parent = nullptr);
    ~CEnterSomething() override;

    // 1 (OK) or 2 (cancelled); after OK the caller reads m_strText.
    int DoModal();

    wxString m_strText;    // preset by the caller, read after OK
    int m_nSelStart = -1;  // -1: no selection is set
    int m_nSelEnd = -1;

  private:
    void Build(wxWindow* parent);
    void UpdateOkButton();
    void OnTextChange(wxCommandEvent& event);
    void OnOk(wxCommandEvent& event);

    wxString m_strTitle;
    wxString m_strPrompt;
    wchar_t m_cPassword = 0;
    wxTextCtrl* m_pEdit = nullptr;
    wxButton* m_pOk = nullptr;
};
