// The remote file window, the content of the pane "远程知识文件窗口": the remote folder tree and the
// remote file list. The tree is kept up to date with every listing but never shown; the list fills
// the window.
#pragma once
#include <wx/panel.h>

#include <memory>

#include "transfer/engine/DirectoryListing.h"
#include "transfer/queue/CommandQueue.h"
#include "transfer/ui/RemoteListSeams.h"

class CFtpListCtrl;
class CFtpTreeCtrl;

// Hosts the remote file list.
class CFtpView : public wxPanel {
  public:
    bool CreateView(wxWindow* parent, CCommandQueue* queue, IRemoteListHost* host);
    // Takes the listing over (null allowed).
    void SetListing(std::unique_ptr<DirectoryListing> listing);
    bool FillTransferInfo(TransferFileRecord& transfer) const;
    CFtpListCtrl* GetListCtrl() const { return m_pList; }

  private:
    CFtpListCtrl* m_pList = nullptr;
};

// Hosts the remote folder tree.
class CFtpTreeView : public wxPanel {
  public:
    bool CreateView(wxWindow* parent, CCommandQueue* queue);
    // The caller keeps the listing.
    void SetListing(const DirectoryListing* listing);
    void EnableTree(bool enable);
    CFtpTreeCtrl* GetTreeCtrl() const { return m_pTree; }

  private:
    CFtpTreeCtrl* m_pTree = nullptr;
};

class CFtpTransView : public wxPanel {
  public:
    CFtpTransView() = default;
    bool CreatePane(wxWindow* parent);
    // The command queue and the main window the list and the tree work with.
    void SetNeighbours(CCommandQueue* queue, IRemoteListHost* host);
    // A listing the main connection delivered: the list takes it, the tree keeps a copy.
    void SetListing(std::unique_ptr<DirectoryListing> listing);

    CFtpView* GetFtpView() const { return m_pFtpView; }
    CFtpTreeView* GetFtpTreeView() const { return m_pTreeView; }

  private:
    CFtpView* m_pFtpView = nullptr;
    CFtpTreeView* m_pTreeView = nullptr;
};
