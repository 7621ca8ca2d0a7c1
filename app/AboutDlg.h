// The About box: product name and version, the maker's notice line and a link to the maker's site.
#pragma once
#include <wx/dialog.h>

class wxStaticText;
class wxHyperlinkCtrl;

class CAboutDlg : public wxDialog {
  public:
    explicit CAboutDlg(wxWindow* parent);
    wxString GetVersionText() const;
    wxString GetNoticeText() const;
    wxString GetSiteUrl() const;

  private:
    wxStaticText* m_version = nullptr;
    wxStaticText* m_notice = nullptr;
    wxHyperlinkCtrl* m_site = nullptr;
};

// The maker's web site, a setting ("Settings"/"MakerSiteUrl") with a built-in default.
wxString MakerSiteUrl();
