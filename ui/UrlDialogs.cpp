/*
 * Builds two small dialogs in code and reports their outcome in different ways. CNewUrlDlg is
 * modeless: its OK button hands both fields to a callback that may refuse them, and each way of
 * closing goes through CloseDialog, which tells the owner and then destroys the window.
 * CNewDescriptbar is modal: it ends with wxID_OK, leaves its text to be read by the caller, and
 * keeps its placement in the profile between uses, read in the constructor and written in the
 * destructor.
 */
#include "ui/UrlDialogs.h"

#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include "platform/core/Registry.h"
#include "platform/ui/ModalDialog.h"

CNewUrlDlg::CNewUrlDlg(wxWindow* parent, std::function<bool(const wxString&, const wxString&)> onOk,
                       std::function<void()> onClosed)
    : wxDialog(parent, 1045, wxS("网址"), wxDefaultPosition, wxDefaultSize, wxDEFAULT_DIALOG_STYLE),
      m_onOk(std::move(onOk)),
      m_onClosed(std::move(onClosed)) {
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(new wxStaticText(this, wxID_ANY, wxS("标题：")), 0, wxLEFT | wxRIGHT | wxTOP, 8);
    m_title = new wxTextCtrl(this, ID_TITLE, wxString(), wxDefaultPosition, wxSize(360, -1));
    sizer->Add(m_title, 0, wxEXPAND | wxLEFT | wxRIGHT, 8);
    sizer->Add(new wxStaticText(this, wxID_ANY, wxS("URL：")), 0, wxLEFT | wxRIGHT | wxTOP, 8);
    m_url = new wxTextCtrl(this, ID_URL, wxString(), wxDefaultPosition, wxSize(360, -1));
    sizer->Add(m_url, 0, wxEXPAND | wxLEFT | wxRIGHT, 8);
    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    buttons->AddStretchSpacer();
    buttons->Add(new wxButton(this, wxID_OK, wxS("确定")), 0, wxRIGHT, 8);
    buttons->Add(new wxButton(this, wxID_CANCEL, wxS("取消")));
    sizer->Add(buttons, 0, wxEXPAND | wxALL, 8);
    SetSizerAndFit(sizer);
    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { PressOk(); }, wxID_OK);
    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { CloseDialog(); }, wxID_CANCEL);
    // The event is not skipped, so the title bar's close box ends in CloseDialog and not in
    // wxDialog's default handling.
    Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { CloseDialog(); });
    // A press on the dialog's background drags it.
    Bind(wxEVT_LEFT_DOWN, [this](wxMouseEvent& e) {
        m_dragStart = e.GetPosition();
        // Capture keeps motion events coming when the pointer runs ahead of the window and leaves
        // it.
        CaptureMouse();
    });
    Bind(wxEVT_LEFT_UP, [this](wxMouseEvent&) {
        if (HasCapture())
            ReleaseMouse();
    });
    Bind(wxEVT_MOTION, [this](wxMouseEvent& e) {
        if (e.Dragging() && HasCapture())
            Move(ClientToScreen(e.GetPosition()) - m_dragStart);
    });
    // wxWidgets expects a window that captures the mouse to handle the loss of it. Nothing needs
    // undoing, as the motion handler tests HasCapture.
    Bind(wxEVT_MOUSE_CAPTURE_LOST, [](wxMouseCaptureLostEvent&) {});
    m_title->SetFocus();
}

// Reached with the callback still set when the dialog is deleted without CloseDialog, for example
// along with its parent.
CNewUrlDlg::~CNewUrlDlg() {
    if (m_onClosed)
        m_onClosed();
}

void CNewUrlDlg::SetFields(const wxString& title, const wxString& url) {
    m_title->ChangeValue(title);
    m_url->ChangeValue(url);
}

void CNewUrlDlg::PressOk() {
    if (m_onOk && !m_onOk(m_title->GetValue(), m_url->GetValue()))
        return;
    CloseDialog();
}

void CNewUrlDlg::CloseDialog() {
    if (m_onClosed) {
        // The callback is emptied before it runs, so the destructor or a nested CloseDialog cannot
        // run it again.
        auto closed = std::move(m_onClosed);
        m_onClosed = nullptr;
        closed();
    }
    // Destroy may delete a top-level window later, from the event loop; hiding makes it vanish at
    // once.
    Hide();
    Destroy();
}

CNewDescriptbar::CNewDescriptbar(wxWindow* parent, const wxString& text, const wxString& title)
    : wxDialog(parent, 186, title, wxDefaultPosition, wxDefaultSize,
               wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER) {
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    m_text = new wxTextCtrl(this, ID_TEXT, text, wxDefaultPosition, wxSize(280, -1));
    sizer->Add(m_text, 0, wxEXPAND | wxALL, 8);
    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    buttons->AddStretchSpacer();  // the buttons keep to the right edge
    buttons->Add(new wxButton(this, wxID_OK, wxS("确定")), 0, wxRIGHT, 8);
    buttons->Add(new wxButton(this, wxID_CANCEL, wxS("取消")));
    sizer->Add(buttons, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 8);
    SetSizerAndFit(sizer);
    SetMinSize(GetSize());
    // The placement of the last time.
    CProfile& profile = CProfile::Instance();
    // A width of 0 means nothing is stored yet, and the dialog is centred.
    const int w = profile.GetInt(L"CNewDescriptbar", L"Width", 0);
    if (w > 0) {
        SetSize(profile.GetInt(L"CNewDescriptbar", L"Left", 0), profile.GetInt(L"CNewDescriptbar", L"Top", 0),
                std::max(w, GetMinSize().x), GetSize().y);
    } else {
        CentreOnParent();
    }
    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { VkEndDialog(*this, wxID_OK); }, wxID_OK);
    m_text->SetFocus();
    m_text->SelectAll();
}

// Runs after OK and Cancel alike, so a cancelled dialog is remembered too. The height is not
// stored; the constructor takes it from the fitted layout.
CNewDescriptbar::~CNewDescriptbar() {
    CProfile& profile = CProfile::Instance();
    const wxRect r = GetRect();
    profile.WriteInt(L"CNewDescriptbar", L"Left", r.x);
    profile.WriteInt(L"CNewDescriptbar", L"Top", r.y);
    profile.WriteInt(L"CNewDescriptbar", L"Width", r.width);
}
