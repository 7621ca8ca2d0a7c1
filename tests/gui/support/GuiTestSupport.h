// Helpers for GUI tests. The test program's main() (in this library) starts wx on the display it is
// given, or on an X server of its own when VK_TEST_OWN_DISPLAY is set (scripts/test sets it), with the wxApp the test program names by VK_GUI_TEST_APP (a plain wxApp
// otherwise; its OnInit is not run), and runs every test on the GUI thread inside an active loop.
#pragma once
#include <wx/app.h>

#include <functional>
#include <string>

#include "platform/ui/MessageBox.h"

namespace vk_test {

using AppFactory = std::function<wxApp*()>;
// Names the wxApp class the test program runs with; called before main() by VK_GUI_TEST_APP.
bool SetAppFactory(AppFactory factory);

// Runs the event loop until cond holds or timeoutMs passes; answers cond's last value. Idle
// processing (deferred deletion of windows) runs too.
bool PumpUntil(const std::function<bool()>& cond, int timeoutMs = 10000);
// Handles what is pending now (posted messages, queued events, idle work) and returns.
void PumpPending();

// A private folder below the system's temporary folder, removed with everything in it at the end.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& Path() const { return m_path; }  // no trailing "/"
    std::string File(const std::string& name) const { return m_path + "/" + name; }

  private:
    std::string m_path;
};

// Writes bytes to a file (creating its folder); false on failure.
bool WriteFile(const std::string& path, const std::string& bytes);
std::string ReadFile(const std::string& path);

// Points the registry at a private file for the lifetime of the object.
class PrivateRegistry {
  public:
    PrivateRegistry();
    ~PrivateRegistry();
    std::string Path() const { return m_dir.File("registry.ini"); }

  private:
    TempDir m_dir;
    std::string m_previous;
};

}  // namespace vk_test

#define VK_GUI_TEST_APP(AppClass)                   \
    static const bool vk_gui_test_app_registered_ = \
        ::vk_test::SetAppFactory([]() -> wxApp* { return new AppClass(); })
