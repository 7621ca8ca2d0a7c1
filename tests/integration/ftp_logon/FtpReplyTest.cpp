#include <gtest/gtest.h>

#include <string>

#include "transfer/engine/FtpControlSocket.h"

namespace {

TEST(FtpUtf8Check, Table) {
    struct Case {
        std::string bytes;
        bool valid;
    } cases[] = {
        {"220 ready", true},
        {"\xE4\xB8\xAD", true},       // a Chinese character
        {"\xC3\x28", false},          // a lead byte without its continuation
        {"\xE0\x80\x80", false},      // overlong
        {"\xF0\x80\x80\x80", false},  // overlong
        {"\xC0\xAF", false},          // C0 is never valid
        {"\xE4\xB8", false},          // the line ends inside a sequence
        {"\x80", false},              // a lone continuation byte
        {"\xFE", false},
        {"\xF0\x9F\x98\x80", true},  // four bytes
        {"", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CFtpControlSocket::IsValidUtf8(c.bytes.data(), c.bytes.size()), c.valid) << c.bytes;
}

TEST(FtpKeepAlive, IntervalIsTenToNineteenSeconds) {
    const int interval = CFtpControlSocket::KeepAliveInterval();
    EXPECT_GE(interval, 10);
    EXPECT_LE(interval, 19);
    EXPECT_EQ(CFtpControlSocket::KeepAliveInterval(), interval);  // drawn once per run
}

}  // namespace
