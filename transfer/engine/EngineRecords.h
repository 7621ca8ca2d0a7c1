// The value records that carry what the user interface asks of a transfer engine: how to log on to
// a server, one file to move, and one engine command built from the other two. Every copy is deep.
#pragma once
#include <cstdint>
#include <string>

#include "transfer/engine/ServerPath.h"

// Server type bits.
constexpr int SERVER_FAMILY_MASK = 0xF000;
constexpr int SERVER_FTP = 0x1000;
constexpr int SERVER_BACKSLASH = 0x2000;
constexpr int SERVER_SFTP = 0x0002;
constexpr int SERVER_FTP_SSL_IMPLICIT = 0x0100;
constexpr int SERVER_FTP_SSL_EXPLICIT = 0x0200;  // "AUTH SSL"
constexpr int SERVER_FTP_TLS_EXPLICIT = 0x0400;  // "AUTH TLS"
constexpr int SERVER_STYLE_VMS = 1;
constexpr int SERVER_STYLE_DOS = 4;
constexpr int SERVER_STYLE_DOTTED = 8;
constexpr int SERVER_STYLE_MVS = 16;
constexpr int SERVER_STYLE_MVS2 = 32;
// The client's own file server: FTP with TLS from the start.
constexpr int SERVER_TYPE_FILE_SERVER = 0x1100;

// How to log on to one server.
struct ServerRecord {
    std::wstring host;
    int port = 0;
    std::wstring user;
    std::wstring password;  // always plain inside the record
    std::wstring account;   // sent with "ACCT" when the server asks
    int firewallBypass = 0;
    std::wstring spare;  // copied with the record, nothing else
    int dontSavePassword = 0;
    int serverType = 0;
    std::wstring name;  // display name
    int transferMode = 0;
    int timeZoneOffset = 0;  // minutes, added to listed dates that carry a time
    int utf8Mode = 0;        // 0 automatic, 1 always UTF-8, 2 never

    // Equal logon: host, port, user, account, password (not compared for "anonymous"), server type,
    // transfer mode, time-zone offset and UTF-8 mode.
    bool operator==(const ServerRecord& other) const;
    bool operator!=(const ServerRecord& other) const { return !(*this == other); }
    // Map-key order over the same fields (password included).
    bool operator<(const ServerRecord& other) const;
};

// One file to move.
struct TransferFileRecord {
    std::wstring localFile;   // full local path
    std::wstring remoteFile;  // name in the remote folder
    CServerPath remotePath;
    int download = 0;       // nonzero: remote to local
    std::int64_t size = 0;  // source size when queued; -1 unknown
    ServerRecord server;
    int transferType = 0;  // 1 ASCII, any other binary
    int callerValue = 0;   // carried unchanged through the engine
};

// Engine command ids.
enum : int {
    FTE_CMD_CONNECT = 1,
    FTE_CMD_LIST = 2,
    FTE_CMD_FILETRANSFER = 4,
    FTE_CMD_DISCONNECT = 8,
    FTE_CMD_CUSTOMCOMMAND = 16,
    FTE_CMD_DELETE = 32,
    FTE_CMD_REMOVEDIR = 64,
    FTE_CMD_RENAME = 128,
    FTE_CMD_MAKEDIR = 256,
    FTE_CMD_CHMOD = 512,
};

// One engine command. Fields a command does not use keep their defaults.
struct CommandRecord {
    int id = 0;
    std::wstring text1;  // file/folder name, old name, custom command line, sub-folder to list
    std::wstring text2;  // new name of a rename
    int number = 0;      // list mode bits, permission value
    CServerPath path;
    CServerPath targetPath;  // target folder of a rename
    TransferFileRecord transfer;
    ServerRecord server;
};
