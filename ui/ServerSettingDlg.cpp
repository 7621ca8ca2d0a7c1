/*
 * Edits the server address, port and local mapping folder held by the main window. The constructor
 * fills the fields from the frame, and Save writes them back to the frame and to the profile. The
 * OK button and the title bar's close both save before they end the dialog, while Esc ends it
 * without saving.
 */
#include "ui/ServerSettingDlg.h"

#include <wx/button.h>
#include <wx/filepicker.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <cwchar>

#include "platform/core/Registry.h"
#include "platform/ui/ModalDialog.h"
#include "ui/MainFrame.h"

// "D:/map" becomes "D:/map/", and "D:\map\" stays as it is. The added separator is a forward slash
// even after backslashes, and an empty folder gives "/".
wxString WithFinalSeparator(const wxString& folder) {
    if (folder.empty() || (!folder.EndsWith(L"/") && !folder.EndsWith(L"\\")))
        return folder + L"/";
    return folder;
}

CServerSettingDlg::CServerSettingDlg(CMainFrame& frame, wxWindow* parent)
    : wxDialog(parent, wxID_ANY, L"连接服务器设置", wxDefaultPosition, wxDefaultSize,
               wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER),
      m_frame(frame) {
    auto* grid = new wxFlexGridSizer(2, 8, 8);
    // The input column takes the extra width when the user enlarges the dialog.
    grid->AddGrowableCol(1);
    grid->Add(new wxStaticText(this, wxID_ANY, L"主机名(&H)"), 0, wxALIGN_CENTER_VERTICAL);
    m_host = new wxTextCtrl(this, ID_HOST, wxString(frame.UserSession().m_strUserServerAddr),
                            wxDefaultPosition, wxSize(220, -1));
    grid->Add(m_host, 1, wxEXPAND);
    grid->Add(new wxStaticText(this, wxID_ANY, L"端口(&O)"), 0, wxALIGN_CENTER_VERTICAL);
    m_port = new wxTextCtrl(this, ID_PORT, wxString::Format(L"%d", frame.UserSession().m_nUserServerPort));
    grid->Add(m_port, 1, wxEXPAND);
    grid->Add(new wxStaticText(this, wxID_ANY, L"本地映射路径(&P)"), 0, wxALIGN_CENTER_VERTICAL);
    m_folder = new wxDirPickerCtrl(this, ID_LOCAL_PATH, frame.m_strLocalMapPath, L"选择本地映射路径",
                                   wxDefaultPosition, wxSize(320, -1), wxDIRP_USE_TEXTCTRL);
    // The picker's button is a separate control that may be null, so it is tested before its label
    // is replaced.
    if (wxControl* browse = m_folder->GetPickerCtrl())
        browse->SetLabel(L"浏览...");
    grid->Add(m_folder, 1, wxEXPAND);

    auto* top = new wxBoxSizer(wxVERTICAL);
    top->Add(grid, 1, wxEXPAND | wxALL, 10);
    auto* ok = new wxButton(this, wxID_OK, L"确定");
    ok->SetDefault();
    top->Add(ok, 0, wxALIGN_RIGHT | wxALL, 10);
    SetSizerAndFit(top);
    CentreOnParent();

    Bind(wxEVT_BUTTON, &CServerSettingDlg::OnOK, this, wxID_OK);
    Bind(wxEVT_CLOSE_WINDOW, &CServerSettingDlg::OnClose, this);
    // Esc leaves without saving; without a Cancel button wx would press "确定" instead.
    Bind(wxEVT_CHAR_HOOK, [this](wxKeyEvent& event) {
        // Other keys are skipped on, or typing and Enter would not reach the controls.
        if (event.GetKeyCode() != WXK_ESCAPE)
            return event.Skip();
        VkEndDialog(*this, wxID_CANCEL);
    });
}

// The session takes the port as a number and the profile takes it as typed. wcstol reads leading
// decimal digits, so "8080" gives 8080 and a text with no leading number gives 0.
void CServerSettingDlg::Save() {
    std::wstring portText = m_port->GetValue().ToStdWstring();
    // Normalised once, so the frame and the profile hold the same folder text with its final
    // separator.
    wxString folder = WithFinalSeparator(m_folder->GetPath());
    m_frame.UserSession().m_strUserServerAddr = m_host->GetValue().ToStdWstring();
    m_frame.UserSession().m_nUserServerPort = static_cast<int>(std::wcstol(portText.c_str(), nullptr, 10));
    m_frame.m_strLocalMapPath = folder;
    auto& profile = CProfile::Instance();
    profile.WriteString(L"Settings", L"ServerIpAddr", m_frame.UserSession().m_strUserServerAddr);
    profile.WriteString(L"Settings", L"ServerPort", portText);
    profile.WriteString(L"Settings", L"ServerToLocPath", folder.ToStdWstring());
}

void CServerSettingDlg::OnOK(wxCommandEvent&) {
    Save();
    VkEndDialog(*this, wxID_OK);
}

// Closing from the title bar keeps what was typed, as "确定" does; Esc does not.
void CServerSettingDlg::OnClose(wxCloseEvent&) {
    // The fields are saved although the result is wxID_CANCEL, so a caller cannot take that code
    // to mean that nothing changed. The event is not skipped, which leaves ending the dialog to
    // VkEndDialog.
    Save();
    VkEndDialog(*this, wxID_CANCEL);
}
