/*
 * Asks the system for the program's path on each call unless an override is set; the mutex guards
 * that override.
 */
#include "platform/core/ProgramPath.h"

#include <unistd.h>

#include <mutex>

#include "platform/core/TextUtil.h"

namespace {
std::mutex g_mutex;
std::wstring g_override;
}  // namespace

std::wstring GetModuleFilePath() {
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        if (!g_override.empty()) return g_override;
    }
    char buf[4096];
    // readlink adds no terminating zero, so the text is built from n.
    ssize_t n = readlink("/proc/self/exe", buf, sizeof(buf) - 1);
    if (n <= 0) return {};
    return Utf8ToWide(std::string_view(buf, static_cast<size_t>(n)));
}

std::wstring GetProgramFolder() {
    std::wstring p = GetModuleFilePath();
    size_t slash = p.rfind(L'/');
    if (slash == std::wstring::npos) return {};
    // "/opt/app/prog" gives "/opt/app/".
    return p.substr(0, slash + 1);
}

void SetModuleFilePathForTests(const std::wstring& path) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_override = path;
}
