/*
 * Asks for user name and password, checks them together with the server settings, and hands them
 * to the frame's user session, which makes the connection. While open, the dialog is registered in
 * the frame's m_pLoginDlg; Forget takes that pointer back on cancel, on close and in the
 * destructor. OnOK does not close the dialog: it stays up while the session works, and EnableLogin
 * makes the login button usable again. The last user name travels through the profile from one run
 * to the next.
 */
#include "ui/UserLoginDlg.h"

#include <wx/button.h>
#include <wx/hyperlink.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "kb/UserServicePackets.h"
#include "platform/core/Registry.h"
#include "platform/core/TextUtil.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/ModalDialog.h"
#include "ui/MainFrame.h"
#include "ui/ServerSettingDlg.h"

namespace {
// Where first-time users learn how to log in; an endpoint setting of the maker's web site.
const wchar_t kLoginGuideEntry[] = L"LoginGuideUrl";
const wchar_t kLoginGuideDefault[] = L"http://www.velkorkm.example/help/LoginGuide.htm";
}  // namespace

CUserLoginDlg::CUserLoginDlg(CMainFrame& frame)
    : wxDialog(&frame, wxID_ANY, L"用户登陆", wxDefaultPosition, wxDefaultSize, wxDEFAULT_DIALOG_STYLE),
      m_frame(frame) {
    auto& profile = CProfile::Instance();
    auto* grid = new wxFlexGridSizer(2, 8, 8);
    grid->AddGrowableCol(1);
    grid->Add(new wxStaticText(this, wxID_ANY, L"用户名(&U)"), 0, wxALIGN_CENTER_VERTICAL);
    m_userName = new wxTextCtrl(this, ID_USER_NAME, profile.GetString(L"Settings", L"UserLogin"),
                                wxDefaultPosition, wxSize(200, -1));
    grid->Add(m_userName, 1, wxEXPAND);
    grid->Add(new wxStaticText(this, wxID_ANY, L"密码(&P)"), 0, wxALIGN_CENTER_VERTICAL);
    m_password =
        new wxTextCtrl(this, ID_PASSWORD, wxEmptyString, wxDefaultPosition, wxSize(200, -1), wxTE_PASSWORD);
    grid->Add(m_password, 1, wxEXPAND);

    auto* top = new wxBoxSizer(wxVERTICAL);
    top->Add(grid, 0, wxEXPAND | wxALL, 10);
    m_serverText = new wxStaticText(this, ID_SERVER_TEXT, wxEmptyString);
    top->Add(m_serverText, 0, wxEXPAND | wxLEFT | wxRIGHT, 10);

    // The default -1 stands for a profile without a stored user id and selects the guide link
    // below; any other value gets an empty text under the same control id.
    int lastUserId = profile.GetInt(L"Settings", L"LastUserID", -1);
    m_frame.m_pLoginDlg = this;
    ShowServerAddress();
    if (lastUserId == -1) {
        // Nobody has logged in with this profile yet: point at the login guide.
        wxString url = profile.GetString(L"Settings", kLoginGuideEntry, kLoginGuideDefault);
        top->Add(new wxHyperlinkCtrl(this, ID_HELP_LINK, L"点击查看登陆帮助", url), 0,
                 wxLEFT | wxRIGHT | wxTOP, 10);
    } else {
        top->Add(new wxStaticText(this, ID_HELP_LINK, wxEmptyString), 0, wxLEFT | wxRIGHT | wxTOP, 10);
    }

    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    buttons->Add(new wxButton(this, ID_SETTINGS, L"设置"), 0, wxRIGHT, 8);
    buttons->AddStretchSpacer();
    m_ok = new wxButton(this, wxID_OK, L"登陆");
    m_ok->SetDefault();
    buttons->Add(m_ok);
    top->Add(buttons, 0, wxEXPAND | wxALL, 10);
    SetSizerAndFit(top);
    CentreOnParent();

    // With a positive user id somebody is already logged in, so the button starts disabled until
    // EnableLogin is called.
    if (m_frame.UserSession().m_nUserId > 0)
        m_ok->Disable();
    m_userName->SetFocus();

    Bind(wxEVT_BUTTON, &CUserLoginDlg::OnOK, this, wxID_OK);
    Bind(wxEVT_BUTTON, &CUserLoginDlg::OnCancel, this, wxID_CANCEL);
    Bind(wxEVT_BUTTON, &CUserLoginDlg::OnSettings, this, ID_SETTINGS);
    Bind(wxEVT_CLOSE_WINDOW, &CUserLoginDlg::OnClose, this);
    // Esc is the dialog's Cancel; without a Cancel button wx would press the default button instead.
    Bind(wxEVT_CHAR_HOOK, [this](wxKeyEvent& event) {
        if (event.GetKeyCode() != WXK_ESCAPE)
            return event.Skip();
        // OnCancel is called directly with a made-up event, so Esc obeys the same rule as a Cancel
        // button: it does nothing while the user id is -1.
        wxCommandEvent cancel(wxEVT_BUTTON, wxID_CANCEL);
        OnCancel(cancel);
    });
}

CUserLoginDlg::~CUserLoginDlg() {
    // Destroyed with the main window, the frame's own members are already gone.
    if (!m_frame.IsBeingDeleted())
        Forget();
}

void CUserLoginDlg::Forget() {
    // The comparison leaves the pointer alone when it already refers to another dialog, and makes
    // repeated calls harmless, for example OnCancel followed by the destructor.
    if (m_frame.m_pLoginDlg == this)
        m_frame.m_pLoginDlg = nullptr;
}

void CUserLoginDlg::ShowServerAddress() {
    m_serverText->SetLabel(
        wxString::Format(L"正在连接到服务器 %s", wxString(m_frame.UserSession().m_strUserServerAddr)));
}

void CUserLoginDlg::EnableLogin() {
    m_ok->Enable();
}

void CUserLoginDlg::OnOK(wxCommandEvent&) {
    auto refuse = [this](const wchar_t* text) {
        VkMessageBox(text, L"提示", wxOK | wxICON_EXCLAMATION, this);
    };
    // The checks run in order and the first failure shows its message and returns, so the session
    // is left untouched until everything has passed.
    if (TrimW(m_frame.UserSession().m_strUserServerAddr).empty())
        return refuse(L"请首先配置服务器IP地址!");
    if (m_frame.UserSession().m_nUserServerPort == 0)
        return refuse(L"请配置服务器端口!");
    if (m_frame.m_strLocalMapPath.Strip(wxString::both).empty())
        return refuse(L"请首先配置网络知识库在本地磁盘的映射路径!");
    std::wstring userName = m_userName->GetValue().ToStdWstring();
    // The password is trimmed before the empty test, so one made of blanks counts as missing; the
    // user name is taken as typed.
    std::wstring password = TrimW(m_password->GetValue().ToStdWstring());
    if (password.empty())
        return refuse(L"请输入用户密码!");
    // The cipher fields carry at most 50 and 20 bytes of the code page; a longer text would be cut.
    if (!userservice::FitsUserNameField(userName))
        return refuse(L"用户名过长，最多50个字节(25个汉字)!");
    if (!userservice::FitsPasswordField(password))
        return refuse(L"用户密码过长，最多20个字节!");
    // Name and password must be in the session before ConnectAndGreet, which is given no
    // arguments.
    m_frame.UserSession().m_strUserName = userName;
    m_frame.UserSession().m_strPassword = password;
    m_frame.UserSession().ConnectAndGreet();
    // This is the entry the constructor reads to prefill the name field. It is written without
    // waiting for a login result.
    CProfile::Instance().WriteString(L"Settings", L"UserLogin", userName);
}

void CUserLoginDlg::OnCancel(wxCommandEvent&) {
    // Before anybody has logged in there is nothing to go back to.
    if (m_frame.UserSession().m_nUserId == -1)
        return;
    Forget();
    VkEndDialog(*this, wxID_CANCEL);
}

void CUserLoginDlg::OnSettings(wxCommandEvent&) {
    CServerSettingDlg dlg(m_frame, this);
    VkShowModal(dlg);
    // The settings dialog may have changed the server address, so the label is rebuilt from the
    // session.
    ShowServerAddress();
}

void CUserLoginDlg::OnClose(wxCloseEvent&) {
    // The frame's close is queued, so it runs after this handler has ended the dialog. The lambda
    // captures the frame and not the dialog, which may be gone by then.
    Forget();
    // Nobody logged in means nothing to work with: the program ends.
    m_frame.CallAfter([frame = &m_frame] { frame->Close(); });
    VkEndDialog(*this, wxID_CANCEL);
}
