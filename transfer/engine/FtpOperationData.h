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

// The steps that list a folder over a data connection: the listing operation runs them, and so does
// the file transfer when it needs the facts of its folder. Both number them alike.
enum FtpListingStep {
    LISTING_MODE = 5,   // MODE Z
    LISTING_OPTS = 6,   // OPTS MODE Z LEVEL 8
    LISTING_DATA = 7,   // PASV or PORT
    LISTING_TYPE = 8,   // TYPE A
    LISTING_LIST = 9,   // LIST, until its 1yz reply
    LISTING_WAIT = 10,  // the final reply and the end of the data
};
// The steps before LIST, which prepare its data connection.
inline bool IsListingPreparation(int step) {
    return step >= LISTING_MODE && step <= LISTING_TYPE;
}

// How an operation reaches its data connections: passive first, the other mode once when the server
// refuses it or names no address.
struct FtpDataSetup {
    bool passive = true;
    bool modeSwitched = false;
    std::string host;
    int port = 0;
    int zlibLevelAsked = 0;
};

class CFtpControlSocket::CListData : public CControlSocket::t_operation::COpData {
  public:
    std::wstring pwdText;
    CServerPath path;
    std::wstring subdir;
    int listMode = 0;
    FtpDataSetup setup;
    int finishState = -1;  // -1 no final reply yet, 1 2xx, 0 other
    std::unique_ptr<DirectoryListing> listing;
    std::time_t listTime = 0;
    bool cdupSent = false;
};

class CFtpControlSocket::CFileTransferData : public CControlSocket::t_operation::COpData {
  public:
    std::wstring pwdReply;
    TransferFileRecord record;
    TransferAmounts amounts;
    FtpDataSetup setup;  // of the listing and of the file's data connection alike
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
