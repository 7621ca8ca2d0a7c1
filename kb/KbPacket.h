// Packets of the two knowledge-base connections: the 6-byte header (u16 code, u32 total length,
// little-endian, byte-packed), the fixed length of every code per service and direction, a builder of
// zero-filled requests and the readers of received fields. No I/O here.
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kb/CredentialCipher.h"

constexpr std::size_t kKbHeaderSize = 6;
constexpr std::uint32_t kKbMaxPacketLength = 2048;  // the receiver accepts nothing longer
constexpr std::size_t kKbReceiveBufferSize = 4096;

struct KbPacketHeader {
    std::uint16_t code = 0;
    std::uint32_t length = 0;  // header included
};

inline std::uint16_t KbGetU16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
inline std::uint32_t KbGetU32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
inline void KbPutU16(std::uint8_t* p, std::uint16_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}
inline void KbPutU32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        p[i] = static_cast<std::uint8_t>(v >> (8 * i));
    }
}
inline KbPacketHeader KbReadHeader(const std::uint8_t* p) {
    return KbPacketHeader{KbGetU16(p), KbGetU32(p + 2)};
}

enum class KbService { User, Library };

struct KbCodeLength {
    std::uint16_t code;
    std::uint32_t length;
};

// The listed codes with their one fixed total length, per service and direction.
std::span<const KbCodeLength> KbServerCodes(KbService service);  // server to client
std::span<const KbCodeLength> KbClientCodes(KbService service);  // client to server
// The listed length of a code, 0 when the code is not listed.
std::uint32_t KbListedLength(std::span<const KbCodeLength> table, std::uint16_t code);

// Codes used by name (the tables above are the full lists).
namespace kb {
constexpr std::uint16_t KB_KEEP_ALIVE = 0x0000;
constexpr std::uint32_t KB_KEEP_ALIVE_LENGTH = 10;        // client's, with the session value
constexpr std::uint32_t KB_KEEP_ALIVE_ANSWER_LENGTH = 6;  // server's, header only
constexpr std::uint16_t KB_USER_KEEP_ALIVE = 0x1701;      // user service, send window's
// User service.
constexpr std::uint16_t KB_REQ_HELLO = 0x0050;
constexpr std::uint16_t KB_REPLY_SESSION = 0x0051;
constexpr std::uint16_t KB_REQ_LOGIN = 0x0100;
constexpr std::uint16_t KB_REPLY_LOGIN_RESULT = 0x0200;
constexpr std::uint16_t KB_REPLY_VERSION_NOTICE = 0x0201;
constexpr std::uint16_t KB_REPLY_SUSPENDED = 0x0202;
constexpr std::uint16_t KB_REQ_CHANGE_PASSWORD = 0x0206;
constexpr std::uint16_t KB_REQ_SESSION_LISTS = 0x1000;
constexpr std::uint16_t KB_REPLY_KICKED_OUT = 0x1751;
constexpr std::uint16_t KB_REPLY_SERVER_NOTICE = 0x1753;
// Library service.
constexpr std::uint16_t KB_REQ_LIBRARY_LOGIN = 0x0200;
constexpr std::uint16_t KB_REPLY_LIBRARY_SESSION = 0x0201;
constexpr std::uint16_t KB_REQ_LIBRARY_CONFIRM = 0x0202;
constexpr std::uint16_t KB_REPLY_LIBRARY_ACCEPTED = 0x0202;
constexpr std::uint16_t KB_REPLY_FILE_SERVER_ACCOUNT = 0x2001;
}  // namespace kb

// A request being built: zero-filled, header written, fixed length.
class CKbPacket {
  public:
    CKbPacket(std::uint16_t code, std::uint32_t length);
    // A request listed for the service's client direction, at its listed length (empty when unlisted).
    static CKbPacket Request(KbService service, std::uint16_t code);

    void PutU8(std::size_t offset, std::uint8_t v);
    void PutU16(std::size_t offset, std::uint16_t v);
    void PutU32(std::size_t offset, std::uint32_t v);
    // A wide text in the system code page into a zero-terminated field; false when it was cut.
    bool PutText(std::size_t offset, std::size_t width, std::wstring_view text);
    // Narrow text enciphered with key into a zero-terminated field; false (field zero) when it does
    // not fit.
    bool PutCipherText(std::size_t offset, std::size_t width, std::string_view narrow, const DesKey& key);

    const std::uint8_t* Data() const { return m_bytes.data(); }
    std::uint8_t* Data() { return m_bytes.data(); }
    std::size_t Size() const { return m_bytes.size(); }
    bool Empty() const { return m_bytes.empty(); }

  private:
    std::vector<std::uint8_t> m_bytes;
};

// The header-and-session-value packet (keep-alives 0x0000 and 0x1701, and the like).
CKbPacket KbSessionPacket(std::uint16_t code, std::uint32_t session);

// A received text field: up to its first zero byte, never past its width, widened from the system
// code page.
std::wstring KbReadText(const std::uint8_t* packet, std::size_t offset, std::size_t width);
// A received hex-text field deciphered with key into at most plainLimit bytes, then widened.
std::wstring KbReadCipherText(const std::uint8_t* packet, std::size_t offset, std::size_t width,
                              std::size_t plainLimit, const DesKey& key);
// A decimal number as the session values are read: leading blanks and a sign, then digits up to the
// first other character; 0 when there are none.
std::uint32_t KbParseDecimal(std::wstring_view text);
