// The browser of the web views, behind an interface of our own. The browser engine and its GUI
// toolkit binding live in a module of their own ("VelkorWebView.so") that is loaded on the first web
// view, so a client that shows no web page never loads the engine. The module is looked for beside
// the program, then in ../lib/velkorkm; without it the web views say so and show no page.
// The browser host's part: every browser is set up alike (no script-error dialogs, the browser's
// own context menu, no pop-ups without a click, no access across files for file addresses) and
// reports the status text of the link under the mouse, the loading progress and a page closing its
// own window, beside the usual navigation events.
#pragma once
#include <wx/string.h>

#include <string>
#include <vector>

class wxWindow;

// What a web view hears of its browser. Calls come on the GUI thread while the browser is attached.
class CBrowserEvents {
  public:
    virtual ~CBrowserEvents() = default;
    // A navigation starts; target is the frame name, empty for the main frame.
    virtual void OnBrowserNavigating(const wxString& url, const wxString& target) = 0;
    virtual void OnBrowserNavigated(const wxString& url) = 0;
    virtual void OnBrowserLoaded(const wxString& url) = 0;
    virtual void OnBrowserError(const wxString& url) = 0;
    virtual void OnBrowserTitle(const wxString& title) = 0;
    // The page asks for a new window; the browser opens none itself.
    virtual void OnBrowserNewWindow(const wxString& url) = 0;
    virtual void OnBrowserStatusText(const wxString& text) = 0;
    virtual void OnBrowserProgress(long long progress, long long maximum) = 0;
    virtual void OnBrowserCloseRequest() = 0;
};

// The settings as the browser has them now (for tests and the options dialog).
struct BrowserSettings {
    bool popupsWithoutClick = true;
    bool fileAccessFromFiles = true;
    bool universalAccessFromFiles = true;
    bool contextMenu = false;
    bool javascript = true;
};

// The address a browser stands at before its first page.
inline constexpr const char* kBlankPageUrl = "about:blank";

enum BrowserFindFlags : int {
    kFindMatchCase = 1,
    kFindWholeWord = 2,
    kFindBackwards = 4,
};

// One browser: a child window of the view that made it. The window belongs to its parent (it goes
// with it); this object belongs to the view, which detaches it before it goes.
class CWebBrowser {
  public:
    virtual ~CWebBrowser() = default;
    virtual wxWindow* GetWindow() const = 0;
    virtual void* GetNativeBackend() const = 0;  // the engine's own widget
    // No event reaches the sink after this.
    virtual void Detach() = 0;

    virtual void LoadURL(const wxString& url) = 0;
    virtual wxString GetCurrentURL() const = 0;
    virtual wxString GetCurrentTitle() const = 0;
    virtual bool CanGoBack() const = 0;
    virtual bool CanGoForward() const = 0;
    virtual void GoBack() = 0;
    virtual void GoForward() = 0;
    virtual void Stop() = 0;
    virtual void Reload(bool bypassCache) = 0;
    // The text size 0 (smallest) to 4 (largest).
    virtual void SetTextZoom(int size) = 0;
    virtual int GetZoom() const = 0;
    // Finds text from the selection on, wrapping and marking the hits (BrowserFindFlags); an empty
    // text takes the marks away. -1 when nothing was found.
    virtual long Find(const wxString& text, int flags) = 0;
    virtual void Print() = 0;
    virtual void Copy() = 0;
    virtual void Cut() = 0;
    virtual void Paste() = 0;
    virtual void SelectAll() = 0;
    virtual bool RunScript(const wxString& script, wxString* result) = 0;

    virtual BrowserSettings CurrentSettings() const = 0;
    // For pages written from other users' files: no scripts run.
    virtual void DisableScripts() = 0;
    // Saves the shown page as a web archive (MHTML) at path, waiting for the browser at most timeoutMs.
    virtual bool SaveArchive(const wxString& path, int timeoutMs = 30000) = 0;
    // The bytes of the main document as the server sent them (no re-encoding); false when none.
    virtual bool GetMainDocumentBytes(std::string& bytes, int timeoutMs = 30000) = 0;
};

// The module's one entry point, looked up by this name. Gives nullptr when no browser can be made.
extern "C" {
using CreateWebBrowserFn = CWebBrowser* (*)(wxWindow* parent, int id, CBrowserEvents* sink);
}
inline constexpr const char* kCreateWebBrowserSymbol = "VkCreateWebBrowser";
inline constexpr const char* kWebBrowserModuleName = "VelkorWebView.so";

namespace webmodule {
// Makes a browser as a child of parent, loading the module on the first call. On failure nullptr,
// and error says why (the module missing or broken, or the engine failing).
CWebBrowser* CreateBrowser(wxWindow* parent, int id, CBrowserEvents* sink, wxString& error);
// True once the module has been loaded into the process.
bool IsLoaded();
// The folders the module is looked for in, in order; empty for the default ones. The next browser
// looks again (tests point it elsewhere).
void SetSearchFolders(const std::vector<wxString>& folders);
}  // namespace webmodule
