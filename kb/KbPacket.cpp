/*
 * Builds outgoing packets and reads the fields of received ones, with tables that fix one length
 * for each listed code. A request starts from its code's table length, which sizes a zeroed buffer
 * with the header already written, and the Put methods then fill fields at offsets from the
 * packet's start. The read functions take a bare pointer and know no packet length, so the length
 * must have been checked before they are called, as Dispatch does before it runs a handler.
 */
#include "kb/KbPacket.h"

#include <cstring>

#include "platform/core/TextUtil.h"

namespace {

// Lengths include the 6-byte header and hold for one service and direction only: 0x0200 is 279
// bytes here but 132 in the library's client table. A length must stay within 6 to 2048, or the
// constructor yields an empty packet and the frame buffer discards what it holds.
constexpr KbCodeLength kUserServerCodes[] = {
    {0x0000, 6},    {0x0051, 56},   {0x0200, 279}, {0x0201, 16},   {0x0202, 6},    {0x1600, 1735},
    {0x1601, 1035}, {0x1602, 1137}, {0x1607, 352}, {0x1608, 1039}, {0x1609, 1105}, {0x1751, 14},
    {0x1753, 242},  {0x2000, 1101}, {0x2001, 681}, {0x2003, 62},   {0x2004, 713},  {0x2005, 561},
    {0x2007, 95},   {0x2008, 95},   {0x200A, 91},  {0x200B, 14},   {0x2700, 411},  {0x2701, 115},
};

constexpr KbCodeLength kUserClientCodes[] = {
    {0x0000, 10},   {0x0050, 6},  {0x0100, 290}, {0x0206, 83},  {0x1000, 10}, {0x1003, 15},  {0x1004, 14},
    {0x1005, 26},   {0x100C, 14}, {0x100D, 14},  {0x100E, 414}, {0x1603, 14}, {0x1604, 519}, {0x1605, 1236},
    {0x1606, 1305}, {0x160A, 14}, {0x160B, 14},  {0x1700, 10},  {0x1701, 10},
};

constexpr KbCodeLength kLibraryServerCodes[] = {
    {0x0000, 6},   {0x0201, 56}, {0x0202, 10},  {0x1109, 15}, {0x2000, 1171}, {0x2001, 708}, {0x2002, 129},
    {0x2003, 14},  {0x2004, 31}, {0x2005, 112}, {0x2100, 10}, {0x2101, 1556}, {0x2103, 143}, {0x2104, 1035},
    {0x2106, 312}, {0x2203, 30}, {0x2205, 12},  {0x2207, 10}, {0x2209, 11},
};

constexpr KbCodeLength kLibraryClientCodes[] = {
    {0x0000, 10},  {0x0200, 132}, {0x0202, 10},  {0x1000, 11},  {0x1001, 1115}, {0x1002, 102}, {0x1003, 17},
    {0x1004, 98},  {0x1005, 21},  {0x1007, 24},  {0x1008, 21},  {0x1009, 149},  {0x100A, 24},  {0x1100, 49},
    {0x1101, 449}, {0x1102, 14},  {0x1103, 123}, {0x1104, 117}, {0x1105, 14},   {0x1106, 16},  {0x1107, 115},
    {0x1108, 529}, {0x1109, 15},  {0x2204, 15},  {0x2206, 14},  {0x2208, 15},
};

}  // namespace

std::span<const KbCodeLength> KbServerCodes(KbService service) {
    // The spans view static tables, so they stay valid for the whole run.
    if (service == KbService::User) {
        return kUserServerCodes;
    }
    return kLibraryServerCodes;
}

std::span<const KbCodeLength> KbClientCodes(KbService service) {
    if (service == KbService::User) {
        return kUserClientCodes;
    }
    return kLibraryClientCodes;
}

std::uint32_t KbListedLength(std::span<const KbCodeLength> table, std::uint16_t code) {
    for (const KbCodeLength& entry : table) {
        if (entry.code == code) {
            return entry.length;
        }
    }
    return 0;
}

CKbPacket::CKbPacket(std::uint16_t code, std::uint32_t length) {
    // A refused length leaves the packet empty rather than throwing. An unlisted code ends up here
    // too, since its listed length is 0.
    if (length < kKbHeaderSize || length > kKbMaxPacketLength) {
        return;
    }
    m_bytes.assign(length, 0);
    KbPutU16(m_bytes.data(), code);
    KbPutU32(m_bytes.data() + 2, length);
}

CKbPacket CKbPacket::Request(KbService service, std::uint16_t code) {
    return CKbPacket(code, KbListedLength(KbClientCodes(service), code));
}

void CKbPacket::PutU8(std::size_t offset, std::uint8_t v) {
    // A write that would pass the end is dropped without a sign, in all three number writers; on
    // an empty packet that means every write.
    if (offset + 1 <= m_bytes.size()) {
        m_bytes[offset] = v;
    }
}

void CKbPacket::PutU16(std::size_t offset, std::uint16_t v) {
    if (offset + 2 <= m_bytes.size()) {
        KbPutU16(m_bytes.data() + offset, v);
    }
}

void CKbPacket::PutU32(std::size_t offset, std::uint32_t v) {
    if (offset + 4 <= m_bytes.size()) {
        KbPutU32(m_bytes.data() + offset, v);
    }
}

bool CKbPacket::PutText(std::size_t offset, std::size_t width, std::wstring_view text) {
    if (width == 0 || offset + width > m_bytes.size()) {
        return false;
    }
    char* field = reinterpret_cast<char*>(m_bytes.data() + offset);
    // Clears the whole field first, so a shorter text leaves nothing of an earlier one behind it.
    std::memset(field, 0, width);
    bool ok = true;
    // This full conversion is made for its length and its ok flag; the field itself is filled by
    // the next call. Fewer bytes written than the full length means the text was cut.
    const std::string narrow = WideToCodePage(text, CP_ACP, &ok);
    const std::size_t written = WideToFixedField(text, field, width);
    return ok && written == narrow.size();
}

bool CKbPacket::PutCipherText(std::size_t offset, std::size_t width, std::string_view narrow,
                              const DesKey& key) {
    if (width == 0 || offset + width > m_bytes.size()) {
        return false;
    }
    char* field = reinterpret_cast<char*>(m_bytes.data() + offset);
    std::memset(field, 0, width);
    // A negative result is the failure sign; a count of zero or more is success.
    return EncipherToHexText(narrow, key, field, width) >= 0;
}

CKbPacket KbSessionPacket(std::uint16_t code, std::uint32_t session) {
    // 6 bytes of header and 4 of session value make 10, so the value at offset 6 exactly fills the
    // packet.
    CKbPacket packet(code, 10);
    packet.PutU32(6, session);
    return packet;
}

std::wstring KbReadText(const std::uint8_t* packet, std::size_t offset, std::size_t width) {
    const char* field = reinterpret_cast<const char*>(packet + offset);
    // strnlen stops at the width, so a field filled to its last byte needs no zero byte and the
    // next field is not read.
    return CodePageToWide(std::string_view(field, strnlen(field, width)));
}

std::wstring KbReadCipherText(const std::uint8_t* packet, std::size_t offset, std::size_t width,
                              std::size_t plainLimit, const DesKey& key) {
    const char* field = reinterpret_cast<const char*>(packet + offset);
    return CodePageToWide(DecipherHexText(std::string_view(field, width), key, plainLimit));
}

std::uint32_t KbParseDecimal(std::wstring_view text) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == L' ' || (text[i] >= L'\t' && text[i] <= L'\r'))) {
        ++i;
    }
    bool negative = false;
    if (i < text.size() && (text[i] == L'+' || text[i] == L'-')) {
        negative = text[i] == L'-';
        ++i;
    }
    std::uint32_t value = 0;
    for (; i < text.size() && text[i] >= L'0' && text[i] <= L'9'; ++i) {
        // Unsigned arithmetic wraps instead of failing: "4294967296" gives 0, and "-1" gives
        // 4294967295 through the subtraction below. "12a" gives 12.
        value = value * 10u + static_cast<std::uint32_t>(text[i] - L'0');
    }
    return negative ? 0u - value : value;
}
