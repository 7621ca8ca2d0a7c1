/*
 * Cuts a stream of received bytes into whole packets and hands them to handlers chosen by code.
 * The reader fills ReadTarget and then calls Commit, which takes each packet's length from its
 * header and passes the packet to the dispatch callback, a role that Dispatch fits. Packets are
 * handled in place, so the pointer a handler gets is good only during its call.
 */
#include "kb/KbFraming.h"

#include <algorithm>
#include <cstring>

CKbDispatchTable::CKbDispatchTable(std::span<const KbCodeLength> listed) {
    for (const KbCodeLength& entry : listed) {
        // Dispatch answers the keep-alive code before any lookup, so it gets no entry and
        // SetHandler returns false for it.
        if (entry.code != kb::KB_KEEP_ALIVE) {
            m_entries.push_back(Entry{entry.code, entry.length, {}});
        }
    }
    // Find does a binary search, so the entries must stay in code order.
    std::sort(m_entries.begin(), m_entries.end(),
              [](const Entry& a, const Entry& b) { return a.code < b.code; });
}

const CKbDispatchTable::Entry* CKbDispatchTable::Find(std::uint16_t code) const {
    auto it = std::lower_bound(m_entries.begin(), m_entries.end(), code,
                               [](const Entry& e, std::uint16_t c) { return e.code < c; });
    return it != m_entries.end() && it->code == code ? &*it : nullptr;
}

bool CKbDispatchTable::SetHandler(std::uint16_t code, Handler handler) {
    auto* entry = const_cast<Entry*>(Find(code));
    if (entry == nullptr) {
        return false;
    }
    entry->handler = std::move(handler);
    return true;
}

bool CKbDispatchTable::Dispatch(const std::uint8_t* packet, std::uint32_t length) const {
    const std::uint16_t code = KbGetU16(packet);
    if (code == kb::KB_KEEP_ALIVE) {
        return length == kb::KB_KEEP_ALIVE_ANSWER_LENGTH;
    }
    const Entry* entry = Find(code);
    if (entry == nullptr) {
        return true;  // not ours: skipped by its stated length
    }
    if (entry->length != length) {
        return false;
    }
    if (entry->handler) {
        entry->handler(packet);
    }
    return true;
}

void CKbFrameBuffer::Clear() {
    m_buffer.fill(0);
    m_held = 0;
    m_currentLength = 0;
}

void CKbFrameBuffer::Commit(std::size_t n,
                            const std::function<bool(const std::uint8_t*, std::uint32_t)>& dispatch,
                            const std::function<bool()>& keepGoing) {
    if (n == 0) {
        return;
    }
    m_held += static_cast<std::uint32_t>(std::min(n, ReadSpace()));
    // Packets are consumed by moving a read offset; what is left moves to the front once, at the end.
    std::uint32_t start = 0;
    // Consumed bytes lie before start. With 16 bytes in and a packet of 10 consumed, the last 6
    // move to the front and the 10 behind them are zeroed. The two ranges can overlap, hence
    // memmove.
    const auto compact = [&] {
        if (start == 0) {
            return;
        }
        std::memmove(m_buffer.data(), m_buffer.data() + start, m_held);
        std::memset(m_buffer.data() + m_held, 0, start);
    };
    while (m_held >= kKbHeaderSize) {
        const std::uint8_t* packet = m_buffer.data() + start;
        m_currentLength = KbGetU32(packet + 2);
        // Below 6 the packet would never be consumed: treat it like an over-long one.
        if (m_currentLength > kKbMaxPacketLength || m_currentLength < kKbHeaderSize) {
            Clear();
            return;
        }
        // An incomplete packet leaves at most 2047 bytes held, so the 4096-byte buffer still has
        // room for a full 2048-byte read.
        if (m_held < m_currentLength) {
            break;
        }
        if (!dispatch(packet, m_currentLength)) {
            Clear();
            return;
        }
        m_held -= m_currentLength;
        start += m_currentLength;
        if (keepGoing && !keepGoing()) {
            break;
        }
    }
    compact();
}
