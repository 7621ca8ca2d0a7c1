/*
 * Builds packets with the writers and reads them back by byte offset, so that both sides must
 * agree on one layout. A packet starts with its code and length, and the fields follow at offsets
 * and widths the caller passes in. The tests press on the edges of those widths, then turn to the
 * parser of decimal session values, which needs no packet.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "kb/KbPacket.h"
#include "platform/core/TextUtil.h"

TEST(KbPacket, RequestsAreZeroFilledWithTheirListedLength) {
    CKbPacket login = CKbPacket::Request(KbService::User, kb::KB_REQ_LOGIN);
    ASSERT_EQ(login.Size(), 290u);
    // The code takes two bytes and the total length four, so the body starts at offset 6.
    EXPECT_EQ(KbGetU16(login.Data()), 0x0100);
    EXPECT_EQ(KbGetU32(login.Data() + 2), 290u);
    for (std::size_t i = 6; i < login.Size(); ++i) {
        ASSERT_EQ(login.Data()[i], 0);
    }
    // A code without a listed length gives an empty packet, which callers can test for.
    EXPECT_TRUE(CKbPacket::Request(KbService::User, 0x3000).Empty());
    const CKbPacket keepAlive = KbSessionPacket(kb::KB_KEEP_ALIVE, 0x01020304);
    EXPECT_EQ(keepAlive.Size(), 10u);
    EXPECT_EQ(KbGetU32(keepAlive.Data() + 6), 0x01020304u);
}

TEST(KbPacket, TextFieldsAreBoundedByTheirWidth) {
    CKbPacket p(0x1753, 242);
    EXPECT_TRUE(p.PutText(10, 31, L"通知"));
    EXPECT_FALSE(p.PutText(41, 5, L"一二三"));  // 6 bytes do not fit 4 + terminator
    // The field covers bytes 41 to 45; its last byte is zero even after a refused text.
    EXPECT_EQ(p.Data()[45], 0);
    EXPECT_EQ(KbReadText(p.Data(), 10, 31), L"通知");
    // A field without a zero byte stops at its end.
    std::memset(p.Data() + 41, 'A', 201);
    // 41 + 201 is 242, the packet's end, so one byte more would be read outside the buffer.
    EXPECT_EQ(KbReadText(p.Data(), 41, 201), std::wstring(201, L'A'));
}

TEST(KbPacket, CipherFieldsRoundTripAndStayWithinTheirBuffers) {
    const CredentialKeys keys = DefaultCredentialKeys();
    CKbPacket p(0x0051, 56);
    EXPECT_TRUE(p.PutCipherText(6, 50, "123456", keys.b));
    EXPECT_EQ(KbReadCipherText(p.Data(), 6, 50, 19, keys.b), L"123456");
    EXPECT_FALSE(p.PutCipherText(6, 50, std::string(20, '9'), keys.b));  // three blocks need up to 72
    // Whatever the hex text holds, the deciphered text ends at the buffer.
    CKbPacket wide(0x0200, 279);
    ASSERT_TRUE(wide.PutCipherText(10, 217, std::string(63, '7'), keys.b));
    EXPECT_EQ(KbReadCipherText(wide.Data(), 10, 217, 19, keys.b), std::wstring(19, L'7'));
}

TEST(KbPacket, DecimalSessionValues) {
    struct Case {
        const wchar_t* text;
        std::uint32_t value;
    } cases[] = {{L"", 0},     {L"000123", 123}, {L"  42", 42},
                 {L"+7x9", 7}, {L"abc", 0},      {L"4294967295", 4294967295u}};
    for (const Case& c : cases) {
        // Leading blanks and a plus are passed over and reading stops at the first other
        // character, so "+7x9" gives 7.
        EXPECT_EQ(KbParseDecimal(c.text), c.value) << WideToUtf8(c.text);
    }
}
