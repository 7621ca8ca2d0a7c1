// The browser module, loaded on the first web view: a missing or broken module leaves a view that
// says why, and the module beside the program is found.
#include <gtest/gtest.h>
#include <wx/frame.h>
#include <wx/stattext.h>

#include "tests/gui/support/GuiTestSupport.h"
#include "views/HtmlViewsView.h"

namespace {

// Loads the browser module from chosen folders and checks what a web view reports each time. The
// test points webmodule at one folder after another, builds a CHtmlViewsView, and compares the
// error it keeps with the static text it shows, which ShownText reads from the view's children.
// The search folders are shared by the whole process, so each view must be built after they are
// set.
wxString ShownText(wxWindow* view) {
    for (wxWindow* child : view->GetChildren())
        if (auto* text = dynamic_cast<wxStaticText*>(child))
            return text->GetLabel();
    return wxString();
}

TEST(BrowserModule, AViewWithoutItSaysWhyAndTheOneBesideTheProgramIsFound) {
    vk_test::TempDir dir;
    const std::string none = dir.File("none"), broken = dir.File("broken");
    ASSERT_TRUE(vk_test::WriteFile(broken + "/VelkorWebView.so", "not a module"));
    // Clears the folders even when an ASSERT leaves the test early. Declared after dir, it is
    // destroyed first, so the search list is reset before the temporary folder goes.
    struct Restore {
        ~Restore() { webmodule::SetSearchFolders({}); }
    } restore;
    auto* frame = new wxFrame(nullptr, wxID_ANY, "browser module");

    // The first folder is never created; the second holds a text file under the module's name, so
    // finding it works and loading it fails.
    const struct {
        std::string folder, says;
    } cases[] = {
        {none, "VelkorWebView.so 不在 " + none},
        {broken, broken + "/VelkorWebView.so: "},
    };
    for (const auto& c : cases) {
        webmodule::SetSearchFolders({wxString::FromUTF8(c.folder)});
        auto* view = new CHtmlViewsView(frame);
        EXPECT_EQ(view->GetBrowser(), nullptr);
        EXPECT_FALSE(view->Navigate(wxS("http://127.0.0.1:1/")));
        EXPECT_FALSE(view->IsActionEnabled(WebAction::Copy));
        const wxString error = view->GetBrowserError();
        EXPECT_TRUE(error.StartsWith(wxS("无法载入网页浏览组件: "))) << error;
        EXPECT_NE(error.Find(wxString::FromUTF8(c.says)), wxNOT_FOUND) << error;
        EXPECT_EQ(ShownText(view), error);
        view->Destroy();
    }

    webmodule::SetSearchFolders({});
    auto* view = new CHtmlViewsView(frame);
    // An ASSERT, because the parent check below dereferences the browser.
    ASSERT_NE(view->GetBrowser(), nullptr) << view->GetBrowserError();
    EXPECT_TRUE(webmodule::IsLoaded());
    EXPECT_TRUE(view->GetBrowserError().empty());
    EXPECT_EQ(view->GetBrowser()->GetWindow()->GetParent(), view);
    frame->Destroy();
    // wxWidgets deletes a top-level frame later, from the event loop, so the loop must turn once
    // more.
    vk_test::PumpPending();
}

}  // namespace
