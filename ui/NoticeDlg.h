// The notice dialog: a small modeless dialog that shows a notice in large letters and offers a button
// that opens a help page about the situation; and the large-text label it shows the notice in.
#pragma once
#include <wx/control.h>
#include <wx/dialog.h>

#include <vector>

#include "ui/SampleText.h"

class CMainFrame;

class CViewHelpDlg : public wxDialog {
  public:
    static constexpr int IDC_NOTICE_TEXT = 1186;
    static constexpr int IDC_VIEW_HELP = 1;  // "查看处理方法"
    static constexpr int IDC_CLOSE = 2;      // "关闭"

    explicit CViewHelpDlg(CMainFrame* frame);

    // Builds the font from the fields below and gives it to the text control.
    void ApplyTextFont();
    // The notice text and the font size a notice of that length gets: 1500 / characters, at most 18.
    void SetNoticeText(const wxString& text);
    static int FontSizeForText(const wxString& text);

    CSampleText* m_pText = nullptr;
    wxString m_strText;  // the notice as given (the label holds it wrapped)
    wxColour m_textColor = *wxBLACK;
    int m_nFontSize = 24;
    wxString m_strFaceName = "Verdana";
    int m_bBold = 1;
    int m_bItalic = 0;
    int m_bUnderline = 0;

  private:
    void OnViewHelp(wxCommandEvent& event);
    void OnCloseButton(wxCommandEvent& event);
    void OnClose(wxCloseEvent& event);
    void End();
    CMainFrame* m_pFrame;
};
