/*
 * Builds the remote file window as nested panels and passes calls down to the two controls inside
 * them, the list and the tree. CreatePane creates both without a queue or host, and SetNeighbours
 * supplies these afterwards. The forwarding methods dereference the controls, so creation must
 * have succeeded before they run. A listing goes to the list first, which takes ownership, and the
 * tree is then fed from the object the list holds.
 */
#include "transfer/ui/FtpTransView.h"

#include <wx/sizer.h>

#include "transfer/ui/FtpListCtrl.h"
#include "transfer/ui/FtpTreeCtrl.h"

bool CFtpView::CreateView(wxWindow* parent, CCommandQueue* queue, IRemoteListHost* host) {
    if (!Create(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxNO_BORDER))
        return false;
    m_pList = new CFtpListCtrl();
    if (!m_pList->CreateList(this, queue, host))
        return false;
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(m_pList, 1, wxEXPAND);
    SetSizer(sizer);
    return true;
}

void CFtpView::SetListing(std::unique_ptr<DirectoryListing> listing) {
    m_pList->SetListing(std::move(listing));
}

bool CFtpView::FillTransferInfo(TransferFileRecord& transfer) const {
    return m_pList->FillTransferInfo(transfer);
}

bool CFtpTreeView::CreateView(wxWindow* parent, CCommandQueue* queue) {
    if (!Create(parent, wxID_ANY, wxDefaultPosition, wxSize(0, 0)))
        return false;
    m_pTree = new CFtpTreeCtrl();
    if (!m_pTree->CreateTree(this, queue))
        return false;
    m_pTree->EnableTree(true);
    return true;
}

void CFtpTreeView::SetListing(const DirectoryListing* listing) {
    m_pTree->SetListing(listing);
}

void CFtpTreeView::EnableTree(bool enable) {
    m_pTree->EnableTree(enable);
}

bool CFtpTransView::CreatePane(wxWindow* parent) {
    if (!Create(parent, wxID_ANY))
        return false;
    m_pTreeView = new CFtpTreeView();
    m_pFtpView = new CFtpView();
    if (!m_pTreeView->CreateView(this, nullptr) || !m_pFtpView->CreateView(this, nullptr, nullptr))
        return false;
    // The tree's column has no width and its bar cannot be moved: it is never seen.
    m_pTreeView->Hide();
    auto* sizer = new wxBoxSizer(wxHORIZONTAL);
    sizer->Add(m_pFtpView, 1, wxEXPAND);
    SetSizer(sizer);
    return true;
}

void CFtpTransView::SetNeighbours(CCommandQueue* queue, IRemoteListHost* host) {
    m_pFtpView->GetListCtrl()->SetNeighbours(queue, host);
    m_pTreeView->GetTreeCtrl()->SetQueue(queue);
    // The tree keeps to the current document's folder, as going up in the list does.
    CFtpListCtrl* list = m_pFtpView->GetListCtrl();
    // The current path is read from the list at each call, so the filter follows the list as it
    // changes folder. Without a host it refuses each path, and the tree then vetoes the selection.
    // Both pointers are captured raw, so the host must stay alive until another SetNeighbours call
    // replaces the filter.
    m_pTreeView->GetTreeCtrl()->SetFolderFilter([list, host](const CServerPath& path) {
        return host &&
               CRemoteListModel::IsInDocumentFolder(path, list->GetCurrentPath(), host->LibraryRootFolder());
    });
}

void CFtpTransView::SetListing(std::unique_ptr<DirectoryListing> listing) {
    // Serves only for the null test further down: ownership moves to the list in the next
    // statement, so this pointer must not be dereferenced after it.
    const DirectoryListing* shown = listing.get();
    m_pFtpView->SetListing(std::move(listing));
    // The list may have ended a batch and dropped nothing; it holds the listing it was given.
    m_pTreeView->SetListing(shown ? m_pFtpView->GetListCtrl()->GetListing() : nullptr);
}
