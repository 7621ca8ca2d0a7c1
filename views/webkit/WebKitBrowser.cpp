// The browser module: a wxWebView on WebKitGTK, with the engine settings and signals that wxWebView
// does not offer. Built as a module of its own so that the program links neither.
#include <webkit2/webkit2.h>
#include <wx/webview.h>

#include <algorithm>
#include <memory>

#include "views/WebBrowser.h"

namespace {

// Moving off a link reports an empty text, which lets the sink clear the address it showed. The
// link string belongs to the hit test result and is copied into the wxString.
void OnMouseTarget(WebKitWebView*, WebKitHitTestResult* hit, guint, gpointer data) {
    const char* uri = hit && webkit_hit_test_result_context_is_link(hit)
                          ? webkit_hit_test_result_get_link_uri(hit)
                          : nullptr;
    static_cast<CBrowserEvents*>(data)->OnBrowserStatusText(uri ? wxString::FromUTF8(uri) : wxString());
}

void OnProgress(WebKitWebView* view, GParamSpec*, gpointer data) {
    const double p = webkit_web_view_get_estimated_load_progress(view);
    static_cast<CBrowserEvents*>(data)->OnBrowserProgress(static_cast<long long>(p * 10000.0 + 0.5), 10000);
}

// Only the request is passed on; the browser window stays until its owner destroys it.
void OnClose(WebKitWebView*, gpointer data) {
    static_cast<CBrowserEvents*>(data)->OnBrowserCloseRequest();
}

// The state of one asynchronous browser call that the caller waits for. The callback owns one
// reference, the waiter the other, so a call that outlasts its waiter (time-out) ends safely.
struct Pending {
    bool done = false;
    bool ok = false;
    std::string bytes;
};

// Runs the main loop until the callback sets done or the timer fires. Other GUI events are handled
// meanwhile, so the sink may be called and the user may act before this returns. timeoutMs must
// not be negative: the cast would turn it into a wait of weeks.
bool Wait(const std::shared_ptr<Pending>& pending, int timeoutMs) {
    bool timedOut = false;
    // The timer also guarantees that the blocking iteration below wakes up when nothing else
    // happens.
    guint timer = g_timeout_add(
        static_cast<guint>(timeoutMs),
        [](gpointer flag) -> gboolean {
            *static_cast<bool*>(flag) = true;
            return G_SOURCE_REMOVE;
        },
        &timedOut);
    while (!pending->done && !timedOut) g_main_context_iteration(nullptr, TRUE);
    // A timer that has fired removed itself and must not be removed again. One still running holds
    // the address of the local timedOut and has to go before this function returns.
    if (!timedOut)
        g_source_remove(timer);
    // A result that arrives in the same round as the time-out still counts.
    return pending->done && pending->ok;
}

// Wraps one wxWebView and reaches past it to the WebKit widget for what wxWebView lacks. Events
// come in two ways: the WebKit signals go straight to the sink through the free functions above,
// the wxWidgets events go through the private handlers below. Detach has to cut both.
class CWebKitBrowser : public CWebBrowser {
  public:
    CWebKitBrowser(wxWebView* browser, CBrowserEvents* sink) : m_browser(browser), m_sink(sink) {
        // When the native widget is no WebKit view, m_view stays null. Navigation and editing
        // still work through wxWebView, but the settings, the three signals, SaveArchive and
        // GetMainDocumentBytes do without it.
        m_view = WEBKIT_IS_WEB_VIEW(browser->GetNativeBackend())
                     ? WEBKIT_WEB_VIEW(browser->GetNativeBackend())
                     : nullptr;
        browser->EnableContextMenu(true);
        if (m_view) {
            WebKitSettings* settings = webkit_web_view_get_settings(m_view);
            // Windows open on a click only; a page read from a file reaches no other file.
            webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
            webkit_settings_set_allow_file_access_from_file_urls(settings, FALSE);
            webkit_settings_set_allow_universal_access_from_file_urls(settings, FALSE);
            webkit_settings_set_enable_developer_extras(settings, FALSE);
            // The sink itself is the signal data, and Detach finds these handlers again by that
            // pointer. A handler connected with other data would outlive Detach.
            g_signal_connect(m_view, "mouse-target-changed", G_CALLBACK(OnMouseTarget), sink);
            g_signal_connect(m_view, "notify::estimated-load-progress", G_CALLBACK(OnProgress), sink);
            g_signal_connect(m_view, "close", G_CALLBACK(OnClose), sink);
        }
        browser->Bind(wxEVT_WEBVIEW_NAVIGATING, &CWebKitBrowser::OnNavigating, this);
        browser->Bind(wxEVT_WEBVIEW_NAVIGATED, &CWebKitBrowser::OnNavigated, this);
        browser->Bind(wxEVT_WEBVIEW_LOADED, &CWebKitBrowser::OnLoaded, this);
        browser->Bind(wxEVT_WEBVIEW_ERROR, &CWebKitBrowser::OnError, this);
        browser->Bind(wxEVT_WEBVIEW_TITLE_CHANGED, &CWebKitBrowser::OnTitle, this);
        browser->Bind(wxEVT_WEBVIEW_NEWWINDOW, &CWebKitBrowser::OnNewWindow, this);
    }
    // Does nothing more if the view has detached already, so after Detach this object may be
    // deleted even when the browser window is gone.
    ~CWebKitBrowser() override { Detach(); }

    wxWindow* GetWindow() const override { return m_browser; }
    void* GetNativeBackend() const override { return m_browser->GetNativeBackend(); }

    // Uses m_view and m_browser, so the first call must come while the browser window still
    // exists. Further calls return at once, because the null sink marks the object as detached.
    void Detach() override {
        if (!m_sink)
            return;
        if (m_view)
            g_signal_handlers_disconnect_matched(m_view, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, m_sink);
        // Unbind finds a handler by the same event, method and object as in the constructor; an
        // event added there needs its line here.
        m_browser->Unbind(wxEVT_WEBVIEW_NAVIGATING, &CWebKitBrowser::OnNavigating, this);
        m_browser->Unbind(wxEVT_WEBVIEW_NAVIGATED, &CWebKitBrowser::OnNavigated, this);
        m_browser->Unbind(wxEVT_WEBVIEW_LOADED, &CWebKitBrowser::OnLoaded, this);
        m_browser->Unbind(wxEVT_WEBVIEW_ERROR, &CWebKitBrowser::OnError, this);
        m_browser->Unbind(wxEVT_WEBVIEW_TITLE_CHANGED, &CWebKitBrowser::OnTitle, this);
        m_browser->Unbind(wxEVT_WEBVIEW_NEWWINDOW, &CWebKitBrowser::OnNewWindow, this);
        m_sink = nullptr;
    }

    void LoadURL(const wxString& url) override { m_browser->LoadURL(url); }
    wxString GetCurrentURL() const override { return m_browser->GetCurrentURL(); }
    wxString GetCurrentTitle() const override { return m_browser->GetCurrentTitle(); }
    bool CanGoBack() const override { return m_browser->CanGoBack(); }
    bool CanGoForward() const override { return m_browser->CanGoForward(); }
    void GoBack() override { m_browser->GoBack(); }
    void GoForward() override { m_browser->GoForward(); }
    void Stop() override { m_browser->Stop(); }
    void Reload(bool bypassCache) override {
        m_browser->Reload(bypassCache ? wxWEBVIEW_RELOAD_NO_CACHE : wxWEBVIEW_RELOAD_DEFAULT);
    }
    // Sizes outside the range are clamped, so 7 acts as 4 and -1 as 0. The zoom type is chosen
    // first, so that the size applies to the text alone where the backend can do that.
    void SetTextZoom(int size) override {
        if (m_browser->CanSetZoomType(wxWEBVIEW_ZOOM_TYPE_TEXT))
            m_browser->SetZoomType(wxWEBVIEW_ZOOM_TYPE_TEXT);
        m_browser->SetZoom(static_cast<wxWebViewZoom>(std::clamp(size, 0, 4)));
    }
    int GetZoom() const override { return static_cast<int>(m_browser->GetZoom()); }
    // Translates the flags bit by bit, since BrowserFindFlags has values of its own: 5 is match
    // case plus backwards. Wrapping and highlighting are on for every non-empty search.
    long Find(const wxString& text, int flags) override {
        if (text.empty())
            return m_browser->Find(text);
        int f = wxWEBVIEW_FIND_WRAP | wxWEBVIEW_FIND_HIGHLIGHT_RESULT;
        if (flags & kFindMatchCase)
            f |= wxWEBVIEW_FIND_MATCH_CASE;
        if (flags & kFindWholeWord)
            f |= wxWEBVIEW_FIND_ENTIRE_WORD;
        if (flags & kFindBackwards)
            f |= wxWEBVIEW_FIND_BACKWARDS;
        const long found = m_browser->Find(text, f);
        return found == wxNOT_FOUND ? -1 : found;
    }
    void Print() override { m_browser->Print(); }
    void Copy() override { m_browser->Copy(); }
    void Cut() override { m_browser->Cut(); }
    void Paste() override { m_browser->Paste(); }
    void SelectAll() override { m_browser->SelectAll(); }
    bool RunScript(const wxString& script, wxString* result) override {
        return m_browser->RunScript(script, result);
    }

    BrowserSettings CurrentSettings() const override {
        BrowserSettings s;
        // Without a WebKit view the defaults of BrowserSettings come back. They are the opposite
        // of what the constructor sets for pop-ups, file access and the context menu, so such a
        // browser does not pass for one that was set up.
        if (!m_view)
            return s;
        WebKitSettings* settings = webkit_web_view_get_settings(m_view);
        s.popupsWithoutClick = webkit_settings_get_javascript_can_open_windows_automatically(settings);
        s.fileAccessFromFiles = webkit_settings_get_allow_file_access_from_file_urls(settings);
        s.universalAccessFromFiles = webkit_settings_get_allow_universal_access_from_file_urls(settings);
        s.contextMenu = m_browser->IsContextMenuEnabled();
        s.javascript = webkit_settings_get_enable_javascript(settings);
        return s;
    }

    // Call it before loading the page, as scripts that have run are not undone. No method here
    // turns scripts on again, so later pages in this browser run none either.
    void DisableScripts() override {
        if (m_view)
            webkit_settings_set_enable_javascript(webkit_web_view_get_settings(m_view), FALSE);
    }

    // Starts the save and waits for its callback. False means no WebKit view, a failed save or a
    // time-out. A time-out does not cancel the save, so the file may still be written afterwards.
    bool SaveArchive(const wxString& path, int timeoutMs) override {
        if (!m_view)
            return false;
        auto pending = std::make_shared<Pending>();
        GFile* file = g_file_new_for_path(path.utf8_str());
        webkit_web_view_save_to_file(
            m_view, file, WEBKIT_SAVE_MODE_MHTML, nullptr,
            [](GObject* source, GAsyncResult* result, gpointer data) {
                // Takes over the heap copy of the shared_ptr made for this call and frees it on
                // leaving, whether or not anyone still waits.
                std::unique_ptr<std::shared_ptr<Pending>> p(static_cast<std::shared_ptr<Pending>*>(data));
                GError* error = nullptr;
                (*p)->ok = webkit_web_view_save_to_file_finish(WEBKIT_WEB_VIEW(source), result, &error);
                if (error)
                    g_error_free(error);
                (*p)->done = true;
            },
            new std::shared_ptr<Pending>(pending));
        // Drops only our own reference; the running save holds the file for as long as it needs
        // it.
        g_object_unref(file);
        return Wait(pending, timeoutMs);
    }

    // Fetches the data of the main resource and waits as SaveArchive does. The caller's bytes are
    // changed on success only.
    bool GetMainDocumentBytes(std::string& bytes, int timeoutMs) override {
        WebKitWebResource* resource = m_view ? webkit_web_view_get_main_resource(m_view) : nullptr;
        if (!resource)
            return false;
        auto pending = std::make_shared<Pending>();
        webkit_web_resource_get_data(
            resource, nullptr,
            [](GObject* source, GAsyncResult* result, gpointer data) {
                std::unique_ptr<std::shared_ptr<Pending>> p(static_cast<std::shared_ptr<Pending>*>(data));
                gsize length = 0;
                GError* error = nullptr;
                guchar* got =
                    webkit_web_resource_get_data_finish(WEBKIT_WEB_RESOURCE(source), result, &length, &error);
                if (error)
                    g_error_free(error);
                // The returned buffer decides about success, not the error. It is ours to free,
                // and it is copied by length because the data may contain zero bytes.
                if (got) {
                    (*p)->bytes.assign(reinterpret_cast<const char*>(got), length);
                    (*p)->ok = true;
                    g_free(got);
                }
                (*p)->done = true;
            },
            new std::shared_ptr<Pending>(pending));
        if (!Wait(pending, timeoutMs))
            return false;
        // The callback has finished by now, so nothing else writes to the string being moved out.
        bytes = std::move(pending->bytes);
        return true;
    }

  private:
    // Skip lets wxWidgets go on to other handlers of the event after the sink has heard it; the
    // handlers below do the same, except OnNewWindow.
    void OnNavigating(wxWebViewEvent& event) {
        if (m_sink)
            m_sink->OnBrowserNavigating(event.GetURL(), event.GetTarget());
        event.Skip();
    }
    void OnNavigated(wxWebViewEvent& event) {
        if (m_sink)
            m_sink->OnBrowserNavigated(event.GetURL());
        event.Skip();
    }
    void OnLoaded(wxWebViewEvent& event) {
        if (m_sink)
            m_sink->OnBrowserLoaded(event.GetURL());
        event.Skip();
    }
    void OnError(wxWebViewEvent& event) {
        if (m_sink)
            m_sink->OnBrowserError(event.GetURL());
        event.Skip();
    }
    void OnTitle(wxWebViewEvent& event) {
        if (m_sink)
            m_sink->OnBrowserTitle(event.GetString());
        event.Skip();
    }
    void OnNewWindow(wxWebViewEvent& event) {
        // Not skipped: the browser opens nothing itself.
        if (m_sink)
            m_sink->OnBrowserNewWindow(event.GetURL());
    }

    // Not owned: the parent window destroys it, so this pointer is valid only as long as that
    // window lives.
    wxWebView* m_browser;
    // The WebKit widget inside m_browser, borrowed as well; null when the backend is another one.
    WebKitWebView* m_view = nullptr;
    // Not owned, and null once detached. It must stay alive until Detach, since the signals hold
    // the same pointer.
    CBrowserEvents* m_sink;
};

}  // namespace

// extern "C" keeps the name unmangled and the visibility attribute exports it, so that dlsym finds
// it. The name must match kCreateWebBrowserSymbol, and the signature CreateWebBrowserFn, which the
// cast on the loading side cannot check.
extern "C" __attribute__((visibility("default"))) CWebBrowser* VkCreateWebBrowser(wxWindow* parent, int id,
                                                                                  CBrowserEvents* sink) {
    if (!parent || !sink || !wxWebView::IsBackendAvailable(wxWebViewBackendDefault))
        return nullptr;
    wxWebView* browser = wxWebView::New();
    // A browser whose Create failed is deleted here; after a successful Create the parent owns the
    // window.
    if (!browser || !browser->Create(parent, id, wxString())) {
        delete browser;
        return nullptr;
    }
    // The wrapper belongs to the caller, unlike the window inside it.
    return new CWebKitBrowser(browser, sink);
}
