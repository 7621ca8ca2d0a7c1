/*
 * Gives GUI tests their event pumping, scratch files and registry switch. PumpUntil repeats
 * PumpPending between looks at its condition, and both work on the loop that is active when they
 * are called. PrivateRegistry builds on TempDir, so the registry file it switches to disappears
 * with the object.
 */
#include "tests/gui/support/GuiTestSupport.h"

#include <stdlib.h>
#include <wx/evtloop.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/core/Registry.h"

namespace vk_test {

// The object is made on the first call, since SetAppFactory runs while other files' statics are
// still being built. It stays empty when no test program registers a class.
AppFactory& Factory() {
    static AppFactory factory;
    return factory;
}

bool SetAppFactory(AppFactory factory) {
    Factory() = std::move(factory);
    return true;
}

void PumpPending() {
    wxEventLoopBase* loop = wxEventLoopBase::GetActive();
    // The limit ends the call even when handlers or idle work keep producing more work.
    for (int round = 0; round < 1000; ++round) {
        bool any = false;
        while (loop && loop->Pending()) {
            loop->Dispatch();
            any = true;
        }
        if (wxTheApp) {
            if (wxTheApp->HasPendingEvents()) {
                wxTheApp->ProcessPendingEvents();
                any = true;
            }
            if (wxTheApp->ProcessIdle())
                any = true;
        }
        if (!any)
            break;
    }
}

bool PumpUntil(const std::function<bool()>& cond, int timeoutMs) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    wxEventLoopBase* loop = wxEventLoopBase::GetActive();
    for (;;) {
        PumpPending();
        if (cond())
            return true;
        // The condition is asked once more at the deadline, so it must bear being called twice in
        // a row.
        if (std::chrono::steady_clock::now() >= deadline)
            return cond();
        if (loop)
            loop->DispatchTimeout(10);
    }
}

TempDir::TempDir() {
    // mkdtemp writes the chosen name over the X's in place. If it fails, m_path stays empty and
    // the destructor deletes nothing.
    std::string tmpl = (std::filesystem::temp_directory_path() / "vk-gui-XXXXXX").string();
    if (char* p = mkdtemp(tmpl.data()))
        m_path = p;
}

TempDir::~TempDir() {
    std::error_code ec;
    if (!m_path.empty())
        std::filesystem::remove_all(m_path, ec);
}

bool WriteFile(const std::string& path, const std::string& bytes) {
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    return static_cast<bool>(out);
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

PrivateRegistry::PrivateRegistry() : m_previous(CRegistry::Instance().FilePath()) {
    CRegistry::Instance().UseFile(Path());
}

// Switches back first; m_dir and the file in it are removed only after this body.
PrivateRegistry::~PrivateRegistry() {
    CRegistry::Instance().UseFile(m_previous);
}

}  // namespace vk_test
