// main() of every GUI test program.
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/init.h>
#include <wx/toplevel.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/ui/ModalDialog.h"
#include "tests/gui/support/GuiTestSupport.h"

namespace vk_test {
AppFactory& Factory();
}

namespace {

pid_t g_ownServer = -1;

// With VK_TEST_OWN_DISPLAY set, the program runs on an X server of its own: GUI tests that run side by
// side then never take the focus or the pointer from each other. The server picks a free display
// itself (-displayfd), so parallel programs cannot race for one.
bool StartOwnServer() {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return false;
    const pid_t pid = fork();
    if (pid < 0)
        return false;
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        fcntl(fds[1], F_SETFD, 0);
        const int quiet = open("/dev/null", O_WRONLY);
        if (quiet >= 0) {
            dup2(quiet, STDOUT_FILENO);
            dup2(quiet, STDERR_FILENO);
        }
        const std::string fd = std::to_string(fds[1]);
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1600x1000x24", "-nolisten", "tcp",
               static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    std::string number;
    pollfd p{fds[0], POLLIN, 0};
    char c = 0;
    while (poll(&p, 1, 20000) == 1 && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    if (number.empty() || c != '\n') {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
        return false;
    }
    // The number can come before the server takes the toolkit's clients: the toolkit itself is
    // started here, again until it gets in (wx then finds it started). It keeps the locale alone,
    // as wx has it do.
    using DisableLocaleFn = void (*)();
    using InitFn = int (*)(int*, char***);
    const auto disableLocale =
        reinterpret_cast<DisableLocaleFn>(dlsym(RTLD_DEFAULT, "gtk_disable_setlocale"));
    const auto init = reinterpret_cast<InitFn>(dlsym(RTLD_DEFAULT, "gtk_init_check"));
    setenv("DISPLAY", (":" + number).c_str(), 1);
    if (!disableLocale || !init) {
        g_ownServer = pid;
        return true;
    }
    disableLocale();
    for (int i = 0; i < 200; ++i) {
        if (waitpid(pid, nullptr, WNOHANG) == pid)
            return false;
        if (init(nullptr, nullptr)) {
            g_ownServer = pid;
            return true;
        }
        usleep(25000);
    }
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    return false;
}

bool StartOwnDisplay() {
    for (int attempt = 0; attempt < 5; ++attempt)
        if (StartOwnServer())
            return true;
    return false;
}

void StopOwnDisplay() {
    if (g_ownServer > 0) {
        kill(g_ownServer, SIGTERM);
        waitpid(g_ownServer, nullptr, 0);
        g_ownServer = -1;
    }
}

}  // namespace

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    // Listing the tests (ctest's discovery at build time) needs no display.
    if (GTEST_FLAG_GET(list_tests))
        return RUN_ALL_TESTS();

    // The web engine draws without compositing under Xvfb.
    setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", 0);
    setenv("NO_AT_BRIDGE", "1", 0);

    const char* own = std::getenv("VK_TEST_OWN_DISPLAY");
    if (own && *own && std::string(own) != "0" && !StartOwnDisplay()) {
        std::fprintf(stderr, "GUI tests: cannot start an X server of their own (is Xvfb installed?)\n");
        return 1;
    }

    auto& factory = vk_test::Factory();
    wxApp::SetInstance(factory ? factory() : new wxApp());
    if (!wxEntryStart(argc, argv)) {
        std::fprintf(stderr, "GUI tests: cannot start wx (is DISPLAY set?)\n");
        StopOwnDisplay();
        return 1;
    }
    wxTheApp->SetExitOnFrameDelete(false);
    // A failed wx assertion would open a dialog that nobody answers: report it as a test failure instead.
    wxSetAssertHandler(
        [](const wxString& file, int line, const wxString& func, const wxString& cond, const wxString& msg) {
            ADD_FAILURE() << "wx assertion " << cond.utf8_string() << " failed in " << func.utf8_string()
                          << " (" << file.utf8_string() << ":" << line << "): " << msg.utf8_string();
        });
    // As the program does: narrow texts handed to wx are UTF-8.
    if (!std::setlocale(LC_CTYPE, "C.UTF-8"))
        std::setlocale(LC_CTYPE, "en_US.UTF-8");
    // Nobody is at the screen: a modal dialog that no test drives is answered with Cancel.
    SetModalDialogResponder([](wxDialog&) { return static_cast<int>(wxID_CANCEL); });
    int rc;
    {
        wxGUIEventLoop loop;
        wxEventLoopActivator activate(&loop);
        rc = RUN_ALL_TESTS();
        for (wxWindow* w : wxWindowList(wxTopLevelWindows)) w->Destroy();
        vk_test::PumpPending();
    }
    wxEntryCleanup();
    StopOwnDisplay();
    return rc;
}
