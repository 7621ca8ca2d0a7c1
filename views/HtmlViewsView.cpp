#include "views/HtmlViewsView.h"

#include <wx/filename.h>
#include <wx/filesys.h>
#include <wx/sizer.h>

bool CHtmlViewsDoc::OnOpenDocument(const wxString& path) {
    return wxFileName::FileExists(path);
}

CHtmlViewsView::CHtmlViewsView(wxWindow* parent) : wxPanel(parent, wxID_ANY) {
    SetSizer(new wxBoxSizer(wxVERTICAL));
    if (wxWebView::IsBackendAvailable(wxWebViewBackendDefault)) {
        m_browser = wxWebView::New(this, wxID_ANY, wxWebViewDefaultURLStr);
        if (m_browser)
            GetSizer()->Add(m_browser, 1, wxEXPAND);
    }
}

bool CHtmlViewsView::Navigate(const wxString& url) {
    m_address = url;
    if (!m_browser)
        return false;
    m_browser->LoadURL(url);
    return true;
}

wxString CHtmlViewsView::GetCurrentAddress() const {
    return m_address;
}

void CHtmlViewsView::OnInitialUpdate() {
    CDocument* doc = GetDocument();
    if (doc && !doc->GetPathName().empty())
        Navigate(FileUrl(doc->GetPathName()));
}

wxString FileUrl(const wxString& path) {
    return wxFileSystem::FileNameToURL(wxFileName(path));
}

std::unique_ptr<CMultiDocTemplate> MakeWebTemplate(unsigned resourceId) {
    return MakeDocTemplate<CHtmlViewsDoc, CChildHtmlFrame, CHtmlViewsView>(resourceId);
}
