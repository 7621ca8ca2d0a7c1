/*
 * Checks how received bytes are cut into packets and which packets the dispatch table accepts.
 * Bytes are copied to the buffer's read target, then Commit hands each complete packet to the
 * dispatch callback and keeps an incomplete rest for the next read. A packet starts with a
 * two-byte code and a four-byte length that counts this header too. The tests cover bad lengths,
 * partial packets, random streams and a loop stopped by its owner.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "kb/KbFraming.h"

namespace {

// Builds a zero-filled packet whose header can disagree with its size: `actual` sets the number of
// bytes, `length` only what the header says. Packet(0x2003, 62, 20) is the first 20 bytes of a
// 62-byte packet. Without `actual` there are at least six bytes, so that the header fits.
std::vector<std::uint8_t> Packet(std::uint16_t code, std::uint32_t length, std::size_t actual = 0) {
    std::vector<std::uint8_t> p(actual ? actual : std::max<std::uint32_t>(length, 6), 0);
    KbPutU16(p.data(), code);
    KbPutU32(p.data() + 2, length);
    return p;
}

// Registers one recording handler for each code listed for the user service. The handlers capture
// `this`, so a Harness must not be copied or moved.
struct Harness {
    CKbDispatchTable table{KbServerCodes(KbService::User)};
    CKbFrameBuffer frames;
    std::vector<std::uint16_t> handled;
    Harness() {
        for (const KbCodeLength& c : KbServerCodes(KbService::User)) {
            table.SetHandler(c.code, [this](const std::uint8_t* p) { handled.push_back(KbGetU16(p)); });
        }
    }
    // Copies without checking the room, so a caller may pass at most ReadSpace() bytes.
    void Feed(const std::vector<std::uint8_t>& bytes) {
        std::memcpy(frames.ReadTarget(), bytes.data(), bytes.size());
        frames.Commit(bytes.size(),
                      [this](const std::uint8_t* p, std::uint32_t n) { return table.Dispatch(p, n); });
    }
};

}  // namespace

// A code is consumed only with its exact listed length: 0x2001 passes with 708 and fails with 707.
// 0x2002 has no handler and is consumed all the same. `runs` is a running total over the cases, so
// it stays at 1 after the one handled packet.
TEST(KbFraming, DispatchRulesByCodeAndExactLength) {
    CKbDispatchTable table(KbServerCodes(KbService::Library));
    int runs = 0;
    EXPECT_TRUE(table.SetHandler(0x2001, [&](const std::uint8_t*) { ++runs; }));
    // A handler for this code is refused, yet the table below still expects its 20-byte packet to
    // be consumed without running anything.
    EXPECT_FALSE(table.SetHandler(0x3000, [&](const std::uint8_t*) { ++runs; }));
    struct Case {
        std::uint16_t code;
        std::uint32_t length;
        bool consumed;
        int runs;
    } cases[] = {
        {0x0000, 6, true, 0},    {0x0000, 10, false, 0}, {0x2001, 708, true, 1},
        {0x2001, 707, false, 1}, {0x2002, 129, true, 1}, {0x3000, 20, true, 1},
    };
    for (const Case& c : cases) {
        const auto p = Packet(c.code, c.length);
        EXPECT_EQ(table.Dispatch(p.data(), c.length), c.consumed)
            << std::hex << c.code << " " << std::dec << c.length;
        EXPECT_EQ(runs, c.runs);
    }
    // The same code is a different packet on the other service.
    EXPECT_EQ(KbListedLength(KbServerCodes(KbService::User), 0x2001), 681u);
    EXPECT_EQ(KbListedLength(KbClientCodes(KbService::User), 0x1000), 10u);
    EXPECT_EQ(KbListedLength(KbClientCodes(KbService::Library), 0x1000), 11u);
}

// A length below the header size gives no way to find the next packet, so the whole read is
// dropped, including the good packet behind the bad header. The same packet sent in a new read is
// handled, which shows that the framing goes on.
TEST(KbFraming, HeaderBelowSixBytesDiscardsAndDoesNotStall) {
    for (std::uint32_t length : {0u, 1u, 5u}) {
        Harness h;
        auto bytes = Packet(0x3000, length, 6);
        const auto good = Packet(0x0202, 6);
        bytes.insert(bytes.end(), good.begin(), good.end());
        h.Feed(bytes);
        EXPECT_EQ(h.frames.Held(), 0u) << length;
        EXPECT_TRUE(h.handled.empty());
        h.Feed(good);
        EXPECT_EQ(h.handled, std::vector<std::uint16_t>{0x0202}) << length;
    }
}

// Of the 34 bytes fed, 14 form a whole packet; the other 20 belong to one of 62 bytes and move to
// the front of the buffer.
TEST(KbFraming, RemainderIsMovedAndTheBufferBehindItZeroed) {
    Harness h;
    auto bytes = Packet(0x1751, 14);
    bytes[10] = 0xAB;
    const auto partial = Packet(0x2003, 62, 20);
    bytes.insert(bytes.end(), partial.begin(), partial.end());
    h.Feed(bytes);
    EXPECT_EQ(h.handled, std::vector<std::uint16_t>{0x1751});
    ASSERT_EQ(h.frames.Held(), 20u);
    EXPECT_EQ(KbGetU16(h.frames.Data()), 0x2003);
    for (std::size_t i = 20; i < kKbReceiveBufferSize; ++i) {
        ASSERT_EQ(h.frames.Data()[i], 0) << i;
    }
}

TEST(KbFraming, ArbitraryBytesInArbitraryPiecesKeepTheBufferSound) {
    // Valid packets, bad lengths and noise mixed, cut at random: the buffer never holds a whole
    // packet undispatched, never 2048 bytes or more, and is zero behind what it holds.
    std::mt19937 random(20261218);
    Harness h;
    std::vector<std::uint8_t> stream;
    for (int i = 0; i < 3000; ++i) {
        const auto& codes = KbServerCodes(KbService::User);
        const KbCodeLength c = codes[random() % codes.size()];
        switch (random() % 4) {
            case 0:
            case 1: {
                const auto p = Packet(c.code, c.length);
                stream.insert(stream.end(), p.begin(), p.end());
                break;
            }
            case 2: {
                // Only the six header bytes are added, with a length from 0 to 4999, so whatever
                // follows in the stream is taken as the body.
                const auto p = Packet(c.code, static_cast<std::uint32_t>(random() % 5000), 6);
                stream.insert(stream.end(), p.begin(), p.end());
                break;
            }
            default:
                for (int k = random() % 40; k > 0; --k) {
                    stream.push_back(static_cast<std::uint8_t>(random()));
                }
        }
    }
    for (std::size_t at = 0; at < stream.size();) {
        const std::size_t n =
            std::min<std::size_t>(1 + random() % CKbFrameBuffer::kReadSize, stream.size() - at);
        h.Feed(std::vector<std::uint8_t>(stream.begin() + at, stream.begin() + at + n));
        at += n;
        ASSERT_LT(h.frames.Held(), CKbFrameBuffer::kReadSize);
        if (h.frames.Held() >= kKbHeaderSize) {
            // At least a header is held, so its length can be read; holding fewer bytes than it
            // announces means that the packet really is incomplete.
            ASSERT_LT(h.frames.Held(), KbGetU32(h.frames.Data() + 2));
        }
        for (std::size_t i = h.frames.Held(); i < kKbReceiveBufferSize; ++i) {
            ASSERT_EQ(h.frames.Data()[i], 0) << i;
        }
    }
    EXPECT_FALSE(h.handled.empty());
}

// The loop stopped early (its connection closed under a handler) holds the rest until the buffer is
// cleared; reads never pass the end of the buffer, however much is held.
TEST(KbFraming, StoppedLoopHoldsTheRestUntilClearedAndReadsStayInTheBuffer) {
    const auto small = Packet(0x0202, 6);
    std::vector<std::uint8_t> read;
    // Fills one read with as many whole packets as fit, so that a loop stopped after the first
    // always leaves complete packets behind.
    while (read.size() + small.size() <= CKbFrameBuffer::kReadSize)
        read.insert(read.end(), small.begin(), small.end());
    CKbFrameBuffer frames;
    int dispatched = 0;
    auto feed = [&](std::size_t n) {
        ASSERT_LE(n, frames.ReadSpace());
        std::memcpy(frames.ReadTarget(), read.data(), n);
        // The last callback tells the loop whether to go on; returning false ends it after one
        // packet, so each feed adds nearly all its bytes to what is held.
        frames.Commit(
            n, [&](const std::uint8_t*, std::uint32_t) { return ++dispatched, true; }, [] { return false; });
    };
    // Each read stops after one packet: what is held grows until the buffer's end bounds the reads.
    std::size_t space = frames.ReadSpace();
    EXPECT_EQ(space, CKbFrameBuffer::kReadSize);
    // The count of ten only keeps the loop finite should the room not run out.
    for (int i = 0; i < 10 && frames.ReadSpace() > 0; ++i) {
        feed(std::min(read.size(), frames.ReadSpace()));
        EXPECT_LE(frames.Held(), kKbReceiveBufferSize);
        EXPECT_LE(frames.Held() + frames.ReadSpace(), kKbReceiveBufferSize);
    }
    EXPECT_GT(frames.Held(), CKbFrameBuffer::kReadSize);
    EXPECT_EQ(frames.ReadSpace(), kKbReceiveBufferSize - frames.Held());
    // A Commit of more than there is room for takes only the room.
    const std::size_t before = frames.Held(), room = frames.ReadSpace();
    // No bytes are copied first, since only the count matters here: it exceeds the remaining room
    // and has to be cut down to it.
    frames.Commit(
        CKbFrameBuffer::kReadSize, [](const std::uint8_t*, std::uint32_t) { return true; },
        [] { return false; });
    EXPECT_LE(frames.Held(), before + room);
    frames.Clear();
    EXPECT_EQ(frames.Held(), 0u);
    EXPECT_EQ(frames.CurrentLength(), 0u);
    EXPECT_EQ(frames.ReadSpace(), CKbFrameBuffer::kReadSize);
    for (std::size_t i = 0; i < kKbReceiveBufferSize; ++i) ASSERT_EQ(frames.Data()[i], 0) << i;
}
