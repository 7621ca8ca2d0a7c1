// CFtpTreeCtrl: the remote folder tree. Every listing adds the path to its folder and that folder's
// sub-folders; a folder not listed yet carries a question mark. Choosing a node lists its folder.
#pragma once
#include <wx/treectrl.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "transfer/engine/DirectoryListing.h"

class CCommandQueue;

class CFtpTreeCtrl : public wxTreeCtrl {
  public:
    // Overlays of a node's folder image.
    enum Overlay : int { OVERLAY_NONE = 0, OVERLAY_UNLISTED = 1, OVERLAY_VMS = 2 };

    CFtpTreeCtrl() = default;
    bool CreateTree(wxWindow* parent, CCommandQueue* queue);
    void SetQueue(CCommandQueue* queue) { m_pQueue = queue; }
    // Which folders a chosen node may list (the current document's); none set allows all.
    void SetFolderFilter(std::function<bool(const CServerPath&)> filter) { m_filter = std::move(filter); }

    // Shows the listing's folder (null clears the tree); the caller keeps the listing.
    void SetListing(const DirectoryListing* listing);
    void EnableTree(bool enable);
    CServerPath GetItemPath(const wxTreeItemId& node) const;

    int GetOverlay(const wxTreeItemId& node) const;
    wxTreeItemId FindChild(const wxTreeItemId& parent, const std::wstring& text) const;
    std::vector<std::wstring> ChildTexts(const wxTreeItemId& parent) const;
    bool IsUpdating() const { return m_bUpdating; }

  private:
    void ShowPath(const CServerPath& path);
    void SyncChildren(const wxTreeItemId& node, std::vector<std::wstring> names);
    wxTreeItemId AppendFolder(const wxTreeItemId& parent, const std::wstring& text, int overlay);
    void SetOverlay(const wxTreeItemId& node, int overlay);
    void OnSelChanging(wxTreeEvent& event);
    void OnItemExpanded(wxTreeEvent& event);
    void OnItemCollapsed(wxTreeEvent& event);
    void OnBeginDrag(wxTreeEvent& event);

    CCommandQueue* m_pQueue = nullptr;
    std::function<bool(const CServerPath&)> m_filter;
    wxTreeItemId m_collapsedLast;
    bool m_bPending = false;
    bool m_bUpdating = false;
    std::unique_ptr<DirectoryListing> m_kept;
    ServerRecord m_server;
};
