/*
 * Finds the browser module on disk, loads it on first demand and turns its one entry point into
 * browsers. CreateBrowser runs Load once and then reuses the outcome, a function pointer or an
 * error text, held in one state object for the whole process. SetSearchFolders clears that
 * outcome, so the next CreateBrowser searches again.
 */
#include <dlfcn.h>
#include <unistd.h>

#include <climits>

#include "views/WebBrowser.h"

namespace {

struct ModuleState {
    // Set by a failed search too, so later web views get the stored error without searching the
    // disk again.
    bool tried = false;
    CreateWebBrowserFn create = nullptr;
    wxString error;
    std::vector<wxString> folders;  // empty: the default ones
};

ModuleState& State() {
    static ModuleState state;
    return state;
}

wxString ProgramFolder() {
    char path[PATH_MAX];
    // readlink writes no terminator; one byte of the buffer is held back for it.
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0)
        return wxString();
    path[n] = '\0';
    wxString s = wxString::FromUTF8(path);
    return s.BeforeLast('/');
}

std::vector<wxString> DefaultFolders() {
    const wxString program = ProgramFolder();
    if (program.empty())
        return {};
    // A program at /opt/app/bin/client gives /opt/app/bin and /opt/app/bin/../lib/velkorkm.
    return {program, program + "/../lib/velkorkm"};
}

void Load(ModuleState& st) {
    st.tried = true;
    const std::vector<wxString> folders = st.folders.empty() ? DefaultFolders() : st.folders;
    wxString lastError;
    for (const wxString& folder : folders) {
        const wxString path = folder + "/" + kWebBrowserModuleName;
        // An absent file is no error yet; lastError is kept for a module that is there but fails
        // to load.
        if (access(path.utf8_str(), F_OK) != 0)
            continue;
        // RTLD_LOCAL: the engine's symbols stay out of the program's namespace.
        void* handle = dlopen(path.utf8_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            const char* why = dlerror();
            lastError = path + ": " + (why ? wxString::FromUTF8(why) : wxString());
            continue;
        }
        auto create = reinterpret_cast<CreateWebBrowserFn>(dlsym(handle, kCreateWebBrowserSymbol));
        if (!create) {
            lastError = path + wxS(": 没有入口 ") + kCreateWebBrowserSymbol;
            dlclose(handle);
            continue;
        }
        // The module stays loaded: the browsers it made and the engine's threads live in it.
        st.create = create;
        st.error.clear();
        return;
    }
    if (lastError.empty()) {
        wxString where;
        for (const wxString& folder : folders) where += (where.empty() ? wxS("") : wxS(", ")) + folder;
        lastError = wxString(kWebBrowserModuleName) + wxS(" 不在 ") + (where.empty() ? wxS("?") : where);
    }
    st.error = wxS("无法载入网页浏览组件: ") + lastError;
}

}  // namespace

namespace webmodule {

CWebBrowser* CreateBrowser(wxWindow* parent, int id, CBrowserEvents* sink, wxString& error) {
    ModuleState& st = State();
    if (!st.tried)
        Load(st);
    if (!st.create) {
        error = st.error;
        return nullptr;
    }
    CWebBrowser* browser = st.create(parent, id, sink);
    if (!browser)
        error = wxS("网页浏览器无法创建");
    return browser;
}

bool IsLoaded() {
    return State().create != nullptr;
}

// A module loaded earlier is not unloaded, so its browsers live on, but IsLoaded gives false until
// the next successful load.
void SetSearchFolders(const std::vector<wxString>& folders) {
    ModuleState& st = State();
    st.folders = folders;
    st.tried = false;
    st.create = nullptr;
}

}  // namespace webmodule
