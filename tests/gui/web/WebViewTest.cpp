// The web page views, the browser host's settings and the address bar in the running client, against
// a local HTTP server.
#include <gtk/gtk.h>

#include "tests/gui/web/WebFixture.h"
#include "ui/UrlConfig.h"
#include "ui/UrlDialogs.h"
#include "ui/UrmManagerPane.h"

// Runs the client's web views against the local server: typed addresses, choice of window, popups,
// file access, saved pages, bookmarks and text size. Each test publishes its pages, starts the
// client, navigates, and waits for a title or URL before it checks anything, because loading goes
// on in the event loop. Frame()->m_webViews is the list of open views the tests count, with the
// view opened at start at index 0. ClickInto supplies a genuine button event where a script call
// would not count as a user's click.
VK_GUI_TEST_APP(CKelmarApp);

namespace {

using WebViews = WebFixture;

// A left click in the middle of the browser, as the user makes it: the events go to the browser's
// own window (other test programs share the display, so no pointer is moved).
void ClickInto(CWebBrowser* browser) {
    // The widget must already be realized, or it has no GdkWindow to send to; the callers wait for
    // a page title first.
    GtkWidget* widget = GTK_WIDGET(browser->GetNativeBackend());
    GdkWindow* window = gtk_widget_get_window(widget);
    GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_window_get_display(window)));
    // The middle of the widget, in its own coordinates: 800 by 600 gives (400, 300).
    const double x = gtk_widget_get_allocated_width(widget) / 2.0,
                 y = gtk_widget_get_allocated_height(widget) / 2.0;
    // The motion goes first so the browser knows what lies under the pointer before the button
    // goes down.
    for (GdkEventType type : {GDK_MOTION_NOTIFY, GDK_BUTTON_PRESS, GDK_BUTTON_RELEASE}) {
        GdkEvent* e = gdk_event_new(type);
        if (type == GDK_MOTION_NOTIFY) {
            // gdk_event_free releases the event's window, so each event needs a reference of its
            // own; without it the widget's window would lose one per event.
            e->motion.window = GDK_WINDOW(g_object_ref(window));
            e->motion.x = x, e->motion.y = y;
            e->motion.time = GDK_CURRENT_TIME;
        } else {
            e->button.window = GDK_WINDOW(g_object_ref(window));
            e->button.x = x, e->button.y = y;
            e->button.button = 1;
            e->button.time = GDK_CURRENT_TIME;
            if (type == GDK_BUTTON_RELEASE)
                e->button.state = GDK_BUTTON1_MASK;
        }
        // GTK's handlers look up the device of a pointer event, and an event made by hand has none
        // until it is set.
        gdk_event_set_device(e, pointer);
        gtk_widget_event(widget, e);
        gdk_event_free(e);
        // Lets the browser take in each event before the next one is sent.
        vk_test::PumpPending();
    }
}

TEST_F(WebViews, TheAddressBarTurnsTypedTextIntoAddresses) {
    ASSERT_TRUE(Start());
    CHtmlViewsView* view = Frame()->m_webViews.at(0);
    // A word goes to the keyword search as one query value; the bar keeps the word.
    Frame()->m_pAddressBar->ChangeValue(wxS("a&b#c"));
    Web().OnAddressEnter(false);
    EXPECT_EQ(AddressText(), wxS("a&b#c"));  // until the page arrives with its own address
    // The escapes keep the word whole: a bare "&" would begin another parameter, and "#" would cut
    // the rest off as a fragment.
    ASSERT_TRUE(WaitForUrl(view, Url("/cns.dll?type=cns&fa=1&name=a%26b%23c"))) << view->GetLocationURL();
    // Pumped, since the server may count the request slightly later, and compared with exactly 1
    // so that a doubled search is noticed.
    EXPECT_TRUE(vk_test::PumpUntil([&] { return m_site.RequestCount("/cns.dll") == 1; }));
    // A host with a dot is shown with "http://" in front (and loaded so).
    Frame()->m_pAddressBar->ChangeValue(wxS(" 127.0.0.1 "));
    Web().OnAddressEnter(false);
    // The blanks around the typed text are dropped before the prefix is added.
    EXPECT_EQ(AddressText(), wxS("http://127.0.0.1"));
    // With Shift a word is an address, not a keyword.
    Frame()->m_pAddressBar->ChangeValue(wxS("localhost"));
    Web().OnAddressEnter(true);
    EXPECT_EQ(AddressText(), wxS("http://localhost"));
    // A drive path keeps its backslashes and gets no prefix.
    Frame()->m_pAddressBar->ChangeValue(wxS("C:\\x"));
    Web().OnAddressEnter(false);
    EXPECT_EQ(AddressText(), wxS("C:\\x"));
    // Every navigation stayed in the one web view; the history completes what was typed.
    EXPECT_EQ(Frame()->m_webViews.size(), 1u);
    // The newest entry comes first. The keyword search is not in the list, as only typed addresses
    // are remembered.
    EXPECT_EQ(CAddressHistory(CProfile::Instance().SectionKey(L"TypedUrls")).Load(),
              (std::vector<std::wstring>{L"C:\\x", L"http://localhost", L"http://127.0.0.1"}));
}

TEST_F(WebViews, NavigationOpensAWindowOnlyWhenNoneIsInFrontAndOnlyTheFrontOneWritesTheBar) {
    m_site.Publish("/a.htm", "<html><head><title>A</title></head><body>a</body></html>");
    m_site.Publish("/b.htm", "<html><head><title>B</title></head><body>b</body></html>");
    ASSERT_TRUE(Start());
    // Closes the view opened at start, so the next navigation finds no web window and has to
    // create one.
    Frame()->m_webViews.at(0)->GetParentFrame()->CloseFrame();
    vk_test::PumpPending();
    ASSERT_TRUE(Frame()->m_webViews.empty());
    CHtmlViewsView* a = Frame()->NavigateTo(wxString(Url("/a.htm")));
    ASSERT_NE(a, nullptr);
    ASSERT_EQ(Frame()->m_webViews.size(), 1u);
    ASSERT_TRUE(WaitForTitle(a, "A"));
    EXPECT_EQ(AddressText(), wxString(Url("/a.htm")));
    // With a web view in front, the next page opens in it.
    EXPECT_EQ(Frame()->NavigateTo(wxString(Url("/b.htm"))), a);
    ASSERT_TRUE(WaitForTitle(a, "B"));
    EXPECT_EQ(Frame()->m_webViews.size(), 1u);

    // A second window in front: the first one's page changes behind it without touching the bar.
    Web().OnNewBlankPage();
    ASSERT_EQ(Frame()->m_webViews.size(), 2u);
    EXPECT_FALSE(a->IsActive());
    EXPECT_TRUE(Frame()->m_webViews[1]->IsActive());
    EXPECT_EQ(AddressText(), wxS("About:blank"));
    a->Navigate2(wxString(Url("/a.htm")));
    ASSERT_TRUE(WaitForTitle(a, "A"));
    // Handles events still queued after the title change, so a late write to the bar would be
    // caught by the next check.
    vk_test::PumpPending();
    EXPECT_EQ(AddressText(), wxS("About:blank"));
    // Brought to the front, it shows its own address.
    Frame()->ActivateDocumentFrame(a->GetParentFrame());
    vk_test::PumpPending();
    EXPECT_TRUE(a->IsActive());
    EXPECT_EQ(AddressText(), wxString(Url("/a.htm")));
}

TEST_F(WebViews, PopUpsOpenOnlyOnAClick) {
    m_site.Publish("/popup.htm",
                   "<html><head><title>popup</title><script>window.open('/other.htm');</script></head>"
                   "<body>p</body></html>");
    m_site.Publish("/other.htm", "<html><head><title>other</title></head><body>o</body></html>");
    // The link is stretched over the whole page, so a click in the middle hits it at any window
    // size.
    m_site.Publish("/link.htm",
                   "<html><head><title>link</title><style>a{display:block;position:fixed;left:0;top:0;"
                   "width:100%;height:100%;}</style></head><body><a href='/other.htm' target='_blank'>x</a>"
                   "</body></html>");
    ASSERT_TRUE(Start());
    CHtmlViewsView* view = Frame()->m_webViews.at(0);
    view->Navigate(wxString(Url("/popup.htm")));
    ASSERT_TRUE(WaitForTitle(view, "popup"));
    // The condition is never true, so this runs the loop for the full 500 ms and gives an unwanted
    // popup time to appear. The request count then shows the page was not fetched behind the
    // scenes either.
    vk_test::PumpUntil([] { return false; }, 500);
    EXPECT_EQ(Frame()->m_webViews.size(), 1u);
    EXPECT_EQ(m_site.RequestCount("/other.htm"), 0);

    view->Navigate(wxString(Url("/link.htm")));
    ASSERT_TRUE(WaitForTitle(view, "link"));
    ClickInto(view->GetBrowser());
    // The window is created while the click is being handled, so its arrival is awaited before
    // index 1 is used.
    ASSERT_TRUE(vk_test::PumpUntil([&] { return Frame()->m_webViews.size() == 2; }, 20000));
    CHtmlViewsView* opened = Frame()->m_webViews[1];
    ASSERT_TRUE(WaitForTitle(opened, "other"));
    EXPECT_EQ(opened->GetLocationURL(), wxString(Url("/other.htm")));
    EXPECT_EQ(Frame()->GetActiveDocumentFrame(), opened->GetParentFrame());
}

TEST_F(WebViews, APageThatClosesItsWindowClosesItsWebPageWindow) {
    m_site.Publish("/close.htm",
                   "<html><head><title>closing</title></head><body onload='window.close()'></body></html>");
    ASSERT_TRUE(Start());
    // A second window is opened for the closing page, so one must remain: the count goes from 2 to
    // 1, both in the view list and in the workspace.
    CHtmlViewsView* view = Web().NewHtmlDocument();
    ASSERT_EQ(Frame()->m_webViews.size(), 2u);
    view->Navigate(wxString(Url("/close.htm")));
    EXPECT_TRUE(vk_test::PumpUntil([&] { return Frame()->m_webViews.size() == 1; }));
    EXPECT_EQ(Frame()->m_pWorkspace->GetPageCount(), 1u);
}

TEST_F(WebViews, AFilePageCannotReadTheFileBesideIt) {
    ASSERT_TRUE(vk_test::WriteFile(m_dir.File("cache/secret.txt"), "secret"));
    // The page reports through its title. A refusal may come as an error event or as an exception,
    // and both set "blocked"; a successful read would put the file's text in the title.
    ASSERT_TRUE(vk_test::WriteFile(
        m_dir.File("cache/page.htm"),
        "<html><head><title>wait</title></head><body><script>"
        "var x = new XMLHttpRequest();"
        "x.onload = function() { document.title = 'read:' + x.responseText; };"
        "x.onerror = function() { document.title = 'blocked'; };"
        "try { x.open('GET', 'secret.txt'); x.send(); } catch (e) { document.title = 'blocked'; }"
        "</script></body></html>"));
    ASSERT_TRUE(Start());
    CHtmlViewsView* view = Frame()->NavigateTo(FileUrl(m_dir.File("cache/page.htm")));
    ASSERT_NE(view, nullptr);
    // Waits for either outcome, so a successful read fails at the check below with the text shown
    // instead of running into the timeout.
    ASSERT_TRUE(vk_test::PumpUntil([&] {
        const wxString t = view->GetBrowser()->GetCurrentTitle();
        return t == "blocked" || t.StartsWith("read:");
    }));
    EXPECT_EQ(view->GetBrowser()->GetCurrentTitle(), "blocked");
    const BrowserSettings s = view->GetBrowser()->CurrentSettings();
    EXPECT_FALSE(s.popupsWithoutClick);
    EXPECT_FALSE(s.fileAccessFromFiles);
    EXPECT_FALSE(s.universalAccessFromFiles);
    EXPECT_TRUE(s.contextMenu);
}

TEST_F(WebViews, SavedPagesLoadAgainWithoutTheSite) {
    m_site.Publish("/s.css", "p { color: rgb(255, 0, 0); }");
    m_site.Publish(
        "/page.htm",
        "<html><head><meta charset='utf-8'><title>存档页</title><link rel='stylesheet' href='s.css'>"
        "</head><body><p id='p'>正文</p></body></html>");
    ASSERT_TRUE(Start());
    CHtmlViewsView* view = Frame()->m_webViews.at(0);
    view->Navigate(wxString(Url("/page.htm")));
    ASSERT_TRUE(WaitForTitle(view, wxS("存档页")));
    // The title can be set before the style sheet has arrived. Saving too early could miss the
    // colour that the later checks look for.
    ASSERT_TRUE(vk_test::PumpUntil([&] {
        return Script(view, "getComputedStyle(document.getElementById('p')).color") == "rgb(255, 0, 0)";
    }));

    const std::string folder = m_dir.File("saved");
    Web().SetLocalFolder(wxString::FromUTF8(folder));
    // The order matters for the names. Format 3 takes the plain .htm name, so format 1, saved
    // after it, gets "(2)"; the .mht file does not collide with either.
    struct Case {
        int format;
        const char* file;
        bool styled;  // the style sheet comes along
    } cases[] = {{2, "存档页.mht", true}, {3, "存档页.htm", false}, {1, "存档页(2).htm", true}};
    for (const Case& c : cases) {
        Web().m_nAutoSaveFormat = c.format;
        view->RunAction(WebAction::AutoSave);  // into the local folder, created on the way
        EXPECT_EQ(view->GetLastSavedPath(), wxString::FromUTF8(folder + "/" + c.file));
    }
    // Format 1 keeps the page's parts in a folder named after the file, here with the same "(2)".
    EXPECT_TRUE(wxDirExists(wxString::FromUTF8(folder + "/存档页(2)_files")));
    // With the server down, anything a saved page shows must come from the disk.
    m_site.Stop();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        CHtmlViewsView* again = Web().NewHtmlDocument();
        again->Navigate(FileUrl(wxString::FromUTF8(folder + "/" + c.file)));
        ASSERT_TRUE(WaitForTitle(again, wxS("存档页")));
        EXPECT_EQ(Script(again, "document.getElementById('p').textContent"), wxS("正文"));
        // Compares two booleans: the page must be red where the sheet was saved and must not be
        // red for format 3, whose sheet cannot be fetched any more.
        EXPECT_EQ(Script(again, "getComputedStyle(document.getElementById('p')).color") == "rgb(255, 0, 0)",
                  c.styled);
    }
    // Auto-save without a local folder saves nothing and says nothing.
    Web().SetLocalFolder(wxString());
    EXPECT_FALSE(view->SavePageInto(wxString()));
    EXPECT_EQ(m_boxes.Count(), 0u);
}

TEST_F(WebViews, ABookmarkedTitleThatWouldBreakTheFileIsOneRecordAfterARestart) {
    m_site.Publish("/t.htm", "<html><head><title>x</title></head><body></body></html>");
    ASSERT_TRUE(Start());
    CHtmlViewsView* view = Frame()->m_webViews.at(0);
    view->Navigate(wxString(Url("/t.htm")));
    ASSERT_TRUE(WaitForTitle(view, "x"));
    // The bar separates fields and a line break ends a record, so this title would split into
    // extra fields and lines if it were written as it is.
    Web().BookmarkPage(wxS("a|b\r\nc"), view->GetLocationURL());
    CNewUrlDlg* dlg = Frame()->m_wndUrmManager->GetUrlDialog();
    ASSERT_NE(dlg, nullptr);
    EXPECT_EQ(dlg->GetUrlText(), wxString(Url("/t.htm")));
    dlg->PressOk();
    EXPECT_EQ(Frame()->m_wndUrmManager->GetUrlDialog(), nullptr);
    // Closing and starting again makes the list come from the file, not from what the first run
    // still held in memory.
    CloseClient();

    ASSERT_TRUE(Start());
    CUrlList* list = Frame()->m_wndUrmManager->GetList();
    ASSERT_EQ(list->GetItemCount(), 1);
    // The bar becomes its full-width form, and the carriage return and the line feed become one
    // space each, hence two spaces.
    EXPECT_EQ(list->Text(0, CUrlList::COL_TITLE), wxS("a｜b  c"));
    EXPECT_EQ(list->Text(0, CUrlList::COL_GROUP), wxS("0"));
    const std::string file = vk_test::ReadFile(m_programDir + "/ResourceConfig_Net/UserUrlConfig.ini");
    EXPECT_EQ(std::count(file.begin(), file.end(), '\n'), 3);  // two headings and one record
    // One record has five separators: after the id, the group, the time, the title and the
    // address. A sixth would mean the title's bar got through.
    EXPECT_EQ(std::count(file.begin(), file.end(), '|'), 5);
}

TEST_F(WebViews, TextSizeAppliesToThePageInFrontOnly) {
    ASSERT_TRUE(Start());
    CHtmlViewsView* first = Frame()->m_webViews.at(0);
    // The command event is sent straight to the frame, with no menu opened. The two numbers run in
    // opposite directions: the largest size is 0 in m_nFontSize and 4 as the browser's zoom.
    wxCommandEvent largest(wxEVT_MENU, vk::ID_TEXT_SIZE_LARGEST);
    Frame()->ProcessWindowEvent(largest);
    EXPECT_EQ(Frame()->m_nFontSize, 0);
    EXPECT_EQ(first->GetBrowser()->GetZoom(), 4);
    Web().OnNewBlankPage();
    // The new page starts at zoom 2; it does not take over the size chosen for the first page.
    EXPECT_EQ(Frame()->m_webViews[1]->GetBrowser()->GetZoom(), 2);
    // Asks for the menu state as wxWidgets does before it shows the item. The mark stays on the
    // largest size although the page now in front has zoom 2, so it follows the last choice.
    wxUpdateUIEvent ask(vk::ID_TEXT_SIZE_LARGEST);
    Frame()->ProcessWindowEvent(ask);
    EXPECT_TRUE(ask.GetChecked());
}

}  // namespace
