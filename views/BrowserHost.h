// The browser host: how every web view of the client is set up and what it reports beyond what
// wxWebView offers. On WebKitGTK: the settings the host answers with (no script-error dialogs, the
// browser's own context menu, no external object, no pop-ups without a click, no remembered form
// data, no access across files for file addresses), the status text of the link under the mouse,
// the loading progress, a page closing its own window, and saving a page.
#pragma once
#include <wx/string.h>

#include <functional>
#include <string>

class wxWebView;

// What a web view hears of its browser through the host.
class CBrowserEvents {
  public:
    virtual ~CBrowserEvents() = default;
    virtual void OnBrowserStatusText(const wxString& text) = 0;
    virtual void OnBrowserProgress(long long progress, long long maximum) = 0;
    virtual void OnBrowserCloseRequest() = 0;
};

namespace browserhost {

// Applies the host's settings to a new browser and connects its events to sink (until Detach).
void Attach(wxWebView* browser, CBrowserEvents* sink);
void Detach(wxWebView* browser, CBrowserEvents* sink);

// The settings as the browser has them now (for tests and the options dialog).
struct Settings {
    bool popupsWithoutClick = true;
    bool fileAccessFromFiles = true;
    bool universalAccessFromFiles = true;
    bool contextMenu = false;
    bool javascript = true;
};
Settings CurrentSettings(wxWebView* browser);
// For pages written from other users' files: no scripts run.
void DisableScripts(wxWebView* browser);

// Saves the shown page as a web archive (MHTML) at path, waiting for the browser at most timeoutMs.
bool SaveArchive(wxWebView* browser, const wxString& path, int timeoutMs = 30000);
// The bytes of the main document as the server sent them (no re-encoding); false when none.
bool GetMainDocumentBytes(wxWebView* browser, std::string& bytes, int timeoutMs = 30000);
}  // namespace browserhost
