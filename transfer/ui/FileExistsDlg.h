// The file-exists question of a transfer. It can remember the user's answer for all later files.
#pragma once

class CFileExistsDlg {
  public:
    // -1 forgets the remembered answer; 0 to 5 remembers one.
    static void SetDefaultAction(int action);
    static int GetDefaultAction();
};
