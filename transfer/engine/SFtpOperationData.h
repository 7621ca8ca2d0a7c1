// Operation data of the SFTP connection's listings, transfers and file-system commands. Each is made
// by its operation and freed when the operation ends.
#pragma once
#include <ctime>
#include <list>
#include <memory>
#include <string>

#include "transfer/engine/FtpListResult.h"
#include "transfer/engine/SFtpControlSocket.h"

class CSFtpControlSocket::CListData : public CControlSocket::t_operation::COpData {
  public:
    std::wstring pathText;  // the path as the helper last wrote it
    std::time_t listTime = 0;
    CServerPath path;  // requested
    std::wstring subdir;
    CServerPath realPath;
    int listMode = 0;
    std::unique_ptr<DirectoryListing> listing;
    std::unique_ptr<CFtpListResult> parser;
};

class CSFtpControlSocket::CFileTransferData : public CControlSocket::t_operation::COpData {
  public:
    std::wstring pathText;
    std::time_t listTime = 0;
    TransferFileRecord record;
    int resume = 0;
    std::int64_t transferSize = -1;
    std::int64_t bytesLeft = -1;
    std::int64_t resumeOffset = 0;
    std::int64_t bytesMoved = 0;  // reported by the helper since the transfer command
    int answerState = 0;
    CServerPath mkdFolder;
    std::list<std::wstring> mkdNames;
    int mkdStep = -1;
    std::unique_ptr<std::time_t> startTime;
    std::unique_ptr<CFtpListResult> parser;
    int fullPath = 0;
};

class CSFtpControlSocket::CDeleteData : public CControlSocket::t_operation::COpData {
  public:
    std::wstring fileName;
    CServerPath folder;
};

class CSFtpControlSocket::CRenameData : public CControlSocket::t_operation::COpData {
  public:
    std::wstring oldName;
    std::wstring newName;
    CServerPath folder;
    CServerPath newFolder;
};

class CSFtpControlSocket::CMakeDirData : public CControlSocket::t_operation::COpData {
  public:
    CServerPath target;
    CServerPath current;  // the folder being made
    std::list<std::wstring> names;
    bool verifying = false;  // the last MKD failed: a CD tells whether the folder is there anyway
};

class CSFtpControlSocket::CRemoveDirData : public CControlSocket::t_operation::COpData {
  public:
    std::wstring name;
    CServerPath parent;
};
