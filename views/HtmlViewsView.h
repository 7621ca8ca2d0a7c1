// The web page kind: web pages and HTML description pages in the client's browser view. The view
// adds to the browser view the navigation, print and edit actions, saving the page in a chosen
// format, filing it into the library or the site navigation, pop-ups as new web page windows, the
// status line, the loading progress and the address bar.
#pragma once
#include <wx/fdrepdlg.h>

#include "views/DocTemplate.h"
#include "views/FixedHtmlView.h"
#include "views/WebViewRules.h"

class CHtmlViewsDoc : public CDocument {
  public:
    bool OnOpenDocument(const wxString& path) override;
};

class CChildHtmlFrame : public CChildFrameBase {};

// What the view's commands do; the main window maps its command ids to them.
enum class WebAction {
    Back,
    Forward,
    Stop,
    Refresh,
    Home,
    SaveAs,     // asks for a file and a format
    AutoSave,   // into the local file browser's folder, in the auto-save format
    ToLibrary,  // files the page into the library (the new-document command)
    Bookmark,   // into the current group of the site navigation
    Print,
    Copy,
    Cut,
    Paste,
    SelectAll,
    Find,
};

class CHtmlViewsView : public CFixedHtmlView {
  public:
    explicit CHtmlViewsView(wxWindow* parent);
    ~CHtmlViewsView() override;

    bool Navigate(const wxString& url);  // false when no web engine is available
    wxString GetCurrentAddress() const { return m_strCurrentAddress; }
    void SetCurrentAddress(const wxString& address) { m_strCurrentAddress = address; }
    bool IsActive() const { return m_bActive != 0; }
    void SetActive(bool active) { m_bActive = active ? 1 : 0; }
    void OnInitialUpdate() override;

    void RunAction(WebAction action);
    bool IsActionEnabled(WebAction action) const;

    // Saves the page into the folder in the host's format for its save mode, under a name made from
    // the page title that no file of the folder has yet. False when nothing was saved.
    bool SavePageInto(const wxString& folder);
    // Writes the page to path in the format (the complete format adds the folder "<name>_files").
    bool SavePageAs(const wxString& path, WebSaveFormat format);
    wxString GetLastSavedPath() const { return m_strLastSaved; }
    // The text size 0 (smallest) to 4 (largest).
    void SetTextSize(int size);
    void ShowFindDialog();
    wxFindReplaceDialog* GetFindDialog() const { return m_pFindDialog; }

  protected:
    void OnStatusTextChange(const wxString& text) override;
    void OnProgressChange(long long progress, long long maximum) override;
    void OnTitleChange(const wxString& title) override;
    bool OnNewWindow2(const wxString& url) override;
    void OnDocumentComplete(const wxString& url) override;

  private:
    void OnFind(wxFindDialogEvent& event);
    void SaveAsWithDialog();
    wxString m_strCurrentAddress;
    int m_bActive = 1;
    wxString m_strLastSaved;
    wxFindReplaceData m_findData;
    wxFindReplaceDialog* m_pFindDialog = nullptr;
};

std::unique_ptr<CMultiDocTemplate> MakeWebTemplate(unsigned resourceId);
// A file path as the address a web view takes.
wxString FileUrl(const wxString& path);
