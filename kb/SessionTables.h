// The session tables of a user-service login: libraries, departments, users, item rights, the two
// department-id lists, administered libraries, online users and the messages being received.
// Filled only by the user-service reply handlers; read by panes, dialogs and the send window.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct LibraryRecord {
    int firstValue = 0;  // sent back when the library is opened
    int rightLevel = 0;
    int libraryId = -1;
    std::wstring accessText;  // deciphered
    std::wstring name;
    std::wstring serviceAddress;
    int servicePort = 0;
};

struct DepartmentRecord {
    int departmentId = -1;
    std::wstring name;
    int thirdValue = 0;
};

struct UserRecord {
    int userId = -1;
    std::wstring name;
    int departmentId = -1;
    int fourthValue = 0;
};

struct UserNameRecord {
    int userId = -1;
    std::wstring name;
};

struct ItemRightRecord {
    std::wstring itemCode;  // six digits
    int rightLevel = 0;
};

struct UserMessagePiece {
    std::uint32_t messageId = 0;
    std::wstring senderName;
    std::wstring sendTime;
    std::wstring content;  // further pieces are appended
    std::uint32_t senderUserId = 0;
};

// One row of the received-message list: every field as text.
struct UserMessageRow {
    std::wstring senderName;
    std::wstring content;
    std::wstring sendTime;
    std::wstring messageId;     // decimal
    std::wstring senderUserId;  // decimal
};

struct MessageAttachmentRecord {
    std::uint32_t messageId = 0;
    std::wstring documentName;
    std::uint32_t documentId = 0;
    std::uint32_t libraryId = 0;
};

// Whether a user is online: (user id, 1 online / 0 offline).
struct OnlineChange {
    int userId = -1;
    int state = 0;
};

class CSessionTables {
  public:
    std::vector<LibraryRecord> libraries;
    std::vector<DepartmentRecord> departments;
    std::vector<UserRecord> users;
    std::vector<UserNameRecord> userNameCache;
    std::vector<ItemRightRecord> itemRights;
    std::vector<int> deptListA;  // reply 0x200A
    std::vector<int> deptListB;  // reply 0x2007: departments the user administers
    std::vector<int> administeredLibraries;
    std::vector<int> onlineUsers;
    std::vector<int> previousOnlineUsers;  // kept by the recipient tree
    std::vector<UserMessagePiece> messages;
    std::vector<MessageAttachmentRecord> attachments;

    // Everything a previous login left behind, the user-name cache, the administered libraries and
    // the item rights included: a second user must inherit none of the first user's rights.
    void ClearForNewLogin();

    int FindDepartmentIdByName(const std::wstring& name) const;
    int FindUserIdByName(int departmentId, const std::wstring& name) const;
    int FindUserDepartmentId(int userId) const;
    std::wstring FindUserName(int userId) const;
    std::wstring FindDepartmentName(int departmentId) const;
    bool FindCachedUserName(int userId, std::wstring& name) const;
    bool IsAdministeredLibrary(int libraryId) const;

    // Ids of list A, then those of list B that A lacks.
    std::vector<int> DepartmentUnion() const;
    // Adds (state 1, not yet online) or removes (state 0, first occurrence) each change.
    void ApplyOnlineChanges(const std::vector<OnlineChange>& changes);
    // Appends a piece to the first message matching the sender (when given) and message id;
    // answers that message, or null when none matches.
    UserMessagePiece* AppendMessageContent(std::uint32_t messageId, const std::wstring& piece,
                                           const std::uint32_t* senderUserId = nullptr);
};

// The row the message list shows for a received message.
UserMessageRow MakeMessageRow(const UserMessagePiece& piece);
