/*
 * Starts sockets and libcurl, runs the update dialog modally inside OnInit and shuts libcurl down
 * on exit.
 */
#include "updater/UpdateApp.h"

#include <curl/curl.h>

#include "platform/core/Registry.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/ModalDialog.h"
#include "platform/ui/SystemInit.h"
#include "updater/UpdateDlg.h"

bool CUpdateApp::OnInit() {
    SetAppName(L"About VelkorKmUpdate");
    EnableControlContainer();
    if (!InitSockets() || curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
        VkMessageBox(L"SOCKET启动失败", L"About VelkorKmUpdate", wxOK);
        m_exitCode = 1;
        // Returning true lets OnRun hand back m_exitCode, here 1; false would make wxWidgets stop
        // before OnRun.
        return true;
    }
    EnableThreeDControls();
    {
        CUpdateDlg dlg;
        SetTopWindow(&dlg);
        VkShowModal(dlg);
        SetTopWindow(nullptr);
    }
    return true;
}

int CUpdateApp::OnExit() {
    curl_global_cleanup();
    return wxApp::OnExit();
}
