// The item table of the open library: the item packets, the rights and order once the file server
// is connected, the tree with the last-used item, single changes announced by the library service,
// and the five item requests.
#include <algorithm>

#include "kb/LibrarySession.h"
#include "kb/UserSession.h"
#include "platform/core/Registry.h"

bool CLibrarySession::SendLibraryRequest(const CKbPacket& packet) {
    if (SendToKnowledgeService(packet)) {
        return true;
    }
    m_context.Error(L"连接网络知识库服务器失败!");
    return false;
}

void CLibrarySession::OnLibraryItems(const std::uint8_t* p, size_t n) {
    libraryservice::ItemsReply reply;
    if (!libraryservice::ParseItems(p, n, reply)) {
        return;
    }
    for (LibraryItemRecord& item : reply.items) {
        // A slot whose code is not an item's (nor the root, which is the library itself) is
        // dropped; the packet's other items and its end still count, so that the tree is built.
        if (!IsItemCode(item.itemCode) || ItemCodeLevel(item.itemCode) == 0) {
            continue;
        }
        item.rightLevel = m_nLibraryRight;
        // A tree sent again (after a reconnect, or a second tree request) refreshes the items it
        // repeats instead of listing them twice.
        if (LibraryItemRecord* known = m_libraryItems.Find(item.itemCode)) {
            *known = std::move(item);
        } else {
            m_libraryItems.Append(std::move(item));
        }
    }
    if (!reply.more) {
        OnItemTreeComplete();
    }
}

void CLibrarySession::OnItemTreeComplete() {
    ++m_nItemTreeCompletions;
    SetRemoteBaseFolder();
    m_context.Post(WM_KB_CONNECT_FILE_SERVER, 0, 0);
}

void CLibrarySession::BuildLibraryTree() {
    m_libraryItems.ApplyRightsAndSort(m_nLibraryRight, m_user.m_tables.itemRights);
    FillLibraryTree();
}

void CLibrarySession::FillLibraryTree() {
    m_pViews->ClearTree();
    const std::vector<LibraryItemRecord> order = m_libraryItems.TreeOrder();
    if (!order.empty()) {
        m_pViews->BuildTree(order);
    }
    const CProfile& profile = CProfile::Instance();
    const std::wstring lastItem = profile.GetString(L"LastHistory", L"ItemID", L"");
    const bool lastItemKnown =
        IsItemCode(lastItem) && std::any_of(order.begin(), order.end(), [&](const LibraryItemRecord& r) {
            return r.itemCode == lastItem;
        });
    if (lastItemKnown && profile.GetString(L"LastHistory", L"ServerIP", L"") == m_user.m_strUserServerAddr &&
        profile.GetInt(L"LastHistory", L"ServerPort", 0) == m_user.m_nUserServerPort &&
        profile.GetInt(L"LastHistory", L"UserID", 0) == m_user.m_nUserId &&
        profile.GetInt(L"LastHistory", L"ResourceID", 0) == m_nLibraryId) {
        m_bBusy = 1;
        RequestItemDocuments(lastItem);
        m_pViews->SelectItemByCode(lastItem);
        return;
    }
    const auto third = std::find_if(order.begin(), order.end(), [](const LibraryItemRecord& r) {
        return ItemCodeLevel(r.itemCode) == 3;
    });
    if (third != order.end()) {
        m_bBusy = 1;
        RequestItemDocuments(third->itemCode);
    }
    if (IsItemCode(lastItem)) {
        m_pViews->RetrieveControlData();
    }
}

void CLibrarySession::CollectChildItems(std::vector<LibraryItemRecord>& out,
                                        const std::wstring& parent) const {
    out = m_libraryItems.CollectChildItems(parent);
}

int CLibrarySession::GetItemRight(const std::wstring& code) const {
    return m_libraryItems.GetItemRight(code, m_nLibraryRight);
}

void CLibrarySession::GetItemSortKey(const std::wstring& code, std::uint32_t& key) const {
    m_libraryItems.GetItemSortKey(code, key);
}

std::optional<std::wstring> ParentOfProvisionalCode(std::wstring_view code) {
    // "ZZ" stands where the new item's own digits will be: "ZZ0000", "xxZZ00" or "xxyyZZ".
    const std::size_t at = code.size() == 6 ? code.find(L"ZZ") : std::wstring_view::npos;
    if (at == std::wstring_view::npos || at % 2 != 0) {
        return std::nullopt;
    }
    std::wstring parent(code);
    parent.replace(at, 2, L"00");
    if (ItemCodeLevel(parent) != static_cast<int>(at / 2)) {
        return std::nullopt;  // not a child's place of a real item (or of the root)
    }
    return parent;
}

bool CLibrarySession::RequestAddItem(const std::wstring& provisionalCode, const std::wstring& name) {
    // A placeholder of the tree, or any item code of the level the new item takes.
    std::optional<std::wstring> parent = ParentOfProvisionalCode(provisionalCode);
    if (!parent && ItemCodeLevel(provisionalCode) >= 1) {
        parent = ParentItemCode(provisionalCode);
    }
    if (!parent) {
        return false;
    }
    return SendLibraryRequest(libraryservice::BuildAddItem(m_dwLibrarySession, name, *parent,
                                                           static_cast<std::uint32_t>(m_user.m_nUserId)));
}

bool CLibrarySession::RequestDeleteItem(const std::wstring& code) {
    if (!IsItemCode(code)) {
        return false;
    }
    return SendLibraryRequest(libraryservice::BuildDeleteItem(m_dwLibrarySession, code));
}

bool CLibrarySession::RequestRenameItem(const std::wstring& code, const std::wstring& name) {
    if (!IsItemCode(code)) {
        return false;
    }
    m_libraryItems.SetName(code, name);
    return SendLibraryRequest(libraryservice::BuildRenameItem(m_dwLibrarySession, code, name));
}

bool CLibrarySession::RequestSetItemSortKey(const std::wstring& code, std::uint32_t sortKey) {
    m_libraryItems.SetSortKey(code, sortKey);
    return SendLibraryRequest(libraryservice::BuildSetItemSortKey(m_dwLibrarySession, code, sortKey));
}

bool CLibrarySession::RequestMoveItem(const std::wstring& code, const std::wstring& newParent) {
    if (!IsItemCode(code) || !IsItemCode(newParent)) {
        return false;
    }
    return SendLibraryRequest(libraryservice::BuildMoveItem(m_dwLibrarySession, code, newParent));
}

bool CLibrarySession::SwapItemSortKeys(const std::wstring& first, const std::wstring& second) {
    std::uint32_t firstKey = 0, secondKey = 0;
    if (!m_libraryItems.GetItemSortKey(first, firstKey) ||
        !m_libraryItems.GetItemSortKey(second, secondKey)) {
        return false;
    }
    // Both keys change on the server or the table keeps its order: a swap half sent is shown as the
    // table still has it, never as a tree the table does not know.
    if (!SendLibraryRequest(libraryservice::BuildSetItemSortKey(m_dwLibrarySession, first, secondKey)) ||
        !SendLibraryRequest(libraryservice::BuildSetItemSortKey(m_dwLibrarySession, second, firstKey))) {
        return false;
    }
    m_libraryItems.SetSortKey(first, secondKey);
    m_libraryItems.SetSortKey(second, firstKey);
    return true;
}

bool CLibrarySession::RequestPasteDocuments(const std::wstring& sourceCode, const std::wstring& targetCode) {
    if (!IsItemCode(sourceCode) || !IsItemCode(targetCode)) {
        return false;
    }
    return SendToKnowledgeService(
        libraryservice::BuildPasteDocuments(m_dwLibrarySession, sourceCode, targetCode));
}

void CLibrarySession::OnLibraryItem(const std::uint8_t* p, size_t n) {
    libraryservice::ItemReply reply;
    if (libraryservice::ParseItem(p, n, reply) && IsItemCode(reply.item.itemCode) &&
        ItemCodeLevel(reply.item.itemCode) > 0 && IsItemCode(reply.parentCode)) {
        AddLibraryItem(reply.item, reply.parentCode);
    }
}

void CLibrarySession::AddLibraryItem(const LibraryItemRecord& item, const std::wstring& parentCode) {
    LibraryItemRecord record = item;
    record.rightLevel = parentCode == L"000000" ? m_nLibraryRight : GetItemRight(parentCode);
    m_libraryItems.Append(record);
    m_pViews->InsertTreeItem(record.itemCode, parentCode, record.name);
}

void CLibrarySession::OnItemDeleted(const std::uint8_t* p, size_t n) {
    std::wstring code;
    std::uint8_t result = 0;
    if (!libraryservice::ParseItemDeleted(p, n, code, result) || !IsItemCode(code) ||
        ItemCodeLevel(code) == 0) {
        return;  // the root never goes: that would empty the tree
    }
    if (result == 1) {
        RemoveLibraryItem(code);
    } else {
        m_user.SetNotice(L"删除错误", code.ends_with(L"00") ? L"该项下还有子项,不允许删除！"
                                                            : L"该项下还有资料,不允许删除！");
    }
}

void CLibrarySession::RemoveLibraryItem(const std::wstring& code) {
    if (m_libraryItems.Remove(code) > 0)
        m_pViews->RemoveTreeItem(code);
}

void CLibrarySession::OnItemMoved(const std::uint8_t* p, size_t n) {
    libraryservice::ItemMovedReply reply;
    if (libraryservice::ParseItemMoved(p, n, reply) && IsItemCode(reply.oldCode) &&
        IsItemCode(reply.newCode) && IsItemCode(reply.newParent)) {
        MoveLibraryItem(reply.oldCode, reply.newCode, reply.newParent, reply.sortKey);
    }
}

void CLibrarySession::MoveLibraryItem(const std::wstring& oldCode, const std::wstring& newCode,
                                      const std::wstring& newParent, std::uint32_t sortKey) {
    std::wstring name;
    if (!m_libraryItems.Move(oldCode, newCode, sortKey, name)) {
        return;
    }
    m_pViews->RemoveTreeItem(oldCode);
    m_pViews->InsertTreeItem(newCode, newParent, name);
}

std::wstring CLibrarySession::FormatItemPath(const std::wstring& code) const {
    const std::wstring c = code;
    if (!IsItemCode(c)) {
        return GetLibraryName(m_nLibraryId) + L"\\\\\\";
    }
    const auto name = [&](const std::wstring& key) -> std::wstring {
        const LibraryItemRecord* r = m_libraryItems.Find(key);
        return r ? r->name : std::wstring();
    };
    return GetLibraryName(m_nLibraryId) + L"\\" + name(c.substr(0, 2) + L"0000") + L"\\" +
           name(c.substr(0, 4) + L"00") + L"\\" + name(c);
}
