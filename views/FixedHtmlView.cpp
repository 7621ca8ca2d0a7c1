#include "views/FixedHtmlView.h"

#include <wx/sizer.h>
#include <wx/stattext.h>

#include "views/WebViewHost.h"
#include "views/WebViewRules.h"

CFixedHtmlView::CFixedHtmlView(wxWindow* parent) : wxPanel(parent, wxID_ANY) {
    SetSizer(new wxBoxSizer(wxVERTICAL));
    m_browser.reset(webmodule::CreateBrowser(this, kBrowserId, this, m_strBrowserError));
    if (m_browser) {
        GetSizer()->Add(m_browser->GetWindow(), 1, wxEXPAND);
        return;
    }
    // Said where the page would be, so that a missing module is not taken for an empty page.
    GetSizer()->Add(new wxStaticText(this, wxID_ANY, m_strBrowserError), 0, wxALL, 8);
}

CFixedHtmlView::~CFixedHtmlView() {
    // The browser's window outlives this part of the object while the panel goes: it must not call back.
    if (m_browser)
        m_browser->Detach();
}

wxString CFixedHtmlView::GetLocationURL() const {
    if (!m_browser)
        return wxString();
    wxString url = m_browser->GetCurrentURL();
    return url == kBlankPageUrl ? wxString() : url;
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
        m_browser->Reload(true);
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

void CFixedHtmlView::OnBrowserNavigating(const wxString& url, const wxString& target) {
    // The browser says nothing while it opens a page; the status line shows what it would say.
    if (target.empty())
        OnStatusTextChange(wxS("正在打开网页 ") + url + wxS("..."));
}

void CFixedHtmlView::OnBrowserLoaded(const wxString& url) {
    // The empty page the browser starts with is no page of ours: its completion may come after the
    // first real navigation has begun and must not be taken for that page's.
    const bool initial = m_bInitialPage;
    m_bInitialPage = false;
    if (initial && url == kBlankPageUrl)
        return;
    OnDocumentComplete(url);
    OnStatusTextChange(wxS("完成"));
}

void CFixedHtmlView::OnBrowserError(const wxString&) {
    m_nLoadPercent = 0;
    OnStatusTextChange(wxString());
}
