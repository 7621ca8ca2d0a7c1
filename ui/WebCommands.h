// The main window's web side: the address bar, the navigation every other part uses to show a
// page, the list of open web views and which of them is active, the commands that open pages, the
// text size, the browser options, and what the web views ask of the main window (CWebViewHost):
// status line, page progress, save settings, bookmarking into the site navigation and filing a
// page into the library. Owned by CMainFrame; everything runs on the GUI thread.
#pragma once
#include <wx/event.h>
#include <wx/string.h>

#include <memory>
#include <vector>

#include "ui/AddressHistory.h"
#include "views/WebViewHost.h"

class CMainFrame;
class CChildFrameBase;
class CHtmlViewsView;

// The documents pane's new-document command for a web page ("将当前网页入知识库" asks it to open the
// new-document dialog, which offers the last page title as the name).
class CWebPageFiler {
  public:
    virtual ~CWebPageFiler() = default;
    virtual bool CanNewDocument() const = 0;  // as the new-document command is enabled
    virtual void NewWebDocument() = 0;
};

class CWebCommands : public CWebViewHost, public wxEvtHandler {
  public:
    explicit CWebCommands(CMainFrame& frame);
    ~CWebCommands() override;
    // Binds the commands and the address bar, installs itself as the web views' host, connects
    // the navigation panes and reads the typed-address history.
    void Install();
    void SetPageFiler(CWebPageFiler* filer) { m_pFiler = filer; }  // nullptr: the built-in stub

    // ---- operations the other parts use
    // Shows a page: in the active web view when one is active, else in a new web page window.
    CHtmlViewsView* NavigateTo(const wxString& address);
    void GoToAddress(const wxString& address);  // the address bar shows it, then as the Go button
    bool SaveActiveWebPage(const wxString& folder);
    // 1 the find dialog, 3 the browser options; 0 for anything else or no view.
    int ExecBrowserCommand(int command, CHtmlViewsView* view);
    CHtmlViewsView* NewHtmlDocument();  // a new web page window, listed; nullptr on failure
    CHtmlViewsView* ActiveWebView() const;
    void LoadTypedAddresses();
    // A document window became the active one (nullptr: none): the active flags and the address bar.
    void OnDocumentFrameActivated(CChildFrameBase* frame);

    // ---- the commands (public for the tests that drive them)
    void OnAddressEnter(bool modifier);  // Ctrl or Shift held
    void OnAddressGo();
    void OnAddressSelect();
    void OnNewBlankPage();
    void OnNewHomePage();
    void OnNewCurrentPage();
    void OnTextSize(int command);
    void OnInternetOptions();

    wxString KeywordEndpoint() const;
    std::vector<wxString> AddressList() const;  // the address bar's list entries

    int m_nAutoSaveFormat = 2;
    int m_nLibraryFormat = 2;
    int m_nSaveMode = 0;
    wxString m_strLastPageTitle;

    // ---- CWebViewHost
    void SetAddressText(const wxString& text) override;
    void SetMessageText(const wxString& text) override;
    void SetPageProgress(int percent) override;
    void SetLastPageTitle(const wxString& title) override { m_strLastPageTitle = title; }
    wxString GetLastPageTitle() const override { return m_strLastPageTitle; }
    wxString GetHomePage() const override;
    CHtmlViewsView* OpenWebWindow() override { return NewHtmlDocument(); }
    int GetSaveFormat() const override { return m_nSaveMode == 0 ? m_nAutoSaveFormat : m_nLibraryFormat; }
    void SetSaveMode(int mode) override { m_nSaveMode = mode; }
    bool EnsureFolder(const wxString& folder) override;
    wxString GetLocalFolder() const override { return m_strLocalFolder; }
    // The local file browser's folder, where "自动当前网页保存" saves.
    void SetLocalFolder(const wxString& folder) { m_strLocalFolder = folder; }
    void BookmarkPage(const wxString& title, const wxString& address) override;
    void FileIntoLibrary() override;
    bool CanFileIntoLibrary() const override;

  private:
    void BindCommands();
    void OnViewCommand(wxCommandEvent& event);
    void OnUpdateViewCommand(wxUpdateUIEvent& event);
    void UpdateCompletion();

    CMainFrame& m_frame;
    CAddressHistory m_history;
    CWebPageFiler* m_pFiler = nullptr;
    std::unique_ptr<CWebPageFiler> m_pStubFiler;
    wxString m_strLocalFolder;
};
