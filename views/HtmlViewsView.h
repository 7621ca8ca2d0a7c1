// The web page kind: a page in a wxWebView.
#pragma once
#include <wx/webview.h>

#include "views/DocTemplate.h"

class CHtmlViewsDoc : public CDocument {
  public:
    bool OnOpenDocument(const wxString& path) override;
};

class CChildHtmlFrame : public CChildFrameBase {};

class CHtmlViewsView : public wxPanel, public CView {
  public:
    explicit CHtmlViewsView(wxWindow* parent);
    bool Navigate(const wxString& url);  // false when no web engine is available
    wxString GetCurrentAddress() const;  // the address asked for last
    wxWebView* GetBrowser() const { return m_browser; }
    void OnInitialUpdate() override;

  private:
    wxWebView* m_browser = nullptr;
    wxString m_address;
};

std::unique_ptr<CMultiDocTemplate> MakeWebTemplate(unsigned resourceId);
// A file path as the address a web view takes.
wxString FileUrl(const wxString& path);
