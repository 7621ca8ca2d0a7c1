/*
 * Builds and runs a modal prompt for one line of text. Both constructors load the texts and create
 * the controls through Build, so DoModal only has to fill and show them. The caller's preset goes
 * into the entry when DoModal starts, and the entry comes back into m_strText only when OK accepts
 * a non-empty text. A cancelled dialog therefore leaves the preset as it was.
 */
#include "transfer/ui/EnterSomething.h"

#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "platform/core/TextUtil.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/ModalDialog.h"
#include "platform/ui/StringTable.h"

namespace {
constexpr UINT IDS_MUST_ENTER_TEXT = 5123;
}

CEnterSomething::CEnterSomething(UINT titleId, UINT promptId, wchar_t passwordChar, wxWindow* parent)
    : m_strTitle(LoadResString(titleId)), m_strPrompt(LoadResString(promptId)), m_cPassword(passwordChar) {
    Build(parent);
}

CEnterSomething::CEnterSomething(UINT titleId, std::string_view promptAnsi, wchar_t passwordChar,
                                 wxWindow* parent)
    : m_strTitle(LoadResString(titleId)),
      m_strPrompt(CodePageToWide(promptAnsi, CP_ACP)),
      m_cPassword(passwordChar) {
    Build(parent);
}

CEnterSomething::~CEnterSomething() {
    // A password answer is not left behind in freed memory.
    if (m_cPassword && m_pEdit)
        m_pEdit->ChangeValue(wxString(L' ', m_pEdit->GetValue().length()));
}

void CEnterSomething::Build(wxWindow* parent) {
    Create(parent, wxID_ANY, m_strTitle, wxDefaultPosition, wxDefaultSize, wxDEFAULT_DIALOG_STYLE);
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    auto* prompt = new wxStaticText(this, IDC_PROMPT, m_strPrompt);
    prompt->SetMinSize(wxSize(FromDIP(300), -1));
    sizer->Add(prompt, 0, wxALL | wxEXPAND, FromDIP(8));
    // The platform's entry shows its own mask character for every typed one.
    m_pEdit = new wxTextCtrl(this, IDC_TEXT, wxString(), wxDefaultPosition, wxDefaultSize,
                             m_cPassword ? wxTE_PASSWORD : 0);
    sizer->Add(m_pEdit, 0, wxLEFT | wxRIGHT | wxEXPAND, FromDIP(8));
    auto* buttons = new wxStdDialogButtonSizer();
    m_pOk = new wxButton(this, wxID_OK, L"确定");
    buttons->AddButton(m_pOk);
    buttons->AddButton(new wxButton(this, wxID_CANCEL, L"取消"));
    buttons->Realize();
    sizer->Add(buttons, 0, wxALL | wxALIGN_RIGHT, FromDIP(8));
    SetSizerAndFit(sizer);
    m_pOk->SetDefault();
    m_pEdit->Bind(wxEVT_TEXT, &CEnterSomething::OnTextChange, this);
    Bind(wxEVT_BUTTON, &CEnterSomething::OnOk, this, wxID_OK);
}

int CEnterSomething::DoModal() {
    SetTitle(m_strTitle);
    // ChangeValue raises no text event, so OnTextChange does not run for the preset and the OK
    // button has to be set explicitly afterwards.
    m_pEdit->ChangeValue(m_strText);
    UpdateOkButton();
    // Positions count in the preset, so this has to follow the filling: with "report.txt" and 0 to
    // 6, "report" is selected and typing keeps the extension.
    if (m_nSelStart != -1) {
        m_pEdit->SetSelection(m_nSelStart, m_nSelEnd);
        m_pEdit->ShowPosition(m_pEdit->GetInsertionPoint());
    }
    m_pEdit->SetFocus();
    CentreOnParent();
    const int rc = VkShowModal(*this);
    return rc == wxID_OK ? 1 : 2;
}

// A password dialog keeps OK enabled while the entry is empty; OnOk then answers with the message
// instead.
void CEnterSomething::UpdateOkButton() {
    m_pOk->Enable(m_cPassword != 0 || !m_pEdit->GetValue().empty());
}

void CEnterSomething::OnTextChange(wxCommandEvent&) {
    UpdateOkButton();
}

void CEnterSomething::OnOk(wxCommandEvent&) {
    const wxString text = m_pEdit->GetValue();
    // Returning without VkEndDialog keeps the dialog open for another try.
    if (text.empty()) {
        VkMessageBox(LoadResString(IDS_MUST_ENTER_TEXT), wxString(), wxOK | wxICON_EXCLAMATION, this);
        return;
    }
    m_strText = text;
    VkEndDialog(*this, wxID_OK);
}
