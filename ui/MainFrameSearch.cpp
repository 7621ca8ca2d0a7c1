// The main frame's side of the search: the dialog of the menu bar's 32823 (routed by the frame's
// table) and of the library tree's 763, and the results view on the frame.
#include "ui/CommandIds.h"
#include "ui/MainFrame.h"
#include "ui/NetResourceViewPane.h"
#include "ui/SearchItemView.h"
#include "ui/SearchSourceDlg.h"

void CMainFrame::BindSearchCommands() {
    if (m_wndSearchItemView)
        m_wndSearchItemView->SetFrame(this);
    if (m_wndNetResourceView)
        m_wndNetResourceView->m_runItemSearch = [this] { RunSearchDialog(); };
    m_runLibrarySearch = [this] { RunSearchDialog(); };
}

void CMainFrame::RunSearchDialog() {
    if (LibrarySession().m_nLibraryId == -1 || m_pSearchSourceDlg)
        return;
    CSearchSourceDlg dlg(nullptr, *this);
    if (m_runSearchDialog)
        m_runSearchDialog(dlg);
    else
        dlg.ShowModal();
}
