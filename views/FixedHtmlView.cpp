#include "views/FixedHtmlView.h"

#include <wx/sizer.h>

#include "views/WebViewHost.h"
#include "views/WebViewRules.h"

CFixedHtmlView::CFixedHtmlView(wxWindow* parent) : wxPanel(parent, wxID_ANY) {
    SetSizer(new wxBoxSizer(wxVERTICAL));
    if (!wxWebView::IsBackendAvailable(wxWebViewBackendDefault))
        return;
    m_browser = wxWebView::New();
    if (!m_browser || !m_browser->Create(this, kBrowserId, wxString())) {
        delete m_browser;
        m_browser = nullptr;
        return;
    }
    browserhost::Attach(m_browser, this);
    GetSizer()->Add(m_browser, 1, wxEXPAND);
    m_browser->Bind(wxEVT_WEBVIEW_NAVIGATING, &CFixedHtmlView::OnNavigating, this);
    m_browser->Bind(wxEVT_WEBVIEW_NAVIGATED, &CFixedHtmlView::OnNavigated, this);
    m_browser->Bind(wxEVT_WEBVIEW_LOADED, &CFixedHtmlView::OnLoaded, this);
    m_browser->Bind(wxEVT_WEBVIEW_ERROR, &CFixedHtmlView::OnError, this);
    m_browser->Bind(wxEVT_WEBVIEW_TITLE_CHANGED, &CFixedHtmlView::OnTitle, this);
    m_browser->Bind(wxEVT_WEBVIEW_NEWWINDOW, &CFixedHtmlView::OnNewWindow, this);
}

CFixedHtmlView::~CFixedHtmlView() {
    // The browser outlives this part of the object while the window goes: it must not call back.
    browserhost::Detach(m_browser, this);
}

wxString CFixedHtmlView::GetLocationURL() const {
    if (!m_browser)
        return wxString();
    wxString url = m_browser->GetCurrentURL();
    return url == wxWebViewDefaultURLStr ? wxString() : url;
}

wxString CFixedHtmlView::GetLocationName() const {
    return m_browser ? m_browser->GetCurrentTitle() : wxString();
}

void CFixedHtmlView::Navigate2(const wxString& url) {
    if (m_browser && !url.empty())
        m_browser->LoadURL(wxString(BrowserLoadableAddress(url.ToStdWstring())));
}

void CFixedHtmlView::GoBack() {
    if (m_browser && m_browser->CanGoBack())
        m_browser->GoBack();
}

void CFixedHtmlView::GoForward() {
    if (m_browser && m_browser->CanGoForward())
        m_browser->GoForward();
}

void CFixedHtmlView::GoHome() {
    CWebViewHost* host = GetWebViewHost();
    if (host)
        Navigate2(host->GetHomePage());
}

void CFixedHtmlView::Stop() {
    if (m_browser)
        m_browser->Stop();
}

void CFixedHtmlView::Refresh2() {
    if (m_browser)
        m_browser->Reload(wxWEBVIEW_RELOAD_NO_CACHE);
    m_nLoadPercent = 0;
}

bool CFixedHtmlView::CanGoBack() const {
    return m_browser && m_browser->CanGoBack();
}

bool CFixedHtmlView::CanGoForward() const {
    return m_browser && m_browser->CanGoForward();
}

void CFixedHtmlView::OnBrowserCloseRequest() {
    // The page closed its own window: its web page window goes, after the browser's signal is done.
    CallAfter([this] {
        if (CChildFrameBase* frame = GetParentFrame())
            frame->CloseFrame();
    });
}

void CFixedHtmlView::OnNavigating(wxWebViewEvent& event) {
    // The browser says nothing while it opens a page; the status line shows what it would say.
    if (event.GetTarget().empty())
        OnStatusTextChange(wxS("正在打开网页 ") + event.GetURL() + wxS("..."));
    event.Skip();
}

void CFixedHtmlView::OnNavigated(wxWebViewEvent& event) {
    OnNavigateComplete2(event.GetURL());
    event.Skip();
}

void CFixedHtmlView::OnLoaded(wxWebViewEvent& event) {
    // The empty page the browser starts with is no page of ours: its completion may come after the
    // first real navigation has begun and must not be taken for that page's.
    const bool initial = m_bInitialPage;
    m_bInitialPage = false;
    if (initial && event.GetURL() == wxWebViewDefaultURLStr) {
        event.Skip();
        return;
    }
    OnDocumentComplete(event.GetURL());
    OnStatusTextChange(wxS("完成"));
    event.Skip();
}

void CFixedHtmlView::OnError(wxWebViewEvent& event) {
    m_nLoadPercent = 0;
    OnStatusTextChange(wxString());
    event.Skip();
}

void CFixedHtmlView::OnTitle(wxWebViewEvent& event) {
    OnTitleChange(event.GetString());
    event.Skip();
}

void CFixedHtmlView::OnNewWindow(wxWebViewEvent& event) {
    // The browser opens nothing itself; a window the view opens continues the navigation.
    OnNewWindow2(event.GetURL());
}
