// The main window's web operations, as the other parts call them; the work is CWebCommands'.
#include "ui/MainFrame.h"
#include "ui/WebCommands.h"

// Until this has run, the methods below do nothing and answer with a null view, false or 0, so
// other parts may call them early.
void CMainFrame::InstallWebCommands() {
    m_pWebCommands = std::make_unique<CWebCommands>(*this);
    m_pWebCommands->Install();
}

// Null is a normal answer before InstallWebCommands, so callers must test the view before using
// it.
CHtmlViewsView* CMainFrame::NavigateTo(const wxString& url) {
    return m_pWebCommands ? m_pWebCommands->NavigateTo(url) : nullptr;
}

void CMainFrame::GoToAddress(const wxString& address) {
    if (m_pWebCommands)
        m_pWebCommands->GoToAddress(address);
}

void CMainFrame::SetAddressText(const wxString& text) {
    if (m_pWebCommands)
        m_pWebCommands->SetAddressText(text);
}

bool CMainFrame::SaveActiveWebPage(const wxString& folder) {
    return m_pWebCommands && m_pWebCommands->SaveActiveWebPage(folder);
}

int CMainFrame::ExecBrowserCommand(int command, CHtmlViewsView* view) {
    return m_pWebCommands ? m_pWebCommands->ExecBrowserCommand(command, view) : 0;
}
