// Runs the client's start-up in this process with a private registry and a private program folder
// (a temporary folder holding a copy of Help_Net), and closes it again after each test. Header only:
// a test program using it links vk_app and names the application with VK_GUI_TEST_APP(CKelmarApp).
#pragma once
#include <gtest/gtest.h>
#include <wx/weakref.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/KelmarApp.h"
#include "platform/core/ProgramPath.h"
#include "platform/core/Registry.h"
#include "platform/core/TextUtil.h"
#include "platform/ui/SystemInit.h"
#include "tests/gui/support/GuiTestSupport.h"
#include "transfer/engine/OptionsStore.h"
#include "ui/MainFrame.h"

inline std::string BinDir() {
    if (const char* d = std::getenv("VK_BIN_DIR"))
        return d;
    return std::filesystem::canonical("/proc/self/exe").parent_path().parent_path().string() + "/bin";
}

class ClientFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        ClearSystemInitFaults();
        OptionsStore::ResetForTests();
        m_programDir = m_dir.File("bin");
        std::filesystem::create_directories(m_programDir);
        std::filesystem::copy(BinDir() + "/Help_Net", m_programDir + "/Help_Net",
                              std::filesystem::copy_options::recursive);
        UseProgramPath(m_programDir + "/VelkorKm_Client");
    }
    void TearDown() override {
        CloseClient();
        SetModuleFilePathForTests(L"");
        ClearSystemInitFaults();
        OptionsStore::ResetForTests();
    }

    void UseProgramPath(const std::string& path) { SetModuleFilePathForTests(Utf8ToWide(path)); }
    CKelmarApp* App() { return GetKelmarApp(); }
    CMainFrame* Frame() { return App()->GetMainFrame(); }

    bool Start(std::vector<wxString> files = {}) {
        App()->SetCommandLineFiles(std::move(files));
        bool ok = App()->InitInstance();
        vk_test::PumpPending();
        return ok;
    }
    // Keeps the frame's session off the file server, for tests of the knowledge-base session alone.
    void WithoutFileServer() { Frame()->FileServerSession().SetEngine(nullptr, nullptr, nullptr); }
    // Closes the main window the way the user does and waits until it is gone.
    void CloseClient() {
        if (CMainFrame* f = Frame()) {
            wxWeakRef<wxWindow> ref(f);
            f->Close();
            vk_test::PumpUntil([&] { return !ref; });
        }
        App()->ExitInstance();
    }
    std::optional<std::wstring> Setting(const std::wstring& name) {
        return CRegistry::Instance().GetString(CProfile::Instance().SectionKey(L"Settings"), name);
    }
    std::optional<std::uint32_t> SettingNumber(const std::wstring& name) {
        return CRegistry::Instance().GetDword(CProfile::Instance().SectionKey(L"Settings"), name);
    }

    vk_test::PrivateRegistry m_registry;
    vk_test::TempDir m_dir;
    CScriptedMessageBoxes m_boxes;
    std::string m_programDir;
};
