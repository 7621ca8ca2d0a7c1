// Operation data of the FTP control connection's listings, transfers and file-system commands.
// Each is made by its operation and freed when the operation ends.
#pragma once
#include <ctime>
#include <list>
#include <memory>
#include <string>

#include "transfer/engine/FtpControlSocket.h"

// A 2xx or 3xx reply.
inline bool PositiveReply(int digit) {
    return digit == 2 || digit == 3;
}
// The lower-case form entries are matched by.
std::wstring LowerName(const std::wstring& name);

class CFtpControlSocket::CListData : public CControlSocket::t_operation::COpData {
  public:
    std::wstring pwdText;
    CServerPath path;
    std::wstring subdir;
    int listMode = 0;
    bool passive = true;
    std::string host;
    int port = 0;
    int finishState = -1;  // -1 no final reply yet, 1 2xx, 0 other
    std::unique_ptr<DirectoryListing> listing;
    std::time_t listTime = 0;
    bool modeSwitched = false;
    int levelAsked = 0;
    bool cdupSent = false;
};

class CFtpControlSocket::CFileTransferData : public CControlSocket::t_operation::COpData {
  public:
    std::wstring pwdReply;
    TransferFileRecord record;
    TransferAmounts amounts;
    std::string dataHost;
    int dataPort = 0;
    bool usePassive = true;
    int endSignals = 0;  // 1 final reply, 2 data connection finished
    std::unique_ptr<DirectoryListing> newListing;
    int answerState = 0;
    CServerPath mkdFolder;
    std::list<std::wstring> mkdPending;
    int mkdStep = -1;
    std::time_t listRequestTime = 0;
    std::unique_ptr<std::tm> mdtmTime;
    std::unique_ptr<std::int64_t> sizeReply;
    bool fullPaths = false;
    bool modeSwitched = false;
    int zlibLevelAsked = 0;
    bool reaskIfResumeFails = false;
};

class CFtpControlSocket::CDeleteData : public CControlSocket::t_operation::COpData {
  public:
    std::wstring fileName;
    CServerPath folder;
};

class CFtpControlSocket::CRemoveDirData : public CControlSocket::t_operation::COpData {
  public:
    std::wstring dirName;
    CServerPath parent;
};

class CFtpControlSocket::CMakeDirData : public CControlSocket::t_operation::COpData {
  public:
    CServerPath target;
    CServerPath current;
    std::list<std::wstring> pending;
};

class CFtpControlSocket::CRenameData : public CControlSocket::t_operation::COpData {
  public:
    std::wstring oldName;
    std::wstring newName;
    CServerPath folder;
    CServerPath targetFolder;
};
