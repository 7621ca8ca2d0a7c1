/*
 * Shows a notice in a modeless dialog whose font shrinks as the text grows. The frame holds a
 * pointer to the open dialog: the constructor sets it, and the ways out clear it before the window
 * is destroyed. SetNoticeText only computes the font size, so ApplyTextFont must be called after
 * it for the text to change size.
 */
#include "ui/NoticeDlg.h"

#include <wx/arrstr.h>
#include <wx/button.h>
#include <wx/settings.h>
#include <wx/sizer.h>

#include <algorithm>

#include "ui/MainFrame.h"

CViewHelpDlg::CViewHelpDlg(CMainFrame* frame)
    : wxDialog(frame, wxID_ANY, "提示", wxDefaultPosition, wxDefaultSize, wxCAPTION | wxSYSTEM_MENU),
      m_pFrame(frame) {
    auto* top = new wxBoxSizer(wxVERTICAL);
    m_pText = new CSampleText(this, IDC_NOTICE_TEXT, "Static", wxDefaultPosition, wxSize(480, 140));
    top->Add(m_pText, 1, wxEXPAND | wxALL, 10);
    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    buttons->AddStretchSpacer();
    auto* help = new wxButton(this, IDC_VIEW_HELP, "查看处理方法");
    auto* close = new wxButton(this, IDC_CLOSE, "关闭");
    close->SetDefault();
    buttons->Add(help, 0, wxRIGHT, 20);
    buttons->Add(close, 0);
    top->Add(buttons, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 10);
    SetSizerAndFit(top);
    // Esc acts as the close button and so passes through End as well.
    SetEscapeId(IDC_CLOSE);
    Bind(wxEVT_BUTTON, &CViewHelpDlg::OnViewHelp, this, IDC_VIEW_HELP);
    Bind(wxEVT_BUTTON, &CViewHelpDlg::OnCloseButton, this, IDC_CLOSE);
    Bind(wxEVT_CLOSE_WINDOW, &CViewHelpDlg::OnClose, this);
    if (m_pFrame != nullptr) {
        m_pFrame->m_pNoticeDlg = this;
    }
}

// Empty text is caught first to avoid dividing by zero. Integer division: 83 characters still give
// 18, 84 give 17, and 100 give 15.
int CViewHelpDlg::FontSizeForText(const wxString& text) {
    const int length = static_cast<int>(text.length());
    return length == 0 ? 18 : std::min(18, 1500 / length);
}

void CViewHelpDlg::SetNoticeText(const wxString& text) {
    m_strText = text;
    m_pText->SetLabel(text);
    m_nFontSize = FontSizeForText(text);
}

void CViewHelpDlg::ApplyTextFont() {
    wxFont font = GetFont();
    font.SetPixelSize(wxSize(0, m_nFontSize));
    font.SetWeight(m_bBold ? wxFONTWEIGHT_BOLD : wxFONTWEIGHT_NORMAL);
    font.SetStyle(m_bItalic ? wxFONTSTYLE_ITALIC : wxFONTSTYLE_NORMAL);
    font.SetUnderlined(m_bUnderline != 0);
    m_pText->SetFontAndColor(font, m_textColor);
}

// The frame's pointer is cleared only if it still names this dialog, so a later dialog stays
// registered. Without this the frame would keep a pointer to a deleted window.
void CViewHelpDlg::End() {
    if (m_pFrame != nullptr && m_pFrame->m_pNoticeDlg == this) {
        m_pFrame->m_pNoticeDlg = nullptr;
    }
    Hide();
    Destroy();
}

void CViewHelpDlg::OnViewHelp(wxCommandEvent&) {
    if (m_pFrame != nullptr) {
        m_pFrame->m_pNoticeDlg = nullptr;
        PostMessage(m_pFrame, WM_KB_HELP_PAGE, 0, 0);
    }
    End();
}

void CViewHelpDlg::OnCloseButton(wxCommandEvent&) {
    End();
}

void CViewHelpDlg::OnClose(wxCloseEvent&) {
    End();
}
