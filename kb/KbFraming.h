// Framing and dispatch of received knowledge-base packets, as a pure unit: bytes in, handler calls
// out, no I/O. The frame buffer holds received bytes in place in a fixed 4096-byte buffer; the
// dispatch table maps a packet code to its one listed length and its reply handler.
#pragma once
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "kb/KbPacket.h"

// Dispatch by code and exact length.
class CKbDispatchTable {
  public:
    using Handler = std::function<void(const std::uint8_t* packet)>;

    // Every listed code of the table consumes its packets; those without a handler do nothing else.
    explicit CKbDispatchTable(std::span<const KbCodeLength> listed);
    // Sets the reply handler of a listed code; false when the code is not listed.
    bool SetHandler(std::uint16_t code, Handler handler);

    // True when the packet is consumed, false when everything held is to be discarded:
    // 0x0000 of 6 bytes is consumed; 0x0000 of any other length is refused; a listed code runs its
    // handler when the length is the listed one and is refused otherwise; any other code is skipped.
    bool Dispatch(const std::uint8_t* packet, std::uint32_t length) const;

  private:
    struct Entry {
        std::uint16_t code;
        std::uint32_t length;
        Handler handler;
    };
    const Entry* Find(std::uint16_t code) const;
    std::vector<Entry> m_entries;  // sorted by code
};

// The receive buffer of one connection and its framing loop.
class CKbFrameBuffer {
  public:
    static constexpr std::size_t kReadSize = 2048;  // at most this much per read

    // Where the next read goes; it may take up to ReadSpace() bytes.
    std::uint8_t* ReadTarget() { return m_buffer.data() + m_held; }
    // At most kReadSize, and never past the end of the buffer.
    std::size_t ReadSpace() const { return std::min(kReadSize, m_buffer.size() - m_held); }

    // Takes n freshly read bytes (at most ReadSpace()) and dispatches every complete packet in arrival
    // order. dispatch answers false to discard everything held. keepGoing, when given, is asked after
    // each consumed packet; false stops the loop with the rest held (the connection was closed under
    // it, and its owner clears the buffer).
    void Commit(std::size_t n, const std::function<bool(const std::uint8_t*, std::uint32_t)>& dispatch,
                const std::function<bool()>& keepGoing = {});

    // Forgets everything held (a connection that closes leaves nothing for the next one).
    void Clear();
    std::size_t Held() const { return m_held; }
    std::uint32_t CurrentLength() const { return m_currentLength; }
    const std::uint8_t* Data() const { return m_buffer.data(); }

  private:
    std::array<std::uint8_t, kKbReceiveBufferSize> m_buffer{};
    std::uint32_t m_held = 0;
    std::uint32_t m_currentLength = 0;
};
