// The client's application object: the start-up checks, the three document templates, the main frame,
// the Insert key's overwrite flag and the application-wide commands.
#pragma once
#include <wx/app.h>
#include <wx/cmndata.h>
#include <wx/weakref.h>

#include <memory>
#include <vector>

#include "ui/MainFrame.h"
#include "views/DocTemplate.h"

// Application-wide command ids.
constexpr int ID_APP_ABOUT = 57664;
constexpr int ID_WINDOW_CLOSE_ALL_PAGES = 32821;
constexpr int ID_FILE_NEW = 57600;
constexpr int ID_NEW_RESOURCE = 117;
constexpr int ID_FILE_OPEN = 57601;
constexpr int ID_FILE_PRINT_SETUP = 57606;

constexpr int RECENT_FILE_COUNT = 4;
constexpr int OPTION_LANGUAGE = 25;  // transfer option "Language"

class CKelmarApp : public wxApp {
  public:
    CKelmarApp();
    ~CKelmarApp() override;

    bool OnInit() override;  // takes the command line, then InitInstance
    int OnExit() override;   // ExitInstance

    // The start-up in its order; false ends the program. The main frame exists afterwards.
    bool InitInstance();
    int ExitInstance();

    // Insert toggles the overwrite flag once per key press, whichever window has the focus.
    int FilterEvent(wxEvent& event) override;

    void OnAppAbout();
    void OnCloseAllPages();
    void OnFileNew();
    void OnFileOpen();
    void OnPrintSetup();
    // Tells every text view but sender to apply the overwrite flag.
    void UpdateTextViews(CView* sender);

    // Opens a file as a text document and puts it at the top of the recent-file list; false when
    // it cannot be read.
    bool OpenDocumentFile(const wxString& path);
    // The recent-file list, most recent first, at most RECENT_FILE_COUNT entries; kept in the profile
    // section "Recent File List" as File1, File2, ...
    const std::vector<wxString>& RecentFiles() const { return m_recentFiles; }
    void LoadRecentFiles();
    void SaveRecentFiles();

    CMainFrame* GetMainFrame() const { return m_pMainFrame.get(); }
    // Files the start-up opens (the command line after the program name).
    void SetCommandLineFiles(std::vector<wxString> files) { m_commandLineFiles = std::move(files); }

    CMultiDocTemplate* m_pRichTextTemplate = nullptr;
    CMultiDocTemplate* m_pTextTemplate = nullptr;
    CMultiDocTemplate* m_pWebTemplate = nullptr;
    int m_bOverwrite = 0;
    wxString m_strProgramFolder;  // with a trailing "/"

  private:
    void OnCommand(wxCommandEvent& event);
    std::vector<std::unique_ptr<CMultiDocTemplate>> m_templates;  // in registration order
    std::vector<wxString> m_commandLineFiles;
    std::vector<wxString> m_recentFiles;
    bool m_bRecentFilesLoaded = false;                   // this run's list, to be saved at the exit
    std::unique_ptr<wxPageSetupDialogData> m_pageSetup;  // made on first use, after wx has started
    wxWeakRef<CMainFrame> m_pMainFrame;                  // empty once the window is gone
    bool m_bWinsockStarted = false;
};

// Makes wx read narrow texts as UTF-8; the program and the GUI tests call it once wx has started.
void UseUtf8NarrowText();

// The running application object, or nullptr when the program's wxApp is another one.
CKelmarApp* GetKelmarApp();
