// Shared by the reply-parser fuzz targets: a failed check ends the run, and a packet is made of the
// fuzzer's bytes at exactly the length its code has (the dispatch checks that before any parser).
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "kb/KbPacket.h"

inline void FuzzCheck(bool ok) {
    if (!ok)
        std::abort();
}

// The header of code and length, then the input's bytes; zero where the input is shorter.
inline std::vector<std::uint8_t> FuzzPacket(std::uint16_t code, std::uint32_t length,
                                            const std::uint8_t* data, std::size_t size) {
    std::vector<std::uint8_t> p(length, 0);
    for (std::size_t i = 0; i < size && i < p.size(); ++i) p[i] = data[i];
    KbPutU16(p.data(), code);
    KbPutU32(p.data() + 2, length);
    return p;
}
