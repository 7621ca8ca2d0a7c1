// A view that hosts the browser (a wxWebView child) and turns its events into virtual operations:
// the base of every web page view. The browser calls are guarded: without a browser they do
// nothing and give their empty result.
#pragma once
#include <wx/panel.h>
#include <wx/webview.h>

#include "views/BrowserHost.h"
#include "views/DocTemplate.h"

class CFixedHtmlView : public wxPanel, public CView, public CBrowserEvents {
  public:
    static constexpr int kBrowserId = 100;
    explicit CFixedHtmlView(wxWindow* parent);
    ~CFixedHtmlView() override;

    wxWebView* GetBrowser() const { return m_browser; }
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

    void OnBrowserStatusText(const wxString& text) override { OnStatusTextChange(text); }
    void OnBrowserProgress(long long progress, long long maximum) override {
        OnProgressChange(progress, maximum);
    }
    void OnBrowserCloseRequest() override;

  private:
    void OnNavigating(wxWebViewEvent& event);
    void OnNavigated(wxWebViewEvent& event);
    void OnLoaded(wxWebViewEvent& event);
    void OnError(wxWebViewEvent& event);
    void OnTitle(wxWebViewEvent& event);
    void OnNewWindow(wxWebViewEvent& event);

    wxWebView* m_browser = nullptr;
    bool m_bInitialPage = true;  // the browser's first, empty page has not completed yet
};
