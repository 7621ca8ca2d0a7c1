// Command bars, docking panes, status-bar panes and the saved layout of the main frame. The pane
// windows exist already (CMainFrame::CreatePaneWindows); docking them comes with the pane work, until
// then they stay hidden and the workspace fills the frame.
#include "ui/MainFrame.h"

bool CMainFrame::CreateCommandBars() {
    return true;
}

bool CMainFrame::CreateToolbarsAndMenus() {
    return true;
}

bool CMainFrame::DockPanes() {
    return true;
}

void CMainFrame::CreateStatusBarPanes() {}

void CMainFrame::LoadSavedLayout() {}

void CMainFrame::LoadPaneContents() {}

void CMainFrame::SaveLayout() {}
