/*
 * Runs the client from start-up to exit. OnInit collects the command line and InitInstance then
 * goes through checks, options, profile, templates and main frame, in an order where later steps
 * use what earlier ones set up. Menu commands reach OnCommand, which works on the templates and
 * the frame. Two process-wide callbacks set in the constructor give the views the overwrite flag
 * and a way to refresh each other. ExitInstance saves the recent files and releases what start-up
 * acquired.
 */
#include "app/KelmarApp.h"

#include <wx/filedlg.h>
#include <wx/printdlg.h>
#include <wx/weakref.h>

#include <clocale>

#include "app/AboutDlg.h"
#include "kb/UTil.h"
#include "platform/core/ProgramPath.h"
#include "platform/core/Registry.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/StringTable.h"
#include "platform/ui/SystemInit.h"
#include "transfer/engine/OptionsStore.h"
#include "ui/BearchStationPane.h"
#include "ui/CurrentPane.h"
#include "ui/MainFrame.h"
#include "views/HtmlViewsView.h"
#include "views/KelmarView.h"
#include "views/RichEditControlView.h"

void UseUtf8NarrowText() {
    // Narrow texts handed to wx are UTF-8 (our sources are), whatever locale the session has.
    if (!std::setlocale(LC_CTYPE, "C.UTF-8"))
        std::setlocale(LC_CTYPE, "en_US.UTF-8");
}

// The dynamic_cast gives nullptr both when no application exists and when the running one is of
// another class, so callers test the result.
CKelmarApp* GetKelmarApp() {
    return dynamic_cast<CKelmarApp*>(wxApp::GetInstance());
}

CKelmarApp::CKelmarApp() {
    // Constructed without a name: the name is the string-table title.
    SetAppDisplayName(LoadResString(IDS_APP_TITLE));
    Bind(wxEVT_MENU, &CKelmarApp::OnCommand, this);
    // Both callbacks look the application up on each call instead of capturing this. With no
    // CKelmarApp running, the flag reads as 0 and an update request does nothing.
    SetOverwriteFlagSource([] {
        CKelmarApp* app = GetKelmarApp();
        return app ? app->m_bOverwrite : 0;
    });
    SetTextViewsUpdater([](CView* sender) {
        if (CKelmarApp* app = GetKelmarApp())
            app->UpdateTextViews(sender);
    });
}

CKelmarApp::~CKelmarApp() {
    // Empty functions replace the callbacks, so that no view calls into the application after it
    // is gone.
    SetOverwriteFlagSource({});
    SetTextViewsUpdater({});
}

bool CKelmarApp::OnInit() {
    UseUtf8NarrowText();
    m_commandLineFiles.clear();
    // Starts at 1 because argv[0] is the program itself.
    for (int i = 1; i < argc; ++i) m_commandLineFiles.push_back(argv[i]);
    return InitInstance();
}

int CKelmarApp::OnExit() {
    int rc = ExitInstance();
    wxApp::OnExit();
    return rc;
}

bool CKelmarApp::InitInstance() {
    // The start-up in its order; every refusal ends the program.
    InitRichEditLibrary();
    if (!InitSockets()) {
        VkMessageBox(L"SOCKET启动失败");
        return false;
    }
    // The program folder.
    std::wstring module = GetModuleFilePath();
    size_t slash = module.rfind(L'/');
    if (module.empty() || slash == std::wstring::npos)
        return false;
    // Keeps the slash, so names can be appended directly: /opt/km/client gives /opt/km/.
    std::wstring folder = module.substr(0, slash + 1);
    // ResourceConfig beside the program: the list files are written below it.
    CUTil util;
    std::wstring resourceConfig = folder + L"ResourceConfig";
    // Creation is tried only when the folder is missing. If that fails too, the user is asked to
    // create it by hand and start-up ends.
    if (!util.DirectoryExists(resourceConfig) && !util.CreateDirectoryPath(resourceConfig)) {
        VkMessageBox(
            wxString::Format(L"请手动创建文件夹%s,并将该文件夹设置为可写状态", wxString(resourceConfig)));
        return false;
    }
    EnableControlContainer();
    SetProcessDpiAware();
    InitOle();
    EnableThreeDControls();
    // The socket library, version 1.1 exactly.
    WORD offered = 0;
    if (StartWinsock(MAKEWORD(1, 1), &offered) != 0) {
        VkMessageBox(LoadResString(IDS_SOCKET_INIT), wxString(), wxOK | wxICON_ERROR);
        return false;
    }
    // The low byte is the major version and the high byte the minor one, so only 0x0101 passes.
    // The library did start here, and m_bWinsockStarted is still false, so the cleanup has to be
    // done on the spot.
    if ((offered & 0xFF) != 1 || ((offered >> 8) & 0xFF) != 1) {
        CleanupWinsock();
        VkMessageBox(LoadResString(IDS_SOCKET_INIT), wxString(), wxOK | wxICON_ERROR);
        return false;
    }
    // From here on ExitInstance is responsible for the matching cleanup.
    m_bWinsockStarted = true;
    m_strProgramFolder = folder;
    // The engine speaks English whatever the option held; an empty value stays empty
    // Options are written on engine threads too: the store's boxes reach the GUI thread posted.
    OptionsStore::SetMessageBoxHandler([](UINT id, const std::wstring& text) {
        VkPostMessageBox(text.empty() ? LoadResString(id) : wxString(text), wxString(), wxOK | wxICON_ERROR);
    });
    std::wstring language = OptionsStore::GetOptionString(OPTION_LANGUAGE);
    if (!language.empty() && language != L"English")
        OptionsStore::SetOptionString(OPTION_LANGUAGE, L"English");
    // The transfer options and the speed limits.
    OptionsStore::UsesXmlFile();
    if (!OptionsStore::LoadSpeedLimitRules())
        return false;
    InitCommonControls();
    // The profile's key first: the recent-file list is read from it.
    CProfile::Instance().SetRegistryKey(L"ORVANTE KMS_CLIENT");
    CProfile::Instance().SetAppName(LoadResString(IDS_APP_TITLE).ToStdWstring());
    LoadRecentFiles();
    // The templates: text first, so that files opened by name are text documents
    m_templates.clear();
    m_templates.push_back(MakeTextTemplate(IDR_DOCUMENT));
    m_templates.push_back(MakeRichTextTemplate(IDR_DOCUMENT));
    m_templates.push_back(MakeWebTemplate(IDR_DOCUMENT));
    // The vector owns the templates; these are plain pointers into it, valid until it is cleared.
    // The indexes must follow the push_back order above.
    m_pTextTemplate = m_templates[0].get();
    m_pRichTextTemplate = m_templates[1].get();
    m_pWebTemplate = m_templates[2].get();
    // The main frame.
    auto* frame = new CMainFrame();
    // Templates and the open callback are handed over before LoadFrame, so they are in place while
    // the frame builds its contents.
    frame->SetTemplates(m_pTextTemplate, m_pRichTextTemplate, m_pWebTemplate);
    frame->m_openDocumentFile = [this](const wxString& path) { return OpenDocumentFile(path); };
    if (!frame->LoadFrame(GetAppDisplayName())) {
        // A top-level window is removed with Destroy, not delete. m_pMainFrame has not been set
        // yet, so nothing refers to the failed frame.
        frame->Destroy();
        return false;
    }
    m_pMainFrame = frame;
    SetTopWindow(frame);
    frame->DragAcceptFiles(true);
    frame->Maximize(true);
    frame->Show(true);
    frame->m_nFontSize = CProfile::Instance().GetInt(L"Settings", L"DefFontSize", 2);
    // The files named on the command line, or the help start page. The window is shown first; the
    // help page's web engine takes long to start and comes once the loop runs.
    if (!m_commandLineFiles.empty()) {
        // A file that cannot be opened is reported and the loop goes on; it does not stop the
        // start-up.
        for (const wxString& file : m_commandLineFiles) {
            if (!OpenDocumentFile(file))
                VkMessageBox(wxString::Format(L"无法打开文件%s", file), L"错误", wxOK | wxICON_EXCLAMATION);
        }
    } else {
        // The deferred call may run after the user has closed the window. The weak reference is
        // then empty, and IsBeingDeleted covers a frame already on its way out.
        wxWeakRef<CMainFrame> shown(frame);
        CallAfter([shown] {
            if (shown && !shown->IsBeingDeleted())
                shown->OpenHelpIndex();
        });
    }
    return true;
}

int CKelmarApp::ExitInstance() {
    // The list is saved only if it was loaded. Otherwise an empty list would blank the entries
    // stored in the profile.
    if (m_bRecentFilesLoaded) {
        SaveRecentFiles();
        m_bRecentFilesLoaded = false;
    }
    OptionsStore::FreeSpeedLimitRules();
    if (m_bWinsockStarted) {
        CleanupWinsock();
        m_bWinsockStarted = false;
    }
    UninitializeCom();
    // The templates outlive the frame, so their host pointer is cleared here.
    for (auto& t : m_templates) t->SetHost(nullptr);
    m_pMainFrame = nullptr;
    return 0;
}

// Sees key events before any window handles them. Event_Skip lets normal processing continue, so
// the focused control still receives the Insert key.
int CKelmarApp::FilterEvent(wxEvent& event) {
    if (event.GetEventType() == wxEVT_KEY_DOWN &&
        static_cast<wxKeyEvent&>(event).GetKeyCode() == WXK_INSERT) {
        m_bOverwrite = m_bOverwrite ? 0 : 1;
    }
    return Event_Skip;
}

void CKelmarApp::OnCommand(wxCommandEvent& event) {
    switch (event.GetId()) {
        case ID_APP_ABOUT:
            OnAppAbout();
            break;
        case ID_WINDOW_CLOSE_ALL_PAGES:
            OnCloseAllPages();
            break;
        case ID_FILE_NEW:
        case ID_NEW_RESOURCE:
            OnFileNew();
            break;
        case ID_FILE_OPEN:
            OnFileOpen();
            break;
        case ID_FILE_PRINT_SETUP:
            OnPrintSetup();
            break;
        default:
            // Skipping passes commands not listed here on to other handlers; without it they would
            // end here.
            event.Skip();
            break;
    }
}

void CKelmarApp::OnAppAbout() {
    CAboutDlg dlg(m_pMainFrame.get());
    dlg.ShowModal();
}

// Template documents are closed first, which works even without a frame. The session's documents,
// the rows of the current pane and the list of web views all hang on the frame and are left alone
// once it is gone.
void CKelmarApp::OnCloseAllPages() {
    for (auto& t : m_templates) t->CloseAllDocuments();
    CMainFrame* frame = m_pMainFrame.get();
    if (!frame)
        return;
    frame->Session().Documents().CloseAllDocuments();
    if (frame->m_wndCurrentPane)
        frame->m_wndCurrentPane->RemoveAllDocumentRows();
    frame->m_webViews.clear();
}

void CKelmarApp::OnFileNew() {
    if (m_pMainFrame)
        m_pMainFrame->OpenHelpIndex();
}

void CKelmarApp::OnFileOpen() {
    if (!m_pMainFrame || !m_pTextTemplate)
        return;
    wxFileDialog dlg(m_pMainFrame, wxString(), wxString(), wxString(), "*", wxFD_OPEN | wxFD_FILE_MUST_EXIST);
    if (dlg.ShowModal() == wxID_OK)
        OpenDocumentFile(dlg.GetPath());
}

void CKelmarApp::OnPrintSetup() {
    // The dialog works on its own copy of the data. The settings are copied back only on OK and
    // then serve as the starting point next time.
    if (!m_pageSetup)
        m_pageSetup = std::make_unique<wxPageSetupDialogData>();
    wxPageSetupDialog dlg(m_pMainFrame.get(), m_pageSetup.get());
    if (dlg.ShowModal() == wxID_OK)
        *m_pageSetup = dlg.GetPageSetupDialogData();
}

bool CKelmarApp::OpenDocumentFile(const wxString& path) {
    if (!m_pTextTemplate || !m_pTextTemplate->OpenDocumentFile(path))
        return false;
    // Removing the path first prevents duplicates and moves a reopened file to the front: A, B, C,
    // D becomes C, A, B, D after opening C. A new file E then pushes D out. A failed open returns
    // earlier and leaves the list unchanged.
    std::erase(m_recentFiles, path);
    m_recentFiles.insert(m_recentFiles.begin(), path);
    if (m_recentFiles.size() > RECENT_FILE_COUNT)
        m_recentFiles.resize(RECENT_FILE_COUNT);
    return true;
}

// Empty entries are skipped, so gaps close up: with only File1 and File3 stored, they become
// positions 0 and 1.
void CKelmarApp::LoadRecentFiles() {
    m_recentFiles.clear();
    m_bRecentFilesLoaded = true;
    for (int i = 1; i <= RECENT_FILE_COUNT; ++i) {
        std::wstring f = CProfile::Instance().GetString(L"Recent File List", L"File" + std::to_wstring(i));
        if (!f.empty())
            m_recentFiles.push_back(f);
    }
}

void CKelmarApp::SaveRecentFiles() {
    for (int i = 1; i <= RECENT_FILE_COUNT; ++i) {
        size_t k = static_cast<size_t>(i - 1);
        std::wstring value = k < m_recentFiles.size() ? m_recentFiles[k].ToStdWstring() : std::wstring();
        std::wstring name = L"File" + std::to_wstring(i);
        // An empty value is written only over an existing entry. With two files in the list, File1
        // and File2 are written, while File3 and File4 are blanked if present and otherwise not
        // created.
        if (!value.empty() || CProfile::Instance().HasValue(L"Recent File List", name))
            CProfile::Instance().WriteString(L"Recent File List", name, value);
    }
}

// Goes through the text template's documents only; rich text and web documents are not notified.
void CKelmarApp::UpdateTextViews(CView* sender) {
    if (!m_pTextTemplate)
        return;
    for (CDocument* doc : m_pTextTemplate->Documents()) doc->UpdateAllViews(sender, HINT_OVERWRITE_MODE);
}
