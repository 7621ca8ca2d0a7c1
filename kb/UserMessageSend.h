// A user message on its way out: the checks of the send window, the cutting of the text into the
// head and its content pieces, and the three request packets 0x1604, 0x1605 and 0x1606. Pure: the
// send window sends the packets one at a time through the user service.
//
// The text limits count bytes of the system code page, as the packets carry them; a piece always
// ends at a character boundary, so a double-byte character is never split between two packets.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "kb/DocumentRecords.h"
#include "kb/KbPacket.h"

namespace usermessage {

enum : std::uint16_t {
    kReqMessageHead = 0x1604,
    kReqMessageContent = 0x1605,
    kReqMessageAttachments = 0x1606,
};

constexpr std::size_t kHeadTextBytes = 127;   // text carried by the head
constexpr std::size_t kPieceTextBytes = 510;  // text carried by one content packet
constexpr std::size_t kMaxTextBytes = 2000;   // longest message
constexpr std::size_t kMaxRecipients = 50;
constexpr std::size_t kMaxAttachments = 10;
constexpr std::size_t kSenderNameBytes = 50;
constexpr std::size_t kDocumentNameBytes = 100;

// The longest prefix of text whose code-page form fits maxBytes, in code-page bytes, cut only
// between characters.
std::string CutAtCharacter(std::wstring_view text, std::size_t maxBytes);

// The text as it goes out: the head's part and the content pieces that follow it.
struct MessageSplit {
    std::string head;
    std::vector<std::string> pieces;
};
MessageSplit SplitMessageText(std::wstring_view text);

// The refusal text of a message that must not go out (empty when it may), in the order the send
// window checks: recipients, documents, content. text is the trimmed content.
std::wstring CheckMessage(std::size_t recipients, std::size_t attachments, std::wstring_view text);

// Every packet of a checked message, in sending order.
std::vector<CKbPacket> BuildMessagePackets(std::uint32_t session, const std::wstring& senderName,
                                           std::wstring_view text,
                                           const std::vector<std::uint32_t>& recipients,
                                           const std::vector<AttachmentRecord>& attachments);

}  // namespace usermessage
