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

// Fetches a folder listing and supplies the data connection steps that a file transfer can share.
// List picks a starting state, ListSend sends the command for the current state, and ListContinue
// reads the reply and picks the next state, first moving to the folder and then setting up
// compression, type and data connection. A usable cached listing can end the operation before the
// data steps. After LIST, the final reply and the end of the data connection may come in either
// order, so ListCompletion waits for both. The finished listing is merged with the cached one,
// stored and handed to the control socket.
enum : UINT {
    IDS_STATUSMSG_RETRIEVINGDIRLIST = 5018,
    IDS_STATUSMSG_DIRLISTSUCCESSFUL = 5005,
};
constexpr int kOptionTransferIp = 100;

// The listing's own steps until it is in its folder; from there it runs the listing sequence.
enum ListState { LIST_START = -1, LIST_PWD, LIST_CWD, LIST_PWD2, LIST_CWD_SUB, LIST_PWD3 };

}  // namespace

// Some servers answer LIST on an empty folder with an error. Text is lowered before the
// comparison, so case does not matter, but the whole reply including its code and final full stop
// must match. ListContinue then treats it as an empty listing.
bool CFtpControlSocket::IsMisleading550() {
    const std::wstring text = LowerName(FrontReplyText());
    return text == L"550 no members found." || text == L"550 no data sets found." ||
           text == L"550 no files found.";
}

// On entry reply is the server's full answer, on success the bare path text, and the working
// folder has been updated. On false the operation has already ended, so the caller must just
// return.
bool CFtpControlSocket::ParseWorkingDirReply(std::wstring& reply) {
    const size_t first = reply.find(L'"');
    const size_t last = reply.rfind(L'"');
    std::wstring folder;
    // Taking the first and the last quote keeps quotes inside the path: 257 "/pub/a" is current
    // gives /pub/a. A single quote gives first == last and falls through to the unquoted form.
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
        // Takes the second word, or the rest when no further blank follows. In "257 /pub is
        // current" the blanks are at 3 and 8, so four characters from position 4 give /pub.
        folder = reply.substr(blank + 1, end == std::wstring::npos ? std::wstring::npos : end - blank - 1);
    }
    reply = folder;
    CServerPath path;
    // The path starts from the present working folder with the current server record applied, and
    // the text is then parsed into it. The stored working folder changes only if that parse
    // succeeds.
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

// Returns the control connection's peer address in place of the one named in the PASV reply, and
// logs a difference. A server behind address translation may name an address that cannot be
// reached from here. The named one is returned only when the peer address cannot be read.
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

// Bundles what a data connection needs from this control connection. The callbacks and pointers
// refer to this object, its owner and its TLS layer without owning them, so these must outlive the
// transfer socket's use of them.
TransferSocketContext CFtpControlSocket::DataContext() {
    TransferSocketContext ctx;
    ctx.showStatus = [this](UINT id) { ShowStatus(id, FZ_STATUS_ERROR); };
    ctx.log = [this](const std::wstring& text) { LogText(FZ_LOG_INFO, text); };
    CMainThread* owner = m_pOwner;
    ctx.postReply = [owner](int type, int value, std::unique_ptr<FileTransferStatus> status) {
        if (!owner)
            return false;
        // A status record is handed over by move, so after this call it belongs to the posted
        // reply. Without a record a plain reply is posted.
        if (status)
            return owner->PostReplyRecord<FileTransferStatus>(type, value, std::move(status));
        return owner->PostReply(type, value, 0);
    };
    ctx.postTransferEnd = [owner](int kind) {
        return owner && owner->PostThreadMessage(FTE_THREAD_TRANSFER_END, kind);
    };
    ctx.messageWaiting = [owner](const void* socket) {
        return owner && owner->Loop().HasQueuedItems(socket);
    };
    if (m_pTlsLayer) {
        ctx.controlTls = m_pTlsLayer.get();
        ctx.tlsHost = WideToUtf8(ConvertDomainName(GetCurrentServer().host));
        // The certificate of the live control connection comes first, and the stored accepted one
        // is used only if it cannot be read. The data connection can then be compared with the
        // same fingerprint.
        TlsCertificateData cert;
        if (m_pTlsLayer->GetPeerCertificateData(cert))
            ctx.acceptedCertificate = cert.fingerprint;
        else if (m_acceptedCert)
            ctx.acceptedCertificate = *m_acceptedCert;
    }
    unsigned port = 0;
    GetPeerName(ctx.controlPeer, port);
    ctx.server = GetCurrentServer();
    // A pointer rather than a copy, so a later change of m_bUTF8 is visible through the context.
    ctx.utf8 = &m_bUTF8;
    return ctx;
}

// Builds the new socket in a local variable and puts it in m_pTransferSocket only when every step
// has worked. After a failure the member is therefore null, the old socket having been dropped
// first. The caller has to end the operation.
bool CFtpControlSocket::MakeDataConnection(int kind, bool listening) {
    m_pTransferSocket.reset();
    auto socket = std::make_unique<CTransferSocket>(DataContext(), kind);
    if (m_bModeZInUse && !socket->InitCompression(m_nZlibLevel)) {
        LogMessage(__FILE__, __LINE__, this, FZ_LOG_ERROR, L"Failed to initialize zlib");
        return false;
    }
    // The data connection is encrypted only if the control connection has a TLS layer and m_bProtP
    // is set.
    if (!socket->Create(m_pTlsLayer && m_bProtP))
        return false;
    if (listening) {
        std::string local;
        unsigned port = 0;
        // Listens on the local address the control connection uses, since that is the interface
        // through which the server is already reached.
        GetSockName(local, port);
        if (!socket->Listen(local))
            return false;
    }
    m_pTransferSocket = std::move(socket);
    return true;
}

// In passive mode the socket can only be made after the reply has named a port, so
// DataConnectionReply does it. In active mode it must be listening before PORT is sent, because
// the command carries its port number.
void CFtpControlSocket::RequestDataConnection(bool passive, int kind) {
    if (passive) {
        m_pTransferSocket.reset();
        SendCommand(L"PASV");
        return;
    }
    // An empty command stands for either failure, no listening socket or no address to announce,
    // and both end the operation the same way.
    const std::wstring port = MakeDataConnection(kind, true) ? PortCommand() : std::wstring();
    if (port.empty()) {
        ResetOperation(FTE_ERROR);
        return;
    }
    SendCommand(port);
}

// Builds the PORT command from an IPv4 address and the listening port, split into high and low
// byte. Port 50000 ends the command with ",195,80", as 195 * 256 + 80 = 50000. Returns an empty
// string if the port or the address cannot be had.
std::wstring CFtpControlSocket::PortCommand() {
    unsigned port = 0;
    if (!m_pTransferSocket || !m_pTransferSocket->GetListenPort(port))
        return L"";
    std::string address;
    const std::wstring option = OptionsStore::GetOptionString(kOptionTransferIp);
    // The option overrides the announced address and may be a literal IPv4 address or a host name.
    // Lookup is limited to IPv4 because PORT has room for four address bytes only. If the name
    // does not resolve, address stays empty and the local address is used.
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

// MODE Z and the level command are optional, so the sequence starts at the first step that is
// wanted; TYPE A is the earliest step that cannot be skipped.
int CFtpControlSocket::FirstListingStep() const {
    return WantsModeCommand() ? LISTING_MODE : WantsLevelCommand() ? LISTING_OPTS : LISTING_TYPE;
}

// Sends the command for one preparation step; its reply goes to ListingStepReply. LIST itself is
// not sent here but through SendListCommand, which takes the command text from its caller.
void CFtpControlSocket::SendListingStep(int step, FtpDataSetup& setup) {
    switch (step) {
        case LISTING_MODE:
            SendCommand(L"MODE Z");
            break;
        case LISTING_OPTS:
            SendZlibLevel(setup);
            break;
        case LISTING_TYPE:
            SendCommand(L"TYPE A");
            break;
        case LISTING_DATA:
            m_pDirectoryListing.reset();
            RequestDataConnection(setup.passive, TRANSFER_KIND_LIST);
            break;
        default:
            break;
    }
}

// Adds ending the operation to NextListingStep. On false the caller must return without using the
// operation data; on true next holds the step to send.
bool CFtpControlSocket::ListingStepReply(int step, FtpDataSetup& setup, int digit, int& next) {
    if (!NextListingStep(step, setup, digit, next)) {
        ResetOperation(FTE_ERROR);
        return false;
    }
    return true;
}

// A refused MODE Z or level command does not stop the listing, which then goes on without that
// setting. A refused TYPE A does, and a refused data connection gets one retry in the other mode.
bool CFtpControlSocket::NextListingStep(int step, FtpDataSetup& setup, int digit, int& next) {
    switch (step) {
        case LISTING_MODE:
            ModeZReply(digit);
            next = WantsLevelCommand() ? LISTING_OPTS : LISTING_TYPE;
            return true;
        case LISTING_OPTS:
            ZlibLevelReply(digit, setup);
            next = LISTING_TYPE;
            return true;
        case LISTING_TYPE:
            next = LISTING_DATA;
            return PositiveReply(digit);
        case LISTING_DATA:
            switch (DataConnectionReply(setup, digit, TRANSFER_KIND_LIST)) {
                case DataReply::Ready:
                    next = LISTING_LIST;
                    return true;
                case DataReply::Retry:
                    next = LISTING_DATA;
                    return true;
                case DataReply::Failed:
                    return false;
            }
            return false;
        default:
            return false;
    }
}

// False means a failure the caller must still turn into the end of the operation. A failed
// SendCommand returns true instead, because ending the operation a second time would be wrong.
bool CFtpControlSocket::SendListCommand(const std::wstring& command, const FtpDataSetup& setup,
                                        std::time_t& listTime) {
    if (!m_pTransferSocket) {
        LogMessage(__FILE__, __LINE__, this, FZ_LOG_ERROR, L"Error: m_pTransferSocket==NULL");
        return false;
    }
    m_pTransferSocket->SetActive();
    // Taken before the command goes out, so the time is not later than the server's view of the
    // folder. The parser and the later merge with the cached listing both use it.
    listTime = EngineTimeNow();
    if (!SendCommand(command))
        return true;  // the connection has dealt with it
    return StartPassiveData(setup);
}

// In active mode the server does the connecting and nothing is left to do. In passive mode a
// connect that reports WSAEWOULDBLOCK is still under way and counts as started.
bool CFtpControlSocket::StartPassiveData(const FtpDataSetup& setup) {
    return !setup.passive || m_pTransferSocket->Connect(setup.host, static_cast<unsigned>(setup.port)) ||
           WSAGetLastError() == WSAEWOULDBLOCK;
}

void CFtpControlSocket::ModeZReply(int digit) {
    if (PositiveReply(digit))
        m_bModeZInUse = true;
}

void CFtpControlSocket::SendZlibLevel(FtpDataSetup& setup) {
    // The level is remembered because the reply is judged only by its digit; ZlibLevelReply adopts
    // this value on acceptance. The number here and the one in the command text must stay equal.
    setup.zlibLevelAsked = 8;
    SendCommand(L"OPTS MODE Z LEVEL 8");
}

void CFtpControlSocket::ZlibLevelReply(int digit, const FtpDataSetup& setup) {
    if (PositiveReply(digit))
        m_nZlibLevel = setup.zlibLevelAsked;
}

// Judges the reply to PASV or PORT. A first refusal flips the mode and asks for a retry, a second
// one fails: PASV answered with 500 leads to PORT, and a refused PORT then gives Failed.
// modeSwitched is what stops the two modes from alternating for ever.
CFtpControlSocket::DataReply CFtpControlSocket::DataConnectionReply(FtpDataSetup& setup, int digit,
                                                                    int kind) {
    bool refused = !PositiveReply(digit);
    if (!refused && setup.passive) {
        std::string host;
        int port = 0;
        // A positive reply without a readable host and port is as useless as a refusal, so it also
        // leads to the other mode.
        if (ParsePasvReply(FrontReplyText(), host, port)) {
            setup.host = PassiveHost(host);
            setup.port = port;
        } else {
            refused = true;
        }
    }
    if (refused) {
        if (setup.modeSwitched)
            return DataReply::Failed;
        setup.modeSwitched = true;
        setup.passive = !setup.passive;
        return DataReply::Retry;
    }
    // Only passive mode makes its socket here; in active mode it has been listening since before
    // PORT was sent. A local failure at this point does not try the other mode.
    if (setup.passive && !MakeDataConnection(kind, false))
        return DataReply::Failed;
    return DataReply::Ready;
}

// Returns null only when pwdText is given and cannot be parsed, and leaves ending the operation to
// the caller. With an empty pwdText the result is never null.
std::unique_ptr<DirectoryListing> CFtpControlSocket::EmptyListing(const CServerPath& folder,
                                                                  const std::wstring& pwdText) {
    auto listing = std::make_unique<DirectoryListing>();
    listing->server = GetCurrentServer();
    listing->folder = folder;
    if (!pwdText.empty()) {
        std::wstring text = pwdText;
        listing->folder.SetServer(listing->server);
        if (!listing->folder.SetPath(text))
            return nullptr;
    }
    return listing;
}

// Turns the data received into a listing. The caller must have checked that m_pTransferSocket
// exists. On null the operation has already ended and the socket is gone.
std::unique_ptr<DirectoryListing> CFtpControlSocket::ListingFromData(const CServerPath& folder,
                                                                     const std::wstring& pwdText,
                                                                     std::time_t listTime) {
    CFtpListResult* parser = m_pTransferSocket->ListResult();
    ServerRecord server = GetCurrentServer();
    // The parser may recognise a server type that was not known before. Bit 1 is taken over only
    // while 0x1000 is set, so 0x1000 becomes 0x1001. It has to be saved before the folder is set
    // up, because the path is then parsed with the updated record.
    if ((parser->GetServerType() & 1) && (server.serverType & 0x1000)) {
        server.serverType |= 1;
        SetCurrentServer(server);
    }
    auto listing = std::make_unique<DirectoryListing>();
    listing->entries = parser->TakeEntries(listTime);
    listing->server = server;
    listing->folder = folder;
    listing->folder.SetServer(server);
    if (!pwdText.empty()) {
        std::wstring text = pwdText;
        if (!listing->folder.SetPath(text)) {
            m_pDirectoryListing.reset();
            m_pTransferSocket.reset();
            ResetOperation(FTE_ERROR);
            return nullptr;
        }
    }
    return listing;
}

// A timeout closes the whole control connection, while other failures end just this operation and
// leave the connection open.
void CFtpControlSocket::DataConnectionFailed(int endBits) {
    if (endBits & TRANSFER_END_TIMEOUT)
        DoClose(0);
    else
        ResetOperation(FTE_ERROR);
}

// Lookup, merge and store happen under one lock, so no other user of the lock can change the entry
// in between. Give parent and subdir together to store the listing as that sub-folder; if either
// is null it is stored under its own path only.
void CFtpControlSocket::StoreAndAdoptListing(DirectoryListing& listing, std::time_t listTime,
                                             const CServerPath* parent, const std::wstring* subdir) {
    m_cache.Lock();
    DirectoryListing cached;
    if (m_cache.Lookup(listing.folder, listing.server, cached))
        listing.Merge(cached, listTime);
    if (parent && subdir)
        m_cache.StoreSubfolder(listing, *parent, *subdir);
    else
        m_cache.Store(listing);
    m_cache.Unlock();
    m_pTransferSocket.reset();
    AdoptListing(listing);
}

// True means the listing was served from the cache and the operation has ended, so callers must
// return at once. Needs the operation data in place, because the list mode is read from it.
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
    // An exact request turns the cached listing down if an entry is uncertain or a file has size
    // -1, meaning unknown. A folder with size -1 does not count against it.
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
    // The flag is added to the mode rather than replacing it, so other mode bits already set
    // survive.
    m_Operation.nOpMode |= CSMODE_LIST;
    if (!m_pOwner->IsConnected()) {
        ResetOperation(FTE_ERROR | FTE_NOT_CONNECTED);
        return;
    }
    // Both texts end up in commands, so they are checked before the operation data is set up or
    // anything is sent.
    if (!NamesWritable({folder.GetPath(), subdir}))
        return;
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
    // The order of these tests matters. An unknown working folder has to be asked for first, since
    // the later tests compare with it. With working folder /a, a request for /b starts with CWD,
    // while /a with a sub-folder goes straight to the sub-folder. The cache is tried only when no
    // move is needed and no fresh listing was demanded.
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
        state = FirstListingStep();
    // A forced refresh without a path re-enters the present folder, and LIST_CWD needs a path to
    // send.
    if (state == LIST_CWD && d->path.IsEmpty())
        d->path = working;
    m_Operation.nOpState = state;
    ListSend();
}

// Called in two ways: with finished set when the data connection has ended, endBits being non-zero
// on failure, and otherwise for a reply from the server. If data ends while the state is still
// LISTING_LIST, the listing is parked in data->listing until the 1xx and the final reply have been
// read.
void CFtpControlSocket::ListContinue(bool finished, int endBits) {
    auto* data = static_cast<CListData*>(m_Operation.pData.get());
    if (!data)
        return;
    if (finished) {
        if (m_Operation.nOpMode != CSMODE_LIST)
            return;
        if (endBits) {
            m_pTransferSocket.reset();
            DataConnectionFailed(endBits);
            return;
        }
        // A socket that is still listening was never reached by the server, so no listing can have
        // arrived over it.
        if (!m_pTransferSocket || m_pTransferSocket->m_bListening) {
            m_pDirectoryListing.reset();
            m_pTransferSocket.reset();
            ResetOperation(FTE_ERROR);
            return;
        }
        CServerPath working;
        m_pOwner->GetWorkingDir(working);
        std::unique_ptr<DirectoryListing> listing = ListingFromData(working, data->pwdText, data->listTime);
        if (!listing)
            return;
        // The path text may have been parsed again with a changed server type, so the working
        // folder takes over the listing's version of it.
        if (!data->pwdText.empty())
            m_pOwner->SetWorkingDir(listing->folder);
        data->listing = std::move(listing);
        // The 1xx reply is still to come, and the state must not be skipped. The parked listing is
        // picked up when the final reply calls ListCompletion.
        if (m_Operation.nOpState != LISTING_WAIT)
            return;
        m_pTransferSocket.reset();
        ListCompletion();
        return;
    }

    int next = m_Operation.nOpState;
    {
        const int digit = ReplyDigit();
        const int state = m_Operation.nOpState;
        // These five states judge a refusal themselves, as it may be harmless or lead to another
        // attempt. Elsewhere a digit other than 2 or 3 ends the operation, including in
        // LISTING_WAIT, where a 426 stops here.
        if (state != LIST_CWD_SUB && state != LISTING_MODE && state != LISTING_OPTS &&
            state != LISTING_LIST && state != LISTING_DATA && digit != 2 && digit != 3) {
            ResetOperation(FTE_ERROR);
            return;
        }
        CServerPath working;
        // A PWD reply read into the working folder; false when the operation ended over it.
        auto readWorkingDir = [&] {
            std::wstring reply = FrontReplyText();
            if (!ParseWorkingDirReply(reply))
                return false;
            // The raw path text is kept so that ListingFromData can parse it again if the listing
            // reveals another server type.
            data->pwdText = reply;
            m_pOwner->GetWorkingDir(working);
            return true;
        };
        // In the folder: the cache answers, or the listing sequence starts; false when the cache did.
        auto folderReached = [&] {
            if (ListCacheTest(working))
                return false;
            next = FirstListingStep();
            return true;
        };
        switch (state) {
            default:
                return;
            case LIST_PWD: {
                ServerRecord server = GetCurrentServer();
                // Must come before the reply is parsed, since parsing uses the current server
                // record. The hints are cleared as they are used, and the requested path gets the
                // same type so that its comparison with the working folder is a fair one.
                if ((m_bMvsHint || m_bBs2000Hint) && (server.serverType & 0x1000)) {
                    m_bMvsHint = m_bBs2000Hint = false;
                    server.serverType |= 0x10;
                    SetCurrentServer(server);
                    if (!data->path.IsEmpty())
                        data->path.SetServer(server);
                }
                if (!readWorkingDir())
                    return;
                if (!data->path.IsEmpty() && data->path != working)
                    next = LIST_CWD;
                else if (!data->path.IsEmpty() && !data->subdir.empty())
                    next = LIST_CWD_SUB;  // already in the folder: its sub-folder is what was asked for
                else if (!folderReached())
                    return;
                break;
            }
            case LIST_CWD:
                next = LIST_PWD2;
                break;
            case LIST_PWD2:
                if (!readWorkingDir())
                    return;
                if (!data->subdir.empty()) {
                    // With a sub-folder to follow, the server must really be in the requested
                    // folder, because path and subdir are later stored as a pair. Without one,
                    // whatever folder the server reports is accepted and listed.
                    if (data->path != working) {
                        ResetOperation(FTE_ERROR);
                        return;
                    }
                    next = LIST_CWD_SUB;
                } else if (!folderReached()) {
                    return;
                }
                break;
            case LIST_CWD_SUB: {
                // Codes 500 to 504 say the command is not supported, so a 502 to CDUP leads to a
                // second try. A 550 is a real refusal and fails. ListSend clears cdupSent when it
                // sends the second form, so there is no third try.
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
            case LIST_PWD3:
                if (!readWorkingDir() || !folderReached())
                    return;
                break;
            case LISTING_MODE:
            case LISTING_OPTS:
            case LISTING_TYPE:
            case LISTING_DATA:
                if (!ListingStepReply(state, data->setup, digit, next))
                    return;
                break;
            case LISTING_LIST:
                // Tested before the digit, because a 550 would otherwise fail below. No pwdText is
                // passed on, so EmptyListing cannot return null here.
                if (IsMisleading550()) {
                    ShowStatus(IDS_STATUSMSG_DIRLISTSUCCESSFUL, FZ_STATUS_STATUS);
                    m_pOwner->GetWorkingDir(working);
                    std::unique_ptr<DirectoryListing> empty = EmptyListing(working, std::wstring());
                    StoreAndAdoptListing(*empty, data->listTime);
                    ResetOperation(FTE_OK);
                    return;
                }
                if (digit != 1) {
                    ResetOperation(FTE_ERROR);
                    return;
                }
                // Nothing is sent after the 1xx reply, so this returns without reaching ListSend.
                // The state now tells the data side that only the final reply can be outstanding.
                m_Operation.nOpState = LISTING_WAIT;
                return;
            case LISTING_WAIT:
                // -1 means no final reply has been read yet, so the first one counts and later
                // ones do not change it. Only digits 2 and 3 get this far, and of these 2 alone is
                // success.
                if (data->finishState == -1)
                    data->finishState = digit == 2 ? 1 : 0;
                ListCompletion();
                return;
        }
    }
    // On a retry of the data connection next equals the present state, and ListSend then sends the
    // command of the other mode.
    m_Operation.nOpState = next;
    ListSend();
}

// Sends the command that belongs to nOpState, so the state must be set before the call. A state
// without a case here sends nothing.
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
                // The flag tells the two forms apart: clear means CDUP has not been tried, set
                // means it was just rejected as unknown.
                if (data->cdupSent) {
                    data->cdupSent = false;
                    SendCommand(L"CWD ..");
                } else {
                    data->cdupSent = true;
                    SendCommand(L"CDUP");
                }
            } else if (GetCurrentServer().serverType & 1) {
                // Servers with bit 1 in their type get the full path built from the working folder
                // instead of a relative name. working is a local copy; the recorded folder changes
                // only after the next PWD reply.
                CServerPath working;
                m_pOwner->GetWorkingDir(working);
                working.AddSubdir(data->subdir);
                SendCommand(L"CWD " + working.GetPath());
            } else {
                SendCommand(L"CWD " + data->subdir);
            }
            break;
        case LISTING_MODE:
        case LISTING_OPTS:
        case LISTING_TYPE:
        case LISTING_DATA:
            SendListingStep(m_Operation.nOpState, data->setup);
            break;
        case LISTING_LIST: {
            std::wstring cmd = L"LIST";
            // The switch is left out for server types with a bit of 0x31 set: 0x1001 & 0x31 is 1
            // and gets plain LIST, while 0x1000 & 0x31 is 0 and can get "LIST -a".
            if (m_pOwner->GetOption(1) && !(GetCurrentServer().serverType & 0x31))
                cmd += L" -a";
            if (!SendListCommand(cmd, data->setup, data->listTime))
                ResetOperation(FTE_ERROR);
            break;
        }
    }
}

// Called from both the reply side and the data side, and finishes on whichever call comes second.
// A failed final reply ends the operation at once, even if the data has arrived. With one half
// still outstanding it returns and changes nothing.
void CFtpControlSocket::ListCompletion() {
    auto* data = static_cast<CListData*>(m_Operation.pData.get());
    if (data->finishState == 0) {
        ResetOperation(FTE_ERROR);
        return;
    }
    if (!data->listing || data->finishState != 1)
        return;
    ShowStatus(IDS_STATUSMSG_DIRLISTSUCCESSFUL, FZ_STATUS_STATUS);
    // Only a request that named both a folder and a sub-folder is stored with that link; a listing
    // of the folder itself has no parent to record.
    const bool subfolder = !data->path.IsEmpty() && !data->subdir.empty();
    StoreAndAdoptListing(*data->listing, data->listTime, subfolder ? &data->path : nullptr,
                         subfolder ? &data->subdir : nullptr);
    ResetOperation(FTE_OK);
}
