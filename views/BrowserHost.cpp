/*
 * Reaches through wxWebView to the WebKitGTK view beneath it, for settings, signals and calls that
 * need the native object. Attach applies the settings and connects three signals whose handlers
 * pass link text, progress and close requests to a CBrowserEvents sink; Detach disconnects them.
 * SaveArchive and GetMainDocumentBytes start an asynchronous WebKit call and then run the main
 * loop in Wait until its callback reports or the time is up. Without a native view the functions
 * do nothing, or answer with false or default settings.
 */
#include "views/BrowserHost.h"

#include <webkit2/webkit2.h>
#include <wx/webview.h>

#include <memory>

namespace {

// Null for a missing browser, a missing backend or a backend that is not a WebKitWebView; callers
// test for null before using the result.
WebKitWebView* Native(wxWebView* browser) {
    if (!browser)
        return nullptr;
    void* native = browser->GetNativeBackend();
    return native && WEBKIT_IS_WEB_VIEW(native) ? WEBKIT_WEB_VIEW(native) : nullptr;
}

void OnMouseTarget(WebKitWebView*, WebKitHitTestResult* hit, guint, gpointer data) {
    const char* uri = hit && webkit_hit_test_result_context_is_link(hit)
                          ? webkit_hit_test_result_get_link_uri(hit)
                          : nullptr;
    // Off a link the sink gets an empty text, which lets it clear the address shown before.
    static_cast<CBrowserEvents*>(data)->OnBrowserStatusText(uri ? wxString::FromUTF8(uri) : wxString());
}

void OnProgress(WebKitWebView* view, GParamSpec*, gpointer data) {
    const double p = webkit_web_view_get_estimated_load_progress(view);
    // Scales the fraction 0 to 1 to whole steps of 10000; adding 0.5 before the cast rounds to the
    // nearest, so 0.33338 becomes 3334 rather than 3333.
    static_cast<CBrowserEvents*>(data)->OnBrowserProgress(static_cast<long long>(p * 10000.0 + 0.5), 10000);
}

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

// Runs the default main context, so other events of the program are handled while the caller
// waits; callers must expect handlers to run before this returns. Each iteration blocks until
// something happens, and the timer guarantees that something does. False means a time-out or a
// call that finished without success.
bool Wait(const std::shared_ptr<Pending>& pending, int timeoutMs) {
    bool timedOut = false;
    guint timer = g_timeout_add(
        static_cast<guint>(timeoutMs),
        [](gpointer flag) -> gboolean {
            *static_cast<bool*>(flag) = true;
            return G_SOURCE_REMOVE;
        },
        &timedOut);
    while (!pending->done && !timedOut) g_main_context_iteration(nullptr, TRUE);
    // The timer writes to a local variable, so it must be gone before this returns. Once fired it
    // has removed itself, and removing it again would be an error.
    if (!timedOut)
        g_source_remove(timer);
    return pending->done && pending->ok;
}

}  // namespace

namespace browserhost {

void Attach(wxWebView* browser, CBrowserEvents* sink) {
    WebKitWebView* view = Native(browser);
    if (!view)
        return;
    browser->EnableContextMenu(true);
    WebKitSettings* settings = webkit_web_view_get_settings(view);
    // Windows open on a click only; a page read from a file reaches no other file.
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    webkit_settings_set_allow_file_access_from_file_urls(settings, FALSE);
    webkit_settings_set_allow_universal_access_from_file_urls(settings, FALSE);
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    // A null sink still gets the settings applied, only without events. The signals hold the bare
    // pointer, so the sink must be detached before it is destroyed.
    if (sink) {
        g_signal_connect(view, "mouse-target-changed", G_CALLBACK(OnMouseTarget), sink);
        g_signal_connect(view, "notify::estimated-load-progress", G_CALLBACK(OnProgress), sink);
        g_signal_connect(view, "close", G_CALLBACK(OnClose), sink);
    }
}

void Detach(wxWebView* browser, CBrowserEvents* sink) {
    // Matches on the data pointer alone, which drops every handler connected with this sink in one
    // call, whatever its signal; handlers with other data stay.
    if (WebKitWebView* view = Native(browser))
        g_signal_handlers_disconnect_matched(view, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, sink);
}

Settings CurrentSettings(wxWebView* browser) {
    Settings s;
    WebKitWebView* view = Native(browser);
    // With no native view the defaults of Settings are returned, the opposite of what Attach sets,
    // so they cannot be mistaken for its settings.
    if (!view)
        return s;
    WebKitSettings* settings = webkit_web_view_get_settings(view);
    s.popupsWithoutClick = webkit_settings_get_javascript_can_open_windows_automatically(settings);
    s.fileAccessFromFiles = webkit_settings_get_allow_file_access_from_file_urls(settings);
    s.universalAccessFromFiles = webkit_settings_get_allow_universal_access_from_file_urls(settings);
    s.contextMenu = browser->IsContextMenuEnabled();
    s.javascript = webkit_settings_get_enable_javascript(settings);
    return s;
}

void DisableScripts(wxWebView* browser) {
    // Attach does not touch this setting, so the two may be called in either order.
    if (WebKitWebView* view = Native(browser))
        webkit_settings_set_enable_javascript(webkit_web_view_get_settings(view), FALSE);
}

bool SaveArchive(wxWebView* browser, const wxString& path, int timeoutMs) {
    WebKitWebView* view = Native(browser);
    if (!view)
        return false;
    auto pending = std::make_shared<Pending>();
    GFile* file = g_file_new_for_path(path.utf8_str());
    webkit_web_view_save_to_file(
        view, file, WEBKIT_SAVE_MODE_MHTML, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            // Takes over the heap-allocated reference passed as user data, so it is freed when the
            // callback ends, also when the call failed or the waiter has left.
            std::unique_ptr<std::shared_ptr<Pending>> p(static_cast<std::shared_ptr<Pending>*>(data));
            GError* error = nullptr;
            (*p)->ok = webkit_web_view_save_to_file_finish(WEBKIT_WEB_VIEW(source), result, &error);
            if (error)
                g_error_free(error);
            (*p)->done = true;
        },
        new std::shared_ptr<Pending>(pending));
    g_object_unref(file);
    // The time-out ends the waiting, not the save: no cancellable was passed, so the file may
    // still be written after this has answered false.
    return Wait(pending, timeoutMs);
}

bool GetMainDocumentBytes(wxWebView* browser, std::string& bytes, int timeoutMs) {
    WebKitWebView* view = Native(browser);
    // There is no main resource before a page has been loaded; that answers false without waiting.
    WebKitWebResource* resource = view ? webkit_web_view_get_main_resource(view) : nullptr;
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
    // The caller's string is changed only on success; after a failure or time-out it keeps its old
    // content.
    bytes = std::move(pending->bytes);
    return true;
}

}  // namespace browserhost
