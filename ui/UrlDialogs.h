// The two small dialogs of the site-navigation pane: CNewUrlDlg (a title and an address, modeless;
// the pane decides whether OK closes it) and CNewDescriptbar (one line of text, modal, used for
// group names).
#pragma once
#include <wx/dialog.h>
#include <wx/textctrl.h>

#include <functional>

class CNewUrlDlg : public wxDialog {
  public:
    static constexpr int ID_TITLE = 1141;
    static constexpr int ID_URL = 1142;
    // onOk gets the two fields and answers whether the dialog closes; onClosed runs once it is gone.
    CNewUrlDlg(wxWindow* parent, std::function<bool(const wxString& title, const wxString& url)> onOk,
               std::function<void()> onClosed);
    ~CNewUrlDlg() override;
    void SetFields(const wxString& title, const wxString& url);
    wxString GetTitleText() const { return m_title->GetValue(); }
    wxString GetUrlText() const { return m_url->GetValue(); }
    void PressOk();      // as the OK button
    void CloseDialog();  // as Cancel

  private:
    wxTextCtrl* m_title;
    wxTextCtrl* m_url;
    std::function<bool(const wxString&, const wxString&)> m_onOk;
    std::function<void()> m_onClosed;
    wxPoint m_dragStart;
};

class CNewDescriptbar : public wxDialog {
  public:
    static constexpr int ID_TEXT = 1089;
    CNewDescriptbar(wxWindow* parent, const wxString& text, const wxString& title);
    ~CNewDescriptbar() override;
    wxString GetText() const { return m_text->GetValue(); }
    wxTextCtrl* GetEdit() const { return m_text; }

  private:
    wxTextCtrl* m_text;
};
