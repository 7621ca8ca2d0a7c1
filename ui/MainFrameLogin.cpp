// The user-service session of the main frame: the login dialog and the password change.
#include "platform/ui/MessageBox.h"
#include "platform/ui/ModalDialog.h"
#include "ui/AlterUserPasswordDlg.h"
#include "ui/MainFrame.h"
#include "ui/UserLoginDlg.h"

namespace {
const wchar_t kConnectFailed[] = L"连接网络知识库服务失败!";
}  // namespace

void CMainFrame::OnKbLogin() {
    if (m_pLoginDlg)
        return;  // one login dialog at a time
    CUserLoginDlg dlg(*this);
    VkShowModal(dlg);
}

void CMainFrame::OnChangePasswordCommand() {
    CAlterUserPasswordDlg dlg(*this);
    VkShowModal(dlg);
}

// The user-service connection is not there yet: the session cannot be opened.
int CMainFrame::ConnectAndGreet() {
    VkMessageBox(kConnectFailed, L"错误", wxOK | wxICON_EXCLAMATION, this);
    return 0;
}

bool CMainFrame::ChangePassword(const wxString&) {
    VkMessageBox(L"通讯中断,修改用户密码失败!", L"错误", wxOK | wxICON_EXCLAMATION, this);
    return false;
}
