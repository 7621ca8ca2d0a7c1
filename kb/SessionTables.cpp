/*
 * Looks up rows in the session tables and applies the changes that take more than a plain
 * assignment. Lookups scan from the front, so the first matching row wins, and a miss gives -1, an
 * empty text or false. Tables refer to each other only by id: a user's department name takes
 * FindUserDepartmentId, then FindDepartmentName.
 */
#include "kb/SessionTables.h"

#include <algorithm>

// A table added to the class must be cleared here too, or its rows survive into the next login.
void CSessionTables::ClearForNewLogin() {
    libraries.clear();
    departments.clear();
    users.clear();
    userNameCache.clear();
    itemRights.clear();
    deptListA.clear();
    deptListB.clear();
    administeredLibraries.clear();
    onlineUsers.clear();
    previousOnlineUsers.clear();
    messages.clear();
    attachments.clear();
}

int CSessionTables::FindDepartmentIdByName(const std::wstring& name) const {
    for (const auto& d : departments)
        if (d.name == name)
            return d.departmentId;
    return -1;
}

int CSessionTables::FindUserIdByName(int departmentId, const std::wstring& name) const {
    for (const auto& u : users)
        if (u.departmentId == departmentId && u.name == name)
            return u.userId;
    return -1;
}

int CSessionTables::FindUserDepartmentId(int userId) const {
    for (const auto& u : users)
        if (u.userId == userId)
            return u.departmentId;
    return -1;
}

std::wstring CSessionTables::FindUserName(int userId) const {
    for (const auto& u : users)
        if (u.userId == userId)
            return u.name;
    return {};
}

std::wstring CSessionTables::FindDepartmentName(int departmentId) const {
    for (const auto& d : departments)
        if (d.departmentId == departmentId)
            return d.name;
    return {};
}

// name is written only on a hit. The result tells a cached empty name from a missing user, which
// FindUserName cannot.
bool CSessionTables::FindCachedUserName(int userId, std::wstring& name) const {
    for (const auto& u : userNameCache) {
        if (u.userId == userId) {
            name = u.name;
            return true;
        }
    }
    return false;
}

bool CSessionTables::IsAdministeredLibrary(int libraryId) const {
    return std::find(administeredLibraries.begin(), administeredLibraries.end(), libraryId) !=
           administeredLibraries.end();
}

std::vector<int> CSessionTables::DepartmentUnion() const {
    std::vector<int> all = deptListA;
    // With A {1, 2} and B {2, 3} the result is {1, 2, 3}.
    for (int id : deptListB)
        if (std::find(deptListA.begin(), deptListA.end(), id) == deptListA.end())
            all.push_back(id);
    return all;
}

void CSessionTables::ApplyOnlineChanges(const std::vector<OnlineChange>& changes) {
    for (const auto& c : changes) {
        // Searched afresh for each change, because erase and push_back can invalidate the
        // iterator. Changes apply in order: from {5}, the changes (5, 0) and (7, 1) leave {7}, and
        // a second (7, 1) adds nothing.
        auto it = std::find(onlineUsers.begin(), onlineUsers.end(), c.userId);
        if (it != onlineUsers.end() && c.state == 0)
            onlineUsers.erase(it);
        else if (it == onlineUsers.end() && c.state == 1)
            onlineUsers.push_back(c.userId);
    }
}

UserMessagePiece* CSessionTables::AppendMessageContent(std::uint32_t messageId, const std::wstring& piece,
                                                       const std::uint32_t* senderUserId) {
    for (auto& m : messages) {
        if (m.messageId != messageId)
            continue;
        if (senderUserId && m.senderUserId != *senderUserId)
            continue;
        m.content += piece;
        // Points into the vector, so it must not be kept once messages grows or is cleared.
        return &m;
    }
    return nullptr;
}

// The casts wrap ids above 2147483647, so 4294967295 becomes "-1"; code that parses the text must
// convert back to unsigned before comparing ids.
UserMessageRow MakeMessageRow(const UserMessagePiece& piece) {
    UserMessageRow row;
    row.senderName = piece.senderName;
    row.content = piece.content;
    row.sendTime = piece.sendTime;
    // Ids are signed in use, as the rest of the client formats them.
    row.messageId = std::to_wstring(static_cast<int>(piece.messageId));
    row.senderUserId = std::to_wstring(static_cast<int>(piece.senderUserId));
    return row;
}
