/*
 * Shows a fixed set of labels, a link and an OK button, and reads the texts back from those same
 * controls. The getters keep no copies of their own, so they return whatever the dialog displays.
 */
#include "app/AboutDlg.h"

#include <wx/app.h>
#include <wx/button.h>
#include <wx/datetime.h>
#include <wx/hyperlink.h>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include "platform/core/Registry.h"

wxString MakerSiteUrl() {
    return CProfile::Instance().GetString(L"Settings", L"MakerSiteUrl", L"http://www.velkorkm.com/");
}

// Without an application object the title is just the prefix 关于, since the name part is then an
// empty string.
CAboutDlg::CAboutDlg(wxWindow* parent)
    : wxDialog(parent, 100,
               wxString::Format(L"关于%s", wxTheApp ? wxTheApp->GetAppDisplayName() : wxString())) {
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    m_version = new wxStaticText(
        this, 1003, wxString::Format(L"%s v%d.%d", L"Velkor网络知识文件管理系统--知识库访问客户端", 4, 6));
    wxFont bold = wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT);
    bold.SetWeight(wxFONTWEIGHT_BOLD);
    m_version->SetFont(bold);
    m_notice = new wxStaticText(
        this, 1002,
        wxString::Format(L"版权所有 (C) %d ORVANTE。保留所有权利。", wxDateTime::Now().GetYear()));
    m_site = new wxHyperlinkCtrl(this, 1000, MakerSiteUrl(), MakerSiteUrl());
    sizer->Add(m_version, 0, wxALL, 12);
    sizer->Add(m_notice, 0, wxLEFT | wxRIGHT, 12);
    sizer->Add(m_site, 0, wxALL, 12);
    sizer->Add(new wxButton(this, wxID_OK, L"确定"), 0, wxALIGN_RIGHT | wxALL, 12);
    // Comes after the last Add: the fitted size, which also becomes the minimum size, is computed
    // from the items present at this moment.
    SetSizerAndFit(sizer);
}

wxString CAboutDlg::GetVersionText() const {
    return m_version->GetLabel();
}
wxString CAboutDlg::GetNoticeText() const {
    return m_notice->GetLabel();
}
wxString CAboutDlg::GetSiteUrl() const {
    return m_site->GetURL();
}
