// A view that hosts the browser (from the browser module) and turns its events into virtual
// operations: the base of every web page view. The browser calls are guarded: without a browser they
// do nothing and give their empty result, and the view shows why it has none.
#pragma once
#include <wx/panel.h>

#include <memory>

#include "views/DocTemplate.h"
#include "views/WebBrowser.h"

class CFixedHtmlView : public wxPanel, public CView, public CBrowserEvents {
  public:
    static constexpr int kBrowserId = 100;
    explicit CFixedHtmlView(wxWindow* parent);
    ~CFixedHtmlView() override;

    CWebBrowser* GetBrowser() const { return m_browser.get(); }
    // Why the view has no browser; empty when it has one.
    wxString GetBrowserError() const { return m_strBrowserError; }
    wxString GetLocationURL() const;   // empty without a page
    wxString GetLocationName() const;  // the page title
    // Loads the address (an address without a scheme is made loadable as a browser does).
    void Navigate2(const wxString& url);
    void GoBack();
    void GoForward();
    void GoHome();  // the host's home page
    void Stop();
    void Refresh2();  // a complete reload; the loading percentage starts again
    bool CanGoBack() const;
    bool CanGoForward() const;

    int m_nLoadPercent = 0;  // 0 to 100

  protected:
    // The events, as the browser reports them; the base classes do nothing.
    virtual void OnNavigateComplete2(const wxString& url) { (void)url; }
    virtual void OnStatusTextChange(const wxString& text) { (void)text; }
    virtual void OnProgressChange(long long progress, long long maximum) { (void)progress, (void)maximum; }
    virtual void OnTitleChange(const wxString& title) { (void)title; }
    // The page asks for a new window for url; answer true when it was opened elsewhere.
    virtual bool OnNewWindow2(const wxString& url) {
        (void)url;
        return false;
    }
    virtual void OnDocumentComplete(const wxString& url) { (void)url; }

  private:
    void OnBrowserNavigating(const wxString& url, const wxString& target) override;
    void OnBrowserNavigated(const wxString& url) override { OnNavigateComplete2(url); }
    void OnBrowserLoaded(const wxString& url) override;
    void OnBrowserError(const wxString& url) override;
    void OnBrowserTitle(const wxString& title) override { OnTitleChange(title); }
    void OnBrowserNewWindow(const wxString& url) override { OnNewWindow2(url); }
    void OnBrowserStatusText(const wxString& text) override { OnStatusTextChange(text); }
    void OnBrowserProgress(long long progress, long long maximum) override {
        OnProgressChange(progress, maximum);
    }
    void OnBrowserCloseRequest() override;

    std::unique_ptr<CWebBrowser> m_browser;
    wxString m_strBrowserError;
    bool m_bInitialPage = true;  // the browser's first, empty page has not completed yet
};
