// The listing operation of the FTP control connection, and what it shares with the file transfer:
// the working-folder reply, the compression test and the making of data connections.
#include <arpa/inet.h>
#include <netdb.h>

#include <algorithm>
#include <cwctype>

#include "platform/core/TextUtil.h"
#include "transfer/engine/EngineClock.h"
#include "transfer/engine/FtpControlSocket.h"
#include "transfer/engine/FtpOperationData.h"
#include "transfer/engine/MainThread.h"
#include "transfer/engine/OptionsStore.h"

namespace {

enum : UINT {
    IDS_STATUSMSG_RETRIEVINGDIRLIST = 5018,
    IDS_STATUSMSG_DIRLISTSUCCESSFUL = 5005,
};
constexpr int kOptionTransferIp = 100;

enum ListState {
    LIST_START = -1,
    LIST_PWD = 0,
    LIST_CWD = 1,
    LIST_PWD2 = 2,
    LIST_CWD_SUB = 3,
    LIST_PWD3 = 4,
    LIST_MODE = 5,
    LIST_OPTS = 6,
    LIST_PORT_PASV = 7,
    LIST_TYPE = 8,
    LIST_LIST = 9,
    LIST_WAITFINISH = 10,
};

}  // namespace

bool CFtpControlSocket::IsMisleading550() {
    const std::wstring text = LowerName(FrontReplyText());
    return text == L"550 no members found." || text == L"550 no data sets found." ||
           text == L"550 no files found.";
}

bool CFtpControlSocket::ParseWorkingDirReply(std::wstring& reply) {
    const size_t first = reply.find(L'"');
    const size_t last = reply.rfind(L'"');
    std::wstring folder;
    if (first != std::wstring::npos && last != std::wstring::npos && first < last) {
        folder = reply.substr(first + 1, last - first - 1);
    } else {
        LogMessage(__FILE__, __LINE__, this, FZ_LOG_WARNING,
                   L"No quoted path found, try using first token as path");
        const size_t blank = reply.find(L' ');
        if (blank == std::wstring::npos) {
            LogMessage(__FILE__, __LINE__, this, FZ_LOG_ERROR, L"Can't parse path!");
            ResetOperation(FTE_ERROR);
            return false;
        }
        const size_t end = reply.find(L' ', blank + 1);
        folder = reply.substr(blank + 1, end == std::wstring::npos ? std::wstring::npos : end - blank - 1);
    }
    reply = folder;
    CServerPath path;
    m_pOwner->GetWorkingDir(path);
    path.SetServer(GetCurrentServer());
    std::wstring text = folder;
    if (!path.SetPath(text)) {
        LogMessage(__FILE__, __LINE__, this, FZ_LOG_ERROR, L"Can't parse path!");
        ResetOperation(FTE_ERROR);
        return false;
    }
    m_pOwner->SetWorkingDir(path);
    return true;
}

std::string CFtpControlSocket::PassiveHost(const std::string& named) {
    std::string peer;
    unsigned port = 0;
    if (!GetPeerName(peer, port))
        return named;
    if (named != peer)
        LogMessage(__FILE__, __LINE__, this, FZ_LOG_WARNING,
                   L"Server named %s for the data connection; connecting to the server itself instead",
                   Utf8ToWide(named).c_str());
    // A data connection only ever goes to the server we are logged on to.
    return peer;
}

TransferSocketContext CFtpControlSocket::DataContext() {
    TransferSocketContext ctx;
    ctx.showStatus = [this](UINT id) { ShowStatus(id, FZ_STATUS_ERROR); };
    ctx.log = [this](const std::wstring& text) { LogText(FZ_LOG_INFO, text); };
    CMainThread* owner = m_pOwner;
    ctx.postReply = [owner](int type, int value, std::unique_ptr<FileTransferStatus> status) {
        if (!owner)
            return false;
        if (status)
            return owner->PostReplyRecord<FileTransferStatus>(type, value, std::move(status));
        return owner->PostReply(type, value, 0);
    };
    ctx.postTransferEnd = [owner](int kind) {
        return owner && owner->PostThreadMessage(FTE_THREAD_TRANSFER_END, kind);
    };
    ctx.messageWaiting = [owner] { return owner && owner->Loop().HasQueuedItems(); };
    if (m_pTlsLayer) {
        ctx.controlTls = m_pTlsLayer.get();
        ctx.tlsHost = WideToUtf8(ConvertDomainName(GetCurrentServer().host));
        TlsCertificateData cert;
        if (m_pTlsLayer->GetPeerCertificateData(cert))
            ctx.acceptedCertificate = cert.fingerprint;
        else if (m_acceptedCert)
            ctx.acceptedCertificate = *m_acceptedCert;
    }
    unsigned port = 0;
    GetPeerName(ctx.controlPeer, port);
    ctx.server = GetCurrentServer();
    ctx.utf8 = &m_bUTF8;
    return ctx;
}

bool CFtpControlSocket::MakeDataConnection(int kind, bool listening) {
    m_pTransferSocket.reset();
    auto socket = std::make_unique<CTransferSocket>(DataContext(), kind);
    if (m_bModeZInUse && !socket->InitCompression(m_nZlibLevel)) {
        LogMessage(__FILE__, __LINE__, this, FZ_LOG_ERROR, L"Failed to initialize zlib");
        return false;
    }
    if (!socket->Create(m_pTlsLayer && m_bProtP))
        return false;
    if (listening) {
        std::string local;
        unsigned port = 0;
        GetSockName(local, port);
        if (!socket->Listen(local))
            return false;
    }
    m_pTransferSocket = std::move(socket);
    return true;
}

void CFtpControlSocket::RequestDataConnection(bool passive, int kind) {
    if (passive) {
        m_pTransferSocket.reset();
        SendCommand(L"PASV");
        return;
    }
    const std::wstring port = MakeDataConnection(kind, true) ? PortCommand() : std::wstring();
    if (port.empty()) {
        ResetOperation(FTE_ERROR);
        return;
    }
    SendCommand(port);
}

std::wstring CFtpControlSocket::PortCommand() {
    unsigned port = 0;
    if (!m_pTransferSocket || !m_pTransferSocket->GetListenPort(port))
        return L"";
    std::string address;
    const std::wstring option = OptionsStore::GetOptionString(kOptionTransferIp);
    if (!option.empty()) {
        in_addr a{};
        const std::string text = WideToUtf8(option);
        if (inet_pton(AF_INET, text.c_str(), &a) == 1) {
            address = text;
        } else {
            addrinfo hints{};
            hints.ai_family = AF_INET;
            addrinfo* res = nullptr;
            if (getaddrinfo(text.c_str(), nullptr, &hints, &res) == 0 && res) {
                char buf[INET_ADDRSTRLEN] = {};
                inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(res->ai_addr)->sin_addr, buf, sizeof buf);
                address = buf;
            }
            if (res)
                freeaddrinfo(res);
        }
    }
    if (address.empty()) {
        unsigned localPort = 0;
        if (!GetSockName(address, localPort))
            return L"";
    }
    std::replace(address.begin(), address.end(), '.', ',');
    return L"PORT " + Utf8ToWide(address) + L"," + std::to_wstring(port / 256) + L"," +
           std::to_wstring(port % 256);
}

void CFtpControlSocket::AdoptListing(const DirectoryListing& listing) {
    SetDirectoryListing(&listing, true);
}

bool CFtpControlSocket::ListCacheTest(const CServerPath& folder) {
    auto* data = static_cast<CListData*>(m_Operation.pData.get());
    if (!(data->listMode & FTE_LIST_USE_CACHE))
        return false;
    DirectoryListing cached;
    m_cache.Lock();
    const bool found = m_cache.Lookup(folder, GetCurrentServer(), cached);
    m_cache.Unlock();
    if (!found)
        return false;
    if (data->listMode & FTE_LIST_EXACT)
        for (const DirectoryEntry& e : cached.entries)
            if (e.uncertain || (!e.folder && e.size == -1))
                return false;
    ShowStatus(IDS_STATUSMSG_DIRLISTSUCCESSFUL, FZ_STATUS_STATUS);
    AdoptListing(cached);
    ResetOperation(FTE_OK);
    return true;
}

void CFtpControlSocket::List(const CServerPath& folder, const std::wstring& subdir, int listMode) {
    m_Operation.nOpMode |= CSMODE_LIST;
    if (!m_pOwner->IsConnected()) {
        ResetOperation(FTE_ERROR | FTE_NOT_CONNECTED);
        return;
    }
    auto data = std::make_unique<CListData>();
    data->path = folder;
    if (!data->path.IsEmpty())
        data->path.SetServer(GetCurrentServer());
    data->subdir = subdir;
    data->listMode = listMode;
    m_Operation.pData = std::move(data);
    ShowStatus(IDS_STATUSMSG_RETRIEVINGDIRLIST, FZ_STATUS_STATUS);
    m_pDirectoryListing.reset();

    auto* d = static_cast<CListData*>(m_Operation.pData.get());
    CServerPath working;
    m_pOwner->GetWorkingDir(working);
    int state;
    if (working.IsEmpty())
        state = LIST_PWD;
    else if (!d->path.IsEmpty() && d->path != working)
        state = LIST_CWD;
    else if (!d->path.IsEmpty() && !subdir.empty())
        state = LIST_CWD_SUB;
    else if (listMode & FTE_LIST_FROM_SERVER)
        state = subdir.empty() ? LIST_CWD : LIST_CWD_SUB;
    else if (ListCacheTest(working))
        return;
    else
        state = WantsModeCommand() ? LIST_MODE : WantsLevelCommand() ? LIST_OPTS : LIST_TYPE;
    if (state == LIST_CWD && d->path.IsEmpty())
        d->path = working;
    m_Operation.nOpState = state;
    ListSend();
}

void CFtpControlSocket::ListContinue(bool finished, int endBits) {
    auto* data = static_cast<CListData*>(m_Operation.pData.get());
    if (!data)
        return;
    if (finished) {
        if (m_Operation.nOpMode != CSMODE_LIST)
            return;
        if (endBits) {
            m_pTransferSocket.reset();
            if (endBits & TRANSFER_END_TIMEOUT)
                DoClose(0);
            else
                ResetOperation(FTE_ERROR);
            return;
        }
        if (!m_pTransferSocket || m_pTransferSocket->m_bListening) {
            m_pDirectoryListing.reset();
            m_pTransferSocket.reset();
            ResetOperation(FTE_ERROR);
            return;
        }
        CFtpListResult* parser = m_pTransferSocket->ListResult();
        auto listing = std::make_unique<DirectoryListing>();
        listing->entries = parser->TakeEntries(data->listTime);
        ServerRecord server = GetCurrentServer();
        if ((parser->GetServerType() & 1) && (server.serverType & 0x1000)) {
            server.serverType |= 1;
            SetCurrentServer(server);
        }
        listing->server = server;
        CServerPath working;
        m_pOwner->GetWorkingDir(working);
        listing->folder = working;
        listing->folder.SetServer(server);
        if (!data->pwdText.empty()) {
            std::wstring text = data->pwdText;
            if (!listing->folder.SetPath(text)) {
                m_pDirectoryListing.reset();
                m_pTransferSocket.reset();
                ResetOperation(FTE_ERROR);
                return;
            }
            m_pOwner->SetWorkingDir(listing->folder);
        }
        data->listing = std::move(listing);
        if (m_Operation.nOpState != LIST_WAITFINISH)
            return;
        m_pTransferSocket.reset();
        ListCompletion();
        return;
    }

    int next = m_Operation.nOpState;
    {
        const int digit = ReplyDigit();
        const int state = m_Operation.nOpState;
        if (state != LIST_CWD_SUB && state != LIST_MODE && state != LIST_OPTS && state != LIST_LIST &&
            state != LIST_PORT_PASV && digit != 2 && digit != 3) {
            ResetOperation(FTE_ERROR);
            return;
        }
        CServerPath working;
        switch (state) {
            case LIST_PWD: {
                std::wstring reply = FrontReplyText();
                ServerRecord server = GetCurrentServer();
                if ((m_bMvsHint || m_bBs2000Hint) && (server.serverType & 0x1000)) {
                    m_bMvsHint = m_bBs2000Hint = false;
                    server.serverType |= 0x10;
                    SetCurrentServer(server);
                    if (!data->path.IsEmpty())
                        data->path.SetServer(server);
                }
                if (!ParseWorkingDirReply(reply))
                    return;
                data->pwdText = reply;
                m_pOwner->GetWorkingDir(working);
                if (!data->path.IsEmpty() && data->path != working) {
                    next = LIST_CWD;
                } else if (!data->path.IsEmpty() && !data->subdir.empty()) {
                    // Already in the folder: its sub-folder is what was asked for, not the folder.
                    next = LIST_CWD_SUB;
                } else if (ListCacheTest(working)) {
                    return;
                } else {
                    next = WantsModeCommand() ? LIST_MODE : WantsLevelCommand() ? LIST_OPTS : LIST_TYPE;
                }
                break;
            }
            case LIST_CWD:
                next = LIST_PWD2;
                break;
            case LIST_PWD2: {
                std::wstring reply = FrontReplyText();
                if (!ParseWorkingDirReply(reply))
                    return;
                data->pwdText = reply;
                m_pOwner->GetWorkingDir(working);
                if (!data->subdir.empty()) {
                    if (data->path != working) {
                        ResetOperation(FTE_ERROR);
                        return;
                    }
                    next = LIST_CWD_SUB;
                } else if (ListCacheTest(working)) {
                    return;
                } else {
                    next = WantsModeCommand() ? LIST_MODE : WantsLevelCommand() ? LIST_OPTS : LIST_TYPE;
                }
                break;
            }
            case LIST_CWD_SUB: {
                const int code = std::wcstol(FrontReplyText().substr(0, 3).c_str(), nullptr, 10);
                if (data->cdupSent && code >= 500 && code <= 504) {
                    next = LIST_CWD_SUB;  // the server does not know CDUP: "CWD .." instead
                    break;
                }
                data->cdupSent = false;
                if (digit != 2 && digit != 3) {
                    ResetOperation(FTE_ERROR);
                    return;
                }
                next = LIST_PWD3;
                break;
            }
            case LIST_PWD3: {
                std::wstring reply = FrontReplyText();
                if (!ParseWorkingDirReply(reply))
                    return;
                data->pwdText = reply;
                m_pOwner->GetWorkingDir(working);
                if (ListCacheTest(working))
                    return;
                next = WantsModeCommand() ? LIST_MODE : WantsLevelCommand() ? LIST_OPTS : LIST_TYPE;
                break;
            }
            case LIST_MODE:
                if (digit == 2 || digit == 3)
                    m_bModeZInUse = true;
                next = WantsLevelCommand() ? LIST_OPTS : LIST_TYPE;
                break;
            case LIST_OPTS:
                if (digit == 2 || digit == 3)
                    m_nZlibLevel = data->levelAsked;
                next = LIST_TYPE;
                break;
            case LIST_TYPE:
                next = LIST_PORT_PASV;
                break;
            case LIST_PORT_PASV: {
                bool refused = digit != 2 && digit != 3;
                if (!refused && data->passive) {
                    std::string host;
                    int port = 0;
                    if (ParsePasvReply(FrontReplyText(), host, port)) {
                        data->host = PassiveHost(host);
                        data->port = port;
                    } else {
                        refused = true;
                    }
                }
                if (refused) {
                    if (data->modeSwitched) {
                        ResetOperation(FTE_ERROR);
                        return;
                    }
                    data->modeSwitched = true;
                    data->passive = !data->passive;
                    next = LIST_PORT_PASV;
                    break;
                }
                if (data->passive && !MakeDataConnection(TRANSFER_KIND_LIST, false)) {
                    ResetOperation(FTE_ERROR);
                    return;
                }
                next = LIST_LIST;
                break;
            }
            case LIST_LIST:
                if (IsMisleading550()) {
                    ShowStatus(IDS_STATUSMSG_DIRLISTSUCCESSFUL, FZ_STATUS_STATUS);
                    DirectoryListing empty;
                    empty.server = GetCurrentServer();
                    m_pOwner->GetWorkingDir(empty.folder);
                    m_cache.Lock();
                    DirectoryListing cached;
                    if (m_cache.Lookup(empty.folder, empty.server, cached))
                        empty.Merge(cached, data->listTime);
                    m_cache.Store(empty);
                    m_cache.Unlock();
                    m_pTransferSocket.reset();
                    AdoptListing(empty);
                    ResetOperation(FTE_OK);
                    return;
                }
                if (digit != 1) {
                    ResetOperation(FTE_ERROR);
                    return;
                }
                m_Operation.nOpState = LIST_WAITFINISH;
                return;
            case LIST_WAITFINISH:
                if (data->finishState == -1)
                    data->finishState = digit == 2 ? 1 : 0;
                ListCompletion();
                return;
            default:
                return;
        }
    }
    m_Operation.nOpState = next;
    ListSend();
}

void CFtpControlSocket::ListSend() {
    auto* data = static_cast<CListData*>(m_Operation.pData.get());
    switch (m_Operation.nOpState) {
        case LIST_PWD:
        case LIST_PWD2:
        case LIST_PWD3:
            SendCommand(L"PWD");
            break;
        case LIST_CWD:
            SendCommand(L"CWD " + data->path.GetPath());
            break;
        case LIST_CWD_SUB:
            if (data->subdir == L"..") {
                if (data->cdupSent) {
                    data->cdupSent = false;
                    SendCommand(L"CWD ..");
                } else {
                    data->cdupSent = true;
                    SendCommand(L"CDUP");
                }
            } else if (GetCurrentServer().serverType & 1) {
                CServerPath working;
                m_pOwner->GetWorkingDir(working);
                working.AddSubdir(data->subdir);
                SendCommand(L"CWD " + working.GetPath());
            } else {
                SendCommand(L"CWD " + data->subdir);
            }
            break;
        case LIST_MODE:
            SendCommand(L"MODE Z");
            break;
        case LIST_OPTS:
            data->levelAsked = 8;
            SendCommand(L"OPTS MODE Z LEVEL 8");
            break;
        case LIST_TYPE:
            SendCommand(L"TYPE A");
            break;
        case LIST_PORT_PASV:
            m_pDirectoryListing.reset();
            RequestDataConnection(data->passive, TRANSFER_KIND_LIST);
            break;
        case LIST_LIST: {
            if (!m_pTransferSocket) {
                LogMessage(__FILE__, __LINE__, this, FZ_LOG_ERROR, L"Error: m_pTransferSocket==NULL");
                ResetOperation(FTE_ERROR);
                return;
            }
            m_pTransferSocket->SetActive();
            std::wstring cmd = L"LIST";
            if (m_pOwner->GetOption(1) && !(GetCurrentServer().serverType & 0x31))
                cmd += L" -a";
            if (!SendCommand(cmd))
                return;
            data->listTime = EngineTimeNow();
            if (data->passive && !m_pTransferSocket->Connect(data->host, static_cast<unsigned>(data->port)) &&
                WSAGetLastError() != WSAEWOULDBLOCK) {
                ResetOperation(FTE_ERROR);
                return;
            }
            break;
        }
        default:
            break;
    }
}

void CFtpControlSocket::ListCompletion() {
    auto* data = static_cast<CListData*>(m_Operation.pData.get());
    if (data->finishState == 0) {
        ResetOperation(FTE_ERROR);
        return;
    }
    if (!data->listing || data->finishState != 1)
        return;
    ShowStatus(IDS_STATUSMSG_DIRLISTSUCCESSFUL, FZ_STATUS_STATUS);
    DirectoryListing& listing = *data->listing;
    m_cache.Lock();
    DirectoryListing cached;
    if (m_cache.Lookup(listing.folder, listing.server, cached))
        listing.Merge(cached, data->listTime);
    if (!data->path.IsEmpty() && !data->subdir.empty())
        m_cache.StoreSubfolder(listing, data->path, data->subdir);
    else
        m_cache.Store(listing);
    m_cache.Unlock();
    m_pTransferSocket.reset();
    AdoptListing(listing);
    ResetOperation(FTE_OK);
}
