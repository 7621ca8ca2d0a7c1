// The client started with a local web site (the HTTP test server on 127.0.0.1) whose keyword search
// and home page are on that site too, and the helpers the web tests share.
#pragma once
#include <wx/combobox.h>

#include "tests/gui/app/ClientFixture.h"
#include "tests/integration/support/UpdateSite.h"
#include "ui/CommandIds.h"
#include "ui/WebCommands.h"
#include "views/HtmlViewsView.h"

// Prepares a client whose home page and keyword search are served by a local HTTP server, and
// gives the tests ways to wait for pages. SetUp leaves the client unstarted, so a test can still
// add files or pages before it calls Start. Page loads finish in the event loop, so results are
// awaited with WaitForTitle or WaitForUrl, not read at once.
class WebFixture : public ClientFixture {
  protected:
    void SetUp() override {
        ClientFixture::SetUp();
        std::filesystem::create_directories(m_programDir + "/ResourceConfig_Net");
        ASSERT_TRUE(m_site.Start(false));
        // The port is known only once the server runs, so the settings are written after it
        // starts.
        CProfile::Instance().WriteString(L"Settings", L"KeywordSearchUrl", Utf8ToWide(Url("")));
        CProfile::Instance().WriteString(L"Settings", L"HomePageUrl", Utf8ToWide(Url("/home.htm")));
        m_site.Publish("/home.htm", "<html><head><title>home</title></head><body>home</body></html>");
    }
    std::string Url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(m_site.Port()) + path;
    }
    CWebCommands& Web() { return *Frame()->m_pWebCommands; }
    wxString AddressText() { return Frame()->m_pAddressBar->GetValue(); }
    static bool WaitForTitle(CHtmlViewsView* view, const wxString& title, int ms = 30000) {
        return vk_test::PumpUntil([&] { return view->GetBrowser()->GetCurrentTitle() == title; }, ms);
    }
    static bool WaitForUrl(CHtmlViewsView* view, const wxString& url, int ms = 30000) {
        return vk_test::PumpUntil([&] { return view->GetLocationURL() == url; }, ms);
    }
    // The success flag is dropped, so a failed script shows only as unexpected text.
    static wxString Script(CHtmlViewsView* view, const wxString& js) {
        wxString out;
        view->GetBrowser()->RunScript(js, &out);
        return out;
    }
    vktest::UpdateSite m_site;
};
