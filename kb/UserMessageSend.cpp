/*
 * Turns one outgoing user message into packets. The text is converted to code-page bytes one
 * character at a time, and that list of byte strings lets both the cutting and the splitting stop
 * between characters. BuildMessagePackets lays the results at fixed offsets and repeats the
 * session and the recipients in each packet. It drops surplus recipients and attachments silently,
 * so CheckMessage has to run first if the user is to be told of a refusal.
 */
#include "kb/UserMessageSend.h"

#include <algorithm>
#include <cstring>

#include "platform/core/TextUtil.h"

namespace usermessage {
namespace {

// The code-page bytes of each character, in order.
std::vector<std::string> CharacterBytes(std::wstring_view text) {
    std::vector<std::string> out;
    out.reserve(text.size());
    for (wchar_t c : text) out.push_back(WideToCodePage(std::wstring_view(&c, 1)));
    return out;
}

// Copies at most width - 1 bytes, so the field's last byte stays as the packet was created, and
// width must be at least 1. The caller answers for the field lying inside the packet.
void PutBytes(CKbPacket& packet, std::size_t offset, std::size_t width, const std::string& bytes) {
    std::memcpy(packet.Data() + offset, bytes.data(), std::min(bytes.size(), width - 1));
}

// The count byte sits behind all 50 slots however few are used: with offset 318 the ids start at
// 318 and the count goes to 518.
void PutRecipients(CKbPacket& packet, std::size_t offset, const std::vector<std::uint32_t>& recipients) {
    const std::size_t count = std::min(recipients.size(), kMaxRecipients);
    for (std::size_t i = 0; i < count; ++i) packet.PutU32(offset + 4 * i, recipients[i]);
    packet.PutU8(offset + 4 * kMaxRecipients, static_cast<std::uint8_t>(count));
}

std::size_t ByteLength(std::wstring_view text) {
    return WideToCodePage(text).size();
}

}  // namespace

std::string CutAtCharacter(std::wstring_view text, std::size_t maxBytes) {
    std::string out;
    for (const std::string& c : CharacterBytes(text)) {
        // Stopping here, rather than trying later and shorter characters, keeps the result a
        // prefix. With 49 of 50 bytes used, a two-byte character ends it at 49.
        if (out.size() + c.size() > maxBytes)
            break;
        out += c;
    }
    return out;
}

MessageSplit SplitMessageText(std::wstring_view text) {
    MessageSplit split;
    std::string* current = &split.head;
    std::size_t limit = kHeadTextBytes;
    for (const std::string& c : CharacterBytes(text)) {
        // 700 one-byte characters give a head of 127 bytes and pieces of 510 and 63. A piece is
        // opened only when a character needs it, so empty text leaves no pieces.
        if (current->size() + c.size() > limit) {
            split.pieces.emplace_back();
            // Taken anew after each emplace_back, because a growing vector may move its strings.
            current = &split.pieces.back();
            limit = kPieceTextBytes;
        }
        *current += c;
    }
    return split;
}

std::wstring CheckMessage(std::size_t recipients, std::size_t attachments, std::wstring_view text) {
    if (recipients == 0)
        return L"请选择接收消息的用户!";
    if (recipients > kMaxRecipients)
        return L"您最多只能选择50个用户!";
    if (attachments > kMaxAttachments)
        return L"每条消息只能附带最多10条资料!";
    if (text.empty() && attachments == 0)
        return L"消息内容和消息附件都为空，请添加!";
    if (ByteLength(text) > kMaxTextBytes)
        return L"消息内容太长，最长2000个字符或汉字，请删减内容再发送!";
    return {};
}

std::vector<CKbPacket> BuildMessagePackets(std::uint32_t session, const std::wstring& senderName,
                                           std::wstring_view text,
                                           const std::vector<std::uint32_t>& recipients,
                                           const std::vector<AttachmentRecord>& attachments) {
    std::vector<CKbPacket> packets;
    const MessageSplit split = SplitMessageText(text);

    CKbPacket head = CKbPacket::Request(KbService::User, kReqMessageHead);
    head.PutU32(6, session);
    PutBytes(head, 10, 51, CutAtCharacter(senderName, kSenderNameBytes));
    PutBytes(head, 61, 256, split.head);
    // 1 when content pieces follow. Each piece has such a flag at 1034, which is 0 in the last
    // one.
    head.PutU8(317, split.pieces.empty() ? 0 : 1);
    PutRecipients(head, 318, recipients);
    packets.push_back(std::move(head));

    for (std::size_t i = 0; i < split.pieces.size(); ++i) {
        CKbPacket piece = CKbPacket::Request(KbService::User, kReqMessageContent);
        piece.PutU32(6, session);
        PutBytes(piece, 10, 1024, split.pieces[i]);
        piece.PutU8(1034, i + 1 < split.pieces.size() ? 1 : 0);
        PutRecipients(piece, 1035, recipients);
        packets.push_back(std::move(piece));
    }

    if (!attachments.empty()) {
        CKbPacket list = CKbPacket::Request(KbService::User, kReqMessageAttachments);
        list.PutU32(6, session);
        const std::size_t count = std::min(attachments.size(), kMaxAttachments);
        for (std::size_t i = 0; i < count; ++i) {
            const AttachmentRecord& a = attachments[i];
            // Ten names of 101 bytes fill 10 to 1019; document ids follow at 1020, library ids at
            // 1060. The second attachment uses 111, 1024 and 1064.
            PutBytes(list, 10 + 101 * i, 101, CutAtCharacter(a.name, kDocumentNameBytes));
            list.PutU32(1020 + 4 * i, KbParseDecimal(a.documentId));
            list.PutU32(1060 + 4 * i, KbParseDecimal(a.libraryId));
        }
        list.PutU32(1100, static_cast<std::uint32_t>(count));
        PutRecipients(list, 1104, recipients);
        packets.push_back(std::move(list));
    }
    return packets;
}

}  // namespace usermessage
