// The item table of the open library in the main frame: the item packets, the rights and order once
// the file server is connected, the tree with the last-used item, single changes announced by the
// library service, and the five item requests.
#include <wx/msgdlg.h>

#include "kb/LibraryServicePackets.h"
#include "platform/core/Registry.h"
#include "platform/ui/MessageBox.h"
#include "ui/MainFrame.h"

namespace {

std::wstring W(const wxString& s) {
    return s.ToStdWstring();
}

}  // namespace

// True means the packet was handed to the connection, not that the service did the work. The
// outcome of adding, deleting or moving an item arrives later through OnLibraryItem, OnItemDeleted
// or OnItemMoved.
bool CMainFrame::SendLibraryRequest(const CKbPacket& packet) {
    if (SendToKnowledgeService(packet)) {
        return true;
    }
    VkMessageBox(L"连接网络知识库服务器失败!", L"错误", wxOK | wxICON_EXCLAMATION, this);
    return false;
}

// A tree can come in several packets. Each one that parses is merged into the item table, and the
// one without the more flag ends the tree and starts the file-server step. A packet that does not
// parse is dropped whole, its end mark included.
void CMainFrame::OnLibraryItems(const std::uint8_t* p, size_t n) {
    libraryservice::ItemsReply reply;
    if (!libraryservice::ParseItems(p, n, reply)) {
        return;
    }
    for (LibraryItemRecord& item : reply.items) {
        // The library's right is a starting value; BuildLibraryTree applies the item rights over
        // the table later.
        item.rightLevel = m_nLibraryRight;
        // A tree sent again (after a reconnect, or a second tree request) refreshes the items it
        // repeats instead of listing them twice.
        if (LibraryItemRecord* known =
                IsItemCode(item.itemCode) ? m_libraryItems.Find(item.itemCode) : nullptr) {
            *known = std::move(item);
        } else {
            m_libraryItems.Append(std::move(item));
        }
    }
    if (!reply.more) {
        OnItemTreeComplete();
    }
}

// The base folder is set before the message is queued, so it is in place when the file-server
// connection starts. Posting lets the packet handler return first.
void CMainFrame::OnItemTreeComplete() {
    ++m_nItemTreeCompletions;
    SetRemoteBaseFolder();
    PostMessage(this, WM_KB_CONNECT_FILE_SERVER, 0, 0);
}

// Rights and sorting go into the table first, because FillLibraryTree takes its order from that
// table.
void CMainFrame::BuildLibraryTree() {
    m_libraryItems.ApplyRightsAndSort(m_nLibraryRight, m_tables.itemRights);
    FillLibraryTree();
}

// Rebuilds the pane from the table, then picks one item whose documents are requested: the
// remembered item if it belongs to this very session, otherwise the first item of level 3. An
// empty table leaves the tree cleared and requests nothing.
void CMainFrame::FillLibraryTree() {
    m_pLibraryViews->ClearTree();
    const std::vector<LibraryItemRecord> order = m_libraryItems.TreeOrder();
    if (!order.empty()) {
        m_pLibraryViews->BuildTree(order);
    }
    const CProfile& profile = CProfile::Instance();
    const std::wstring lastItem = profile.GetString(L"LastHistory", L"ItemID", L"");
    const bool lastItemKnown =
        IsItemCode(lastItem) && std::any_of(order.begin(), order.end(), [&](const LibraryItemRecord& r) {
            return r.itemCode == lastItem;
        });
    // An item code says nothing about which library it came from, so the code being present in
    // this tree is not enough. Server address, port, user and library must match the saved ones
    // too.
    if (lastItemKnown && profile.GetString(L"LastHistory", L"ServerIP", L"") == W(m_strUserServerAddr) &&
        profile.GetInt(L"LastHistory", L"ServerPort", 0) == m_nUserServerPort &&
        profile.GetInt(L"LastHistory", L"UserID", 0) == m_nUserId &&
        profile.GetInt(L"LastHistory", L"ResourceID", 0) == m_nLibraryId) {
        m_bBusy = 1;
        RequestItemDocuments(lastItem);
        m_pLibraryViews->SelectItemByCode(lastItem);
        return;
    }
    // The search runs over the tree order, so it finds the first level 3 item as displayed, not as
    // received. With no such item no documents are requested and m_bBusy stays as it was.
    const auto third = std::find_if(order.begin(), order.end(), [](const LibraryItemRecord& r) {
        return ItemCodeLevel(r.itemCode) == 3;
    });
    if (third != order.end()) {
        m_bBusy = 1;
        RequestItemDocuments(third->itemCode);
    }
    if (IsItemCode(lastItem)) {
        m_pLibraryViews->RetrieveControlData();
    }
}

// Replaces the contents of out; entries the caller had in it are lost.
void CMainFrame::CollectChildItems(std::vector<LibraryItemRecord>& out, const wxString& parent) const {
    out = m_libraryItems.CollectChildItems(W(parent));
}

int CMainFrame::GetItemRight(const wxString& code) const {
    return m_libraryItems.GetItemRight(W(code), m_nLibraryRight);
}

void CMainFrame::GetItemSortKey(const wxString& code, std::uint32_t& key) const {
    m_libraryItems.GetItemSortKey(W(code), key);
}

// The provisional code serves to name the parent and is not sent itself. Table and tree stay
// unchanged until OnLibraryItem brings the item with the code the service reports.
bool CMainFrame::RequestAddItem(const wxString& provisionalCode, const wxString& name) {
    if (!IsItemCode(W(provisionalCode))) {
        return false;
    }
    return SendLibraryRequest(libraryservice::BuildAddItem(m_dwLibrarySession, W(name),
                                                           ParentItemCode(W(provisionalCode)),
                                                           static_cast<std::uint32_t>(m_nUserId)));
}

// Nothing is removed here. The item goes when OnItemDeleted reports result 1, since the service
// may refuse.
bool CMainFrame::RequestDeleteItem(const wxString& code) {
    if (!IsItemCode(W(code))) {
        return false;
    }
    return SendLibraryRequest(libraryservice::BuildDeleteItem(m_dwLibrarySession, W(code)));
}

// Unlike adding, deleting and moving, the new name goes into the local table before the request is
// sent, so the table does not wait for a reply.
bool CMainFrame::RequestRenameItem(const wxString& code, const wxString& name) {
    if (!IsItemCode(W(code))) {
        return false;
    }
    m_libraryItems.SetName(W(code), W(name));
    return SendLibraryRequest(libraryservice::BuildRenameItem(m_dwLibrarySession, W(code), W(name)));
}

bool CMainFrame::RequestSetItemSortKey(const wxString& code, std::uint32_t sortKey) {
    m_libraryItems.SetSortKey(W(code), sortKey);
    return SendLibraryRequest(libraryservice::BuildSetItemSortKey(m_dwLibrarySession, W(code), sortKey));
}

// A move changes the item's code, which the service reports, so the table and the tree wait for
// OnItemMoved.
bool CMainFrame::RequestMoveItem(const wxString& code, const wxString& newParent) {
    if (!IsItemCode(W(code)) || !IsItemCode(W(newParent))) {
        return false;
    }
    return SendLibraryRequest(libraryservice::BuildMoveItem(m_dwLibrarySession, W(code), W(newParent)));
}

void CMainFrame::OnLibraryItem(const std::uint8_t* p, size_t n) {
    libraryservice::ItemReply reply;
    if (libraryservice::ParseItem(p, n, reply)) {
        AddLibraryItem(reply.item, reply.parentCode);
    }
}

// An item directly under the root "000000" takes the library's right; a deeper one takes its
// parent's, so the parent should already be in the table. The right is set on a copy because the
// caller's item is const.
void CMainFrame::AddLibraryItem(const LibraryItemRecord& item, const wxString& parentCode) {
    LibraryItemRecord record = item;
    record.rightLevel = W(parentCode) == L"000000" ? m_nLibraryRight : GetItemRight(parentCode);
    m_libraryItems.Append(record);
    m_pLibraryViews->InsertTreeItem(record.itemCode, parentCode, record.name);
}

void CMainFrame::OnItemDeleted(const std::uint8_t* p, size_t n) {
    std::wstring code;
    std::uint8_t result = 0;
    if (!libraryservice::ParseItemDeleted(p, n, code, result) || !IsItemCode(code)) {
        return;
    }
    if (result == 1) {
        RemoveLibraryItem(code);
    } else {
        // The code's last two digits choose the reason shown: "010200" stands above the third
        // level, so child items are blamed, while "010203" is on the third level, so documents
        // are.
        SetNotice(L"删除错误",
                  code.ends_with(L"00") ? L"该项下还有子项,不允许删除！" : L"该项下还有资料,不允许删除！");
    }
}

void CMainFrame::RemoveLibraryItem(const wxString& code) {
    m_pLibraryViews->RemoveTreeItem(code);
    m_libraryItems.Remove(W(code));
}

void CMainFrame::OnItemMoved(const std::uint8_t* p, size_t n) {
    libraryservice::ItemMovedReply reply;
    if (libraryservice::ParseItemMoved(p, n, reply) && IsItemCode(reply.newCode) &&
        IsItemCode(reply.newParent)) {
        MoveLibraryItem(reply.oldCode, reply.newCode, reply.newParent, reply.sortKey);
    }
}

// The table moves first and hands back the name, which the new tree node needs. If the table
// refuses the move, the tree is left alone, so the two stay in step.
void CMainFrame::MoveLibraryItem(const wxString& oldCode, const wxString& newCode, const wxString& newParent,
                                 std::uint32_t sortKey) {
    std::wstring name;
    if (!m_libraryItems.Move(W(oldCode), W(newCode), sortKey, name)) {
        return;
    }
    m_pLibraryViews->RemoveTreeItem(oldCode);
    m_pLibraryViews->InsertTreeItem(newCode, newParent, name);
}

// A code holds two characters per level, so "010203" is looked up as "010000", "010200" and
// "010203". An ancestor not in the table gives an empty part, and an invalid code gives the
// library name with three backslashes, so the path has three separators after the name either way.
wxString CMainFrame::FormatItemPath(const wxString& code) const {
    const std::wstring c = W(code);
    if (!IsItemCode(c)) {
        return wxString::Format(L"%s\\\\\\", GetLibraryName(m_nLibraryId));
    }
    const auto name = [&](const std::wstring& key) -> wxString {
        const LibraryItemRecord* r = m_libraryItems.Find(key);
        return r ? wxString(r->name) : wxString();
    };
    return wxString::Format(L"%s\\%s\\%s\\%s", GetLibraryName(m_nLibraryId), name(c.substr(0, 2) + L"0000"),
                            name(c.substr(0, 4) + L"00"), name(c));
}
