#include "transfer/ui/FileExistsDlg.h"

#include <atomic>

namespace {
std::atomic<int> g_defaultAction{-1};
}

void CFileExistsDlg::SetDefaultAction(int action) {
    g_defaultAction = action;
}

int CFileExistsDlg::GetDefaultAction() {
    return g_defaultAction;
}
