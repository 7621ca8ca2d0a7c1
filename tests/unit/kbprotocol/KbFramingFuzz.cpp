// libFuzzer target of the receive framing and of deciphering a received field (built with
// -DVK_FUZZ=ON and clang): the first byte of the input chooses how the rest is cut into reads.
#include <cstring>

#include "kb/CredentialCipher.h"
#include "kb/KbFraming.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const CKbDispatchTable table(KbServerCodes(KbService::Library));
    if (size == 0) {
        return 0;
    }
    CKbFrameBuffer frames;
    const std::size_t piece = 1 + data[0] * 8;
    for (std::size_t at = 1; at < size; at += piece) {
        const std::size_t n = std::min({piece, size - at, CKbFrameBuffer::kReadSize});
        std::memcpy(frames.ReadTarget(), data + at, n);
        frames.Commit(n,
                      [](const std::uint8_t* p, std::uint32_t length) { return table.Dispatch(p, length); });
        if (frames.Held() >= CKbFrameBuffer::kReadSize) {
            __builtin_trap();
        }
    }
    // The same bytes as a hex-text field: the text never passes its 20-byte buffer.
    char text[20] = {};
    DecipherHexText(reinterpret_cast<const char*>(data), size, DefaultCredentialKeys().b, text, sizeof text);
    if (text[sizeof text - 1] != '\0') {
        __builtin_trap();
    }
    return 0;
}
