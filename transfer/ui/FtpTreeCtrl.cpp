/*
 * Mirrors remote folders as a tree: a hidden root, a node for the server's host, and folders below
 * it whose chained labels spell their paths. SetListing copies a listing, ShowPath grows and
 * selects the branch of its folder, and SyncChildren matches that node's children to the entries.
 * A selection made outside such an update asks the command queue for a listing and is vetoed if
 * that fails. While the control is disabled a listing is only kept, and EnableTree shows it later.
 * CreateTree must run first, since it adds the hidden root the nodes hang under.
 */
#include "transfer/ui/FtpTreeCtrl.h"

#include <wx/artprov.h>
#include <wx/dcmemory.h>
#include <wx/imaglist.h>
#include <wx/utils.h>

#include <algorithm>

#include "transfer/engine/EngineMessages.h"
#include "transfer/engine/EngineRecords.h"
#include "transfer/queue/CommandQueue.h"
#include "transfer/ui/RemoteListSeams.h"

namespace {
// Image list: closed and open folder, each plain, with the question mark and with the red cross.
constexpr int kImagesPerOverlay = 2;

class NodeOverlay : public wxTreeItemData {
  public:
    explicit NodeOverlay(int overlay) : value(overlay) {}
    int value;
};

// Draws the mark in the lower right part of a separate bitmap, so the plain icon keeps its pixels.
// For a 16 pixel icon the question mark uses a 9 point font, and the cross a pen 2 pixels wide
// running between 8 and 15 in both directions.
wxBitmap Overlaid(const wxBitmap& base, int overlay) {
    if (overlay == CFtpTreeCtrl::OVERLAY_NONE)
        return base;
    wxBitmap out(base.ConvertToImage());
    wxMemoryDC dc(out);
    const int size = base.GetWidth();
    wxFont font(wxFontInfo(std::max(6, size * 9 / 16)).Bold());
    dc.SetFont(font);
    if (overlay == CFtpTreeCtrl::OVERLAY_UNLISTED) {
        dc.SetTextForeground(*wxBLACK);
        const wxSize t = dc.GetTextExtent(L"?");
        dc.DrawText(L"?", size - t.GetWidth(), size - t.GetHeight());
    } else {
        dc.SetPen(wxPen(*wxRED, std::max(1, size / 8)));
        dc.DrawLine(size / 2, size / 2, size - 1, size - 1);
        dc.DrawLine(size - 1, size / 2, size / 2, size - 1);
    }
    // The bitmap has to leave the device context before it is returned, as one still selected
    // there cannot be relied on elsewhere.
    dc.SelectObject(wxNullBitmap);
    return out;
}
}  // namespace

bool CFtpTreeCtrl::CreateTree(wxWindow* parent, CCommandQueue* queue) {
    m_pQueue = queue;
    if (!Create(parent, wxID_ANY, wxPoint(0, 21), wxDefaultSize,
                wxTR_HAS_BUTTONS | wxTR_LINES_AT_ROOT | wxTR_EDIT_LABELS | wxTR_HIDE_ROOT))
        return false;
    const int size = FromDIP(16);
    auto* images = new wxImageList(size, size, true, 6);
    const wxBitmap closed = wxArtProvider::GetBitmap(wxART_FOLDER, wxART_LIST, wxSize(size, size));
    const wxBitmap open = wxArtProvider::GetBitmap(wxART_FOLDER_OPEN, wxART_LIST, wxSize(size, size));
    // Images go in as pairs, closed then open, and SetOverlay finds a pair by multiplying the
    // overlay value by two. The order here must therefore follow the numeric values of the overlay
    // constants.
    for (int overlay : {OVERLAY_NONE, OVERLAY_UNLISTED, OVERLAY_VMS}) {
        images->Add(Overlaid(closed, overlay));
        images->Add(Overlaid(open.IsOk() ? open : closed, overlay));
    }
    AssignImageList(images);
    AddRoot(wxString());
    Bind(wxEVT_TREE_SEL_CHANGING, &CFtpTreeCtrl::OnSelChanging, this);
    Bind(wxEVT_TREE_ITEM_EXPANDED, &CFtpTreeCtrl::OnItemExpanded, this);
    Bind(wxEVT_TREE_ITEM_COLLAPSED, &CFtpTreeCtrl::OnItemCollapsed, this);
    Bind(wxEVT_TREE_BEGIN_DRAG, &CFtpTreeCtrl::OnBeginDrag, this);
    // Labels are the path segments GetItemPath reads back, so an edit is vetoed and the old text
    // stays.
    Bind(wxEVT_TREE_END_LABEL_EDIT, [](wxTreeEvent& e) { e.Veto(); });
    return true;
}

void CFtpTreeCtrl::SetOverlay(const wxTreeItemId& node, int overlay) {
    SetItemData(node, new NodeOverlay(overlay));
    SetItemImage(node, overlay * kImagesPerOverlay, wxTreeItemIcon_Normal);
    SetItemImage(node, overlay * kImagesPerOverlay + 1, wxTreeItemIcon_Selected);
    SetItemImage(node, overlay * kImagesPerOverlay + 1, wxTreeItemIcon_Expanded);
}

int CFtpTreeCtrl::GetOverlay(const wxTreeItemId& node) const {
    auto* data = node.IsOk() ? dynamic_cast<NodeOverlay*>(GetItemData(node)) : nullptr;
    return data ? data->value : OVERLAY_NONE;
}

wxTreeItemId CFtpTreeCtrl::AppendFolder(const wxTreeItemId& parent, const std::wstring& text, int overlay) {
    wxTreeItemId node = AppendItem(parent, text);
    SetOverlay(node, overlay);
    return node;
}

wxTreeItemId CFtpTreeCtrl::FindChild(const wxTreeItemId& parent, const std::wstring& text) const {
    wxTreeItemIdValue cookie;
    for (wxTreeItemId c = GetFirstChild(parent, cookie); c.IsOk(); c = GetNextChild(parent, cookie))
        if (GetItemText(c).ToStdWstring() == text)
            return c;
    return wxTreeItemId();
}

std::vector<std::wstring> CFtpTreeCtrl::ChildTexts(const wxTreeItemId& parent) const {
    std::vector<std::wstring> texts;
    wxTreeItemIdValue cookie;
    for (wxTreeItemId c = GetFirstChild(parent, cookie); c.IsOk(); c = GetNextChild(parent, cookie))
        texts.push_back(GetItemText(c).ToStdWstring());
    return texts;
}

void CFtpTreeCtrl::SetListing(const DirectoryListing* listing) {
    // Deleting and selecting nodes can raise selection events; with this flag set OnSelChanging
    // lets them pass instead of asking the queue for another listing.
    m_bUpdating = true;
    m_bPending = false;
    const wxTreeItemId hidden = GetRootItem();
    if (!listing) {
        m_kept.reset();
        DeleteChildren(hidden);
        m_collapsedLast = wxTreeItemId();
        m_bUpdating = false;
        return;
    }
    Freeze();
    // EnableTree hands the kept listing back in, which needs no new copy. Another listing is
    // copied, so the caller's object is not needed afterwards. On a change of server the old nodes
    // go, because their labels would be read as paths on the new one.
    if (listing != m_kept.get()) {
        m_kept = std::make_unique<DirectoryListing>(*listing);
        if (listing->server != m_server) {
            m_server = listing->server;
            DeleteChildren(hidden);
            m_collapsedLast = wxTreeItemId();
        }
    }
    if (!IsEnabled()) {
        m_bPending = true;
        Thaw();
        return;
    }
    wxTreeItemIdValue cookie;
    wxTreeItemId root = GetFirstChild(hidden, cookie);
    if (!root.IsOk() || GetItemText(root).ToStdWstring() != m_server.host) {
        // The low byte of the server type holds the style. A VMS host keeps its cross, since
        // ShowPath clears only the unlisted mark.
        root =
            AppendFolder(hidden, m_server.host,
                         (m_server.serverType & 0xFF) == SERVER_STYLE_VMS ? OVERLAY_VMS : OVERLAY_UNLISTED);
        Expand(root);
    }
    ShowPath(m_kept->folder);
    Thaw();
    m_bUpdating = false;
}

void CFtpTreeCtrl::ShowPath(const CServerPath& path) {
    std::vector<std::wstring> segments;
    // Each segment is put in front of the deeper ones, so /pub/docs gives pub, docs. The topmost
    // folder has no parent and adds no segment: the host node stands for it.
    for (CServerPath p = path; p.HasParent(); p = p.GetParent())
        segments.insert(segments.begin(), p.GetLastSegment());
    wxTreeItemIdValue cookie;
    wxTreeItemId node = GetFirstChild(GetRootItem(), cookie);
    for (const std::wstring& segment : segments) {
        wxTreeItemId child = FindChild(node, segment);
        if (!child.IsOk()) {
            child = AppendFolder(node, segment, OVERLAY_UNLISTED);
            SortChildren(node);
        }
        // Done only once the child exists, as a node without children has nothing to open.
        Expand(node);
        node = child;
    }
    if (GetOverlay(node) == OVERLAY_UNLISTED)
        SetOverlay(node, OVERLAY_NONE);
    std::vector<std::wstring> names;
    for (const DirectoryEntry& e : m_kept->entries)
        if (e.folder && e.name != L"." && e.name != L"..")
            names.push_back(e.name);
    SyncChildren(node, std::move(names));
    // The folder collapsed last stays closed when it is listed again; the expansion of a node
    // clears that memory.
    if (node != m_collapsedLast)
        Expand(node);
    SelectItem(node);
}

// Each existing child uses up one equal name, so the names left over are new folders and the
// children without a match are gone. With children a, b and names b, c, node b stays with its
// subtree, a is deleted and c is added as unlisted.
void CFtpTreeCtrl::SyncChildren(const wxTreeItemId& node, std::vector<std::wstring> names) {
    std::vector<wxTreeItemId> gone;
    wxTreeItemIdValue cookie;
    for (wxTreeItemId c = GetFirstChild(node, cookie); c.IsOk(); c = GetNextChild(node, cookie)) {
        auto it = std::find(names.begin(), names.end(), GetItemText(c).ToStdWstring());
        if (it != names.end())
            names.erase(it);
        else
            gone.push_back(c);
    }
    // Deletion waits until the walk is over, because removing items during it would disturb the
    // enumeration. The remembered collapsed node is reset first so that it does not refer to a
    // deleted item.
    for (const wxTreeItemId& c : gone) {
        if (m_collapsedLast.IsOk() && (m_collapsedLast == c))
            m_collapsedLast = wxTreeItemId();
        Delete(c);
    }
    for (const std::wstring& name : names) AppendFolder(node, name, OVERLAY_UNLISTED);
    SortChildren(node);
}

void CFtpTreeCtrl::EnableTree(bool enable) {
    Enable(enable);
    if (enable && m_bPending && m_kept)
        SetListing(m_kept.get());
}

CServerPath CFtpTreeCtrl::GetItemPath(const wxTreeItemId& node) const {
    if (!node.IsOk())
        return CServerPath();
    CServerPath path(m_server.serverType);
    std::vector<std::wstring> texts;
    wxTreeItemIdValue cookie;
    const wxTreeItemId root = GetFirstChild(GetRootItem(), cookie);
    // Climbs from the node and stops short of the host, so docs under pub gives pub, docs and,
    // with the slash set below, /pub/docs. The host node itself yields just the slash, or no added
    // segment on VMS.
    for (wxTreeItemId n = node; n.IsOk() && n != root && n != GetRootItem(); n = GetItemParent(n))
        texts.insert(texts.begin(), GetItemText(n).ToStdWstring());
    if ((m_server.serverType & 0xFF) != SERVER_STYLE_VMS)
        path.SetPath(L"/");
    for (const std::wstring& t : texts) path.AddSubdir(t);
    return path;
}

void CFtpTreeCtrl::OnSelChanging(wxTreeEvent& event) {
    if (m_bUpdating)
        return;
    const CServerPath path = GetItemPath(event.GetItem());
    // The selection stands only if the queue accepts the request. An empty path, a path the filter
    // refuses, an absent queue or a failed request all end in the bell and the veto; with no
    // filter set, paths are not restricted.
    if (!path.IsEmpty() && (!m_filter || m_filter(path)) && m_pQueue &&
        m_pQueue->ListPath(path, FTE_LIST_USE_CACHE, false))
        return;
    wxBell();
    event.Veto();
}

void CFtpTreeCtrl::OnItemExpanded(wxTreeEvent&) {
    m_collapsedLast = wxTreeItemId();
}

void CFtpTreeCtrl::OnItemCollapsed(wxTreeEvent& event) {
    m_collapsedLast = event.GetItem();
}

void CFtpTreeCtrl::OnBeginDrag(wxTreeEvent& event) {
    // The host node never qualifies, because its path has no parent.
    if (m_pQueue && !m_pQueue->IsBusy() && !m_pQueue->IsLocked() && GetItemPath(event.GetItem()).HasParent())
        EnsureVisible(event.GetItem());
}
