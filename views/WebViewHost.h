// What the web page views need of the main window: the address bar, the status bar, the list of open
// web views, the save settings and the panes a page is filed into. The main window installs itself
// with SetWebViewHost; without a host the views show pages and report nothing.
#pragma once
#include <wx/string.h>

class CHtmlViewsView;

class CWebViewHost {
  public:
    virtual ~CWebViewHost() = default;
    virtual void SetAddressText(const wxString& text) = 0;
    virtual void SetMessageText(const wxString& text) = 0;  // the status bar's message pane
    virtual void SetPageProgress(int percent) = 0;          // the status bar's page progress
    virtual void SetLastPageTitle(const wxString& title) = 0;
    virtual wxString GetLastPageTitle() const = 0;
    virtual wxString GetHomePage() const = 0;
    // A new web page window whose view is in the list of open web views; nullptr when none was made.
    virtual CHtmlViewsView* OpenWebWindow() = 0;
    // The format (1 complete, 2 archive, 3 HTML only) for the current save mode (0 auto-save,
    // 1 knowledge base).
    virtual int GetSaveFormat() const = 0;
    virtual void SetSaveMode(int mode) = 0;
    // Makes sure the folder exists, reporting a failure; false for an empty folder, without a message.
    virtual bool EnsureFolder(const wxString& folder) = 0;
    virtual wxString GetLocalFolder() const = 0;  // the local file browser's folder, empty when none
    virtual void BookmarkPage(const wxString& title, const wxString& address) = 0;
    virtual void FileIntoLibrary() = 0;           // the new-document command for a web page
    virtual bool CanFileIntoLibrary() const = 0;  // enabled like the new-document command
};

void SetWebViewHost(CWebViewHost* host);
CWebViewHost* GetWebViewHost();
