#include "transfer/engine/ControlSocket.h"

#include "platform/core/AsyncSocket.h"
#include "platform/core/MainWindow.h"
#include "platform/core/TextUtil.h"
#include "transfer/engine/MainThread.h"
#include "transfer/engine/SpeedLimit.h"

CControlSocket::CControlSocket(CMainThread* owner) : m_pOwner(owner) {}

CControlSocket::~CControlSocket() = default;

void CControlSocket::Close() {
    m_pDirectoryListing.reset();
}

void CControlSocket::SetCurrentServer(const ServerRecord& server) {
    m_CurrentServer = server;
    AddSecret(server.password);
    AddSecret(server.account);
    if (m_pOwner)
        m_pOwner->NoteCurrentServer(server);
}

void CControlSocket::SetDirectoryListing(const DirectoryListing* listing, bool post) {
    if (!listing)
        return;
    m_pDirectoryListing = std::make_unique<DirectoryListing>(*listing);
    SetCurrentServer(listing->server);
    if (post && m_pOwner)
        m_pOwner->SetDirectoryListing(listing);
}

void CControlSocket::ShowStatus(UINT id, int) const {
    PostMessage(GetMainWindowTarget(), WM_KB_ENGINE_STATUS, id, 0);
}

void CControlSocket::ShowStatus(const std::wstring& text, int type) const {
    LogText(type, text);
}

std::wstring CControlSocket::ConvertDomainName(const std::wstring& host) {
    return ConvertDomainNameToAscii(host);
}

void CControlSocket::ReportOperationDone(int result) {
    int id = m_Operation.nOpMode != CSMODE_NONE && m_pOwner ? m_pOwner->GetCurrentCommand().id : 0;
    if (!m_pOwner)
        return;
    // Not busy before the reply goes: its receiver may hand over the next command at once.
    m_pOwner->SetBusy(false);
    m_pOwner->PostReply(FTE_REPLY_DONE, id, result);
}

bool CControlSocket::FindListing(const CServerPath& folder, DirectoryListing& out, bool& fromCache) {
    fromCache = m_cache.Lookup(folder, GetCurrentServer(), out);
    if (fromCache)
        return true;
    if (m_pDirectoryListing && m_pDirectoryListing->folder == folder) {
        out = *m_pDirectoryListing;
        return true;
    }
    if (m_lastListingSnapshot && m_lastListingSnapshot->folder == folder) {
        out = *m_lastListingSnapshot;
        return true;
    }
    return false;
}

void CControlSocket::BeginCacheUpdate() {
    DirectoryListing last;
    m_lastListingSnapshot.reset();
    if (m_pOwner->GetLastListing(last))
        m_lastListingSnapshot = std::make_unique<DirectoryListing>(std::move(last));
    m_cache.Lock();
}

void CControlSocket::EndCacheUpdate() {
    m_cache.Unlock();
    std::vector<PendingListing> pending = std::move(m_pendingListings);
    m_pendingListings.clear();
    for (const PendingListing& p : pending) {
        if (p.current)
            SetDirectoryListing(&p.listing, p.post);
        else
            m_pOwner->SetDirectoryListing(&p.listing);
    }
    m_lastListingSnapshot.reset();
}

void CControlSocket::PublishListing(const DirectoryListing& listing, bool fromCache, bool alwaysPost) {
    m_cache.Store(listing, fromCache);
    const bool lastIsFolder = m_lastListingSnapshot && m_lastListingSnapshot->folder == listing.folder;
    if (m_pDirectoryListing && m_pDirectoryListing->folder == listing.folder) {
        *m_pDirectoryListing = listing;  // later finds in this update see the change
        m_pendingListings.push_back({listing, true, alwaysPost || lastIsFolder});
    } else if (lastIsFolder) {
        *m_lastListingSnapshot = listing;
        m_pendingListings.push_back({listing, false, true});
    }
}
