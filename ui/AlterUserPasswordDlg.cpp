/*
 * Asks for the old and the new password and passes the new one to the frame's user session. The
 * constructor builds the controls and binds the default button to OnChange, which checks the old
 * password first, then the length of the new one. A failed check shows a message and leaves the
 * dialog open for another try.
 */
#include "ui/AlterUserPasswordDlg.h"

#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "kb/UserServicePackets.h"
#include "platform/core/TextUtil.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/ModalDialog.h"
#include "ui/MainFrame.h"

CAlterUserPasswordDlg::CAlterUserPasswordDlg(CMainFrame& frame)
    : wxDialog(&frame, wxID_ANY, L"更改用户密码"), m_frame(frame) {
    auto* top = new wxBoxSizer(wxVERTICAL);
    top->Add(new wxStaticText(this, ID_PROMPT,
                              wxString::Format(L"对当前用户'%s'进行密码修改",
                                               wxString(frame.UserSession().m_strDisplayName))),
             0, wxALL, 10);
    auto* grid = new wxFlexGridSizer(2, 8, 8);
    grid->AddGrowableCol(1);
    grid->Add(new wxStaticText(this, wxID_ANY, L"旧密码(&P)"), 0, wxALIGN_CENTER_VERTICAL);
    m_old = new wxTextCtrl(this, ID_OLD_PASSWORD, wxEmptyString, wxDefaultPosition, wxSize(200, -1),
                           wxTE_PASSWORD);
    grid->Add(m_old, 1, wxEXPAND);
    grid->Add(new wxStaticText(this, wxID_ANY, L"新密码(&N&P)"), 0, wxALIGN_CENTER_VERTICAL);
    m_new = new wxTextCtrl(this, ID_NEW_PASSWORD, wxEmptyString, wxDefaultPosition, wxSize(200, -1),
                           wxTE_PASSWORD);
    grid->Add(m_new, 1, wxEXPAND);
    top->Add(grid, 0, wxEXPAND | wxLEFT | wxRIGHT, 10);

    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    auto* change = new wxButton(this, wxID_OK, L"修改");
    change->SetDefault();
    buttons->Add(change, 0, wxRIGHT, 8);
    buttons->Add(new wxButton(this, wxID_CANCEL, L"取消"));
    top->Add(buttons, 0, wxALIGN_RIGHT | wxALL, 10);
    // Fitted before centring, since the centred position depends on the final size.
    SetSizerAndFit(top);
    CentreOnParent();
    // Bound in place of the standard wxID_OK handling, which would close the dialog: OnChange does
    // not skip the event, so the dialog stays open until VkEndDialog is called.
    Bind(wxEVT_BUTTON, &CAlterUserPasswordDlg::OnChange, this, wxID_OK);
}

void CAlterUserPasswordDlg::OnChange(wxCommandEvent&) {
    std::wstring oldPassword = m_old->GetValue().ToStdWstring();
    std::wstring newPassword = m_new->GetValue().ToStdWstring();
    // An empty old password is refused even when the session's own password is empty.
    if (oldPassword.empty() || oldPassword != m_frame.UserSession().m_strPassword) {
        VkMessageBox(L"当前用户密码不正确，请重新填写!", L"错误", wxOK | wxICON_EXCLAMATION, this);
        return;
    }
    // The field carries 20 bytes of the code page; cutting a longer password would set one the user
    // never typed.
    if (!userservice::FitsPasswordField(TrimW(newPassword))) {
        VkMessageBox(L"新密码过长，最多20个字节!", L"提示", wxOK | wxICON_EXCLAMATION, this);
        return;
    }
    m_frame.UserSession().ChangePassword(newPassword);
    // Reached after both checks have passed, so wxID_OK tells the caller that the new password was
    // handed to the session.
    VkEndDialog(*this, wxID_OK);
}
