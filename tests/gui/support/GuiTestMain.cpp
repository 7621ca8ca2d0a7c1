// main() of every GUI test program.
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/init.h>
#include <wx/toplevel.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>

#include "platform/ui/ModalDialog.h"
#include "tests/gui/support/GuiTestSupport.h"

namespace vk_test {
AppFactory& Factory();
}

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    // Listing the tests (ctest's discovery at build time) needs no display.
    if (GTEST_FLAG_GET(list_tests))
        return RUN_ALL_TESTS();

    // The web engine draws without compositing under Xvfb.
    setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", 0);
    setenv("NO_AT_BRIDGE", "1", 0);

    auto& factory = vk_test::Factory();
    wxApp::SetInstance(factory ? factory() : new wxApp());
    if (!wxEntryStart(argc, argv)) {
        std::fprintf(stderr, "GUI tests: cannot start wx (is DISPLAY set?)\n");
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
    return rc;
}
