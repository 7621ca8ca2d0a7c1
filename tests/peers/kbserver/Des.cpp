#include "Des.h"

#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/des.h>

#include <cstdio>
#include <cstring>
#include <sstream>
#include <vector>

namespace kbs {
namespace {

// The standard's tables as text, one table a line; entries count from 1.
const char* const kTextIp =
    "58 50 42 34 26 18 10 2 60 52 44 36 28 20 12 4 62 54 46 38 30 22 14 6 64 56 48 40 32 24 16 8 "
    "57 49 41 33 25 17 9 1 59 51 43 35 27 19 11 3 61 53 45 37 29 21 13 5 63 55 47 39 31 23 15 7";
const char* const kTextFp =
    "40 8 48 16 56 24 64 32 39 7 47 15 55 23 63 31 38 6 46 14 54 22 62 30 37 5 45 13 53 21 61 29 "
    "36 4 44 12 52 20 60 28 35 3 43 11 51 19 59 27 34 2 42 10 50 18 58 26 33 1 41 9 49 17 57 25";
const char* const kTextE =
    "32 1 2 3 4 5 4 5 6 7 8 9 8 9 10 11 12 13 12 13 14 15 16 17 16 17 18 19 20 21 20 21 22 23 24 25 "
    "24 25 26 27 28 29 28 29 30 31 32 1";
const char* const kTextP =
    "16 7 20 21 29 12 28 17 1 15 23 26 5 18 31 10 2 8 24 14 32 27 3 9 19 13 30 6 22 11 4 25";
const char* const kTextPc1 =
    "57 49 41 33 25 17 9 1 58 50 42 34 26 18 10 2 59 51 43 35 27 19 11 3 60 52 44 36 "
    "63 55 47 39 31 23 15 7 62 54 46 38 30 22 14 6 61 53 45 37 29 21 13 5 28 20 12 4";
const char* const kTextPc2 =
    "14 17 11 24 1 5 3 28 15 6 21 10 23 19 12 4 26 8 16 7 27 20 13 2 "
    "41 52 31 37 47 55 30 40 51 45 33 48 44 49 39 56 34 53 46 42 50 36 29 32";
const char* const kTextShifts = "1 1 2 2 2 2 2 2 1 2 2 2 2 2 2 1";
// Eight boxes, rows of 16 after each other.
const char* const kTextS =
    "14 4 13 1 2 15 11 8 3 10 6 12 5 9 0 7 0 15 7 4 14 2 13 1 10 6 12 11 9 5 3 8 "
    "4 1 14 8 13 6 2 11 15 12 9 7 3 10 5 0 15 12 8 2 4 9 1 7 5 11 3 14 10 0 6 13 "
    "15 1 8 14 6 11 3 4 9 7 2 13 12 0 5 10 3 13 4 7 15 2 8 14 12 0 1 10 6 9 11 5 "
    "0 14 7 11 10 4 13 1 5 8 12 6 9 3 2 15 13 8 10 1 3 15 4 2 11 6 7 12 0 5 14 9 "
    "10 0 9 14 6 3 15 5 1 13 12 7 11 4 2 8 13 7 0 9 3 4 6 10 2 8 5 14 12 11 15 1 "
    "13 6 4 9 8 15 3 0 11 1 2 12 5 10 14 7 1 10 13 0 6 9 8 7 4 15 14 3 11 5 2 12 "
    "7 13 14 3 0 6 9 10 1 2 8 5 11 12 4 15 13 8 11 5 6 15 0 3 4 7 2 12 1 10 14 9 "
    "10 6 9 0 12 11 7 13 15 1 3 14 5 2 8 4 3 15 0 6 10 1 13 8 9 4 5 11 12 7 2 14 "
    "2 12 4 1 7 10 11 6 8 5 3 15 13 0 14 9 14 11 2 12 4 7 13 1 5 0 15 10 3 9 8 6 "
    "4 2 1 11 10 13 7 8 15 9 12 5 6 3 0 14 11 8 12 7 1 14 2 13 6 15 0 9 10 4 5 3 "
    "12 1 10 15 9 2 6 8 0 13 3 4 14 7 5 11 10 15 4 2 7 12 9 5 6 1 13 14 0 11 3 8 "
    "9 14 15 5 2 8 12 3 7 0 4 10 1 13 11 6 4 3 2 12 9 5 15 10 11 14 1 7 6 0 8 13 "
    "4 11 2 14 15 0 8 13 3 12 9 7 5 10 6 1 13 0 11 7 4 9 1 10 14 3 5 12 2 15 8 6 "
    "1 4 11 13 12 3 7 14 10 15 6 8 0 5 9 2 6 11 13 8 1 4 10 7 9 5 0 15 14 2 3 12 "
    "13 2 8 4 6 15 11 1 10 9 3 14 5 0 12 7 1 15 13 8 10 3 7 4 12 5 6 11 0 14 9 2 "
    "7 11 4 1 9 12 14 2 0 6 10 13 15 3 5 8 2 1 14 7 4 10 8 13 15 12 9 0 3 5 6 11";

std::vector<int> Parse(const char* text) {
    std::vector<int> v;
    std::istringstream in(text);
    for (int x; in >> x;) {
        v.push_back(x);
    }
    return v;
}

struct Tables {
    std::vector<int> ip = Parse(kTextIp), fp = Parse(kTextFp), e = Parse(kTextE), p = Parse(kTextP),
                     pc1 = Parse(kTextPc1), pc2 = Parse(kTextPc2), shifts = Parse(kTextShifts),
                     s = Parse(kTextS);
};

const Tables& T() {
    static const Tables t;
    return t;
}

// Bit i of a word is position i + 1 of the standard's numbering.
inline std::uint64_t Bit(std::uint64_t w, int i) {
    return (w >> i) & 1u;
}

std::uint64_t Select(std::uint64_t in, const std::vector<int>& table) {
    std::uint64_t out = 0;
    for (std::size_t i = 0; i < table.size(); ++i) {
        out |= Bit(in, table[i] - 1) << i;
    }
    return out;
}

std::uint32_t Rotate28(std::uint32_t half, int n) {
    // Position 1 is bit 0: a left shift in the standard moves bits toward bit 0.
    return ((half >> n) | (half << (28 - n))) & 0x0FFFFFFFu;
}

}  // namespace

Des::Des(const std::uint8_t key[8], DesForm form) : m_form(form) {
    const std::uint64_t cd = Select(Load(key), T().pc1);
    std::uint32_t c = static_cast<std::uint32_t>(cd & 0x0FFFFFFFu);
    std::uint32_t d = static_cast<std::uint32_t>(cd >> 28);
    for (int round = 0; round < 16; ++round) {
        c = Rotate28(c, T().shifts[round]);
        d = Rotate28(d, T().shifts[round]);
        m_keys[round] =
            Select(static_cast<std::uint64_t>(c) | (static_cast<std::uint64_t>(d) << 28), T().pc2);
    }
}

std::uint64_t Des::Load(const std::uint8_t bytes[8]) const {
    std::uint64_t w = 0;
    for (int k = 0; k < 64; ++k) {
        const int bit = m_form.lsbFirstBytes ? k % 8 : 7 - k % 8;
        w |= static_cast<std::uint64_t>((bytes[k / 8] >> bit) & 1) << k;
    }
    return w;
}

void Des::Store(std::uint64_t w, std::uint8_t bytes[8]) const {
    std::memset(bytes, 0, 8);
    for (int k = 0; k < 64; ++k) {
        const int bit = m_form.lsbFirstBytes ? k % 8 : 7 - k % 8;
        bytes[k / 8] |= static_cast<std::uint8_t>(Bit(w, k) << bit);
    }
}

std::uint32_t Des::F(std::uint32_t r, std::uint64_t k) const {
    const std::uint64_t x = Select(r, T().e) ^ k;
    std::uint64_t s = 0;
    for (int j = 0; j < 8; ++j) {
        const auto b = [&](int n) { return static_cast<int>(Bit(x, 6 * j + n - 1)); };
        const int row = 2 * b(1) + b(6);
        const int col = 8 * b(2) + 4 * b(3) + 2 * b(4) + b(5);
        const int v = T().s[j * 64 + row * 16 + col];
        for (int n = 0; n < 4; ++n) {
            const int from = m_form.lsbFirstSBox ? n : 3 - n;
            s |= static_cast<std::uint64_t>((v >> from) & 1) << (4 * j + n);
        }
    }
    return static_cast<std::uint32_t>(Select(s, T().p));
}

void Des::Encrypt(std::uint8_t block[8]) const {
    const std::uint64_t w = Select(Load(block), T().ip);
    std::uint32_t l = static_cast<std::uint32_t>(w);
    std::uint32_t r = static_cast<std::uint32_t>(w >> 32);
    for (int round = 0; round < 16; ++round) {
        const std::uint32_t next = l ^ F(r, m_keys[round]);
        l = r;
        r = next;
    }
    const std::uint64_t pre = m_form.exchangeHalves ? (static_cast<std::uint64_t>(l) << 32) | r
                                                    : (static_cast<std::uint64_t>(r) << 32) | l;
    Store(Select(pre, T().fp), block);
}

void Des::Decrypt(std::uint8_t block[8]) const {
    const std::uint64_t w = Select(Load(block), T().ip);
    std::uint32_t l = static_cast<std::uint32_t>(w);
    std::uint32_t r = static_cast<std::uint32_t>(w >> 32);
    if (m_form.exchangeHalves) {
        std::swap(l, r);
    }
    for (int round = 15; round >= 0; --round) {
        const std::uint32_t prev = r ^ F(l, m_keys[round]);
        r = l;
        l = prev;
    }
    Store(Select((static_cast<std::uint64_t>(r) << 32) | l, T().fp), block);
}

std::string EncipherText(const std::string& plain, const std::uint8_t key[8]) {
    const Des des(key);
    std::string out;
    for (std::size_t at = 0; at < plain.size(); at += 7) {
        std::uint8_t block[8] = {0, 0, 0, 0, 0, 0, 0, 0};
        for (std::size_t i = 0; i < 7 && at + i < plain.size(); ++i) {
            block[i] = static_cast<std::uint8_t>(plain[at + i]);
        }
        des.Encrypt(block);
        for (std::uint8_t b : block) {
            char t[4];
            std::snprintf(t, sizeof t, "%X", b);
            out += t;
            out += ' ';
        }
    }
    return out;
}

std::string DecipherText(const std::string& hex, const std::uint8_t key[8]) {
    const Des des(key);
    std::string out;
    std::uint8_t block[8];
    int n = 0;
    std::string token;
    auto digit = [](char c) {
        return c >= '0' && c <= '9' ? c - '0' : (c >= 'A' && c <= 'F' ? c - 'A' + 10 : 0);
    };
    for (char c : hex) {
        if (c == '\0') {
            break;
        }
        if (c != ' ') {
            token += c;
            continue;
        }
        int value = 0;
        if (token.size() == 1) {
            value = digit(token[0]);
        } else if (token.size() >= 2) {
            value = digit(token[0]) * 16 + digit(token[1]);
        }
        token.clear();
        block[n++] = static_cast<std::uint8_t>(value);
        if (n == 8) {
            n = 0;
            des.Decrypt(block);
            for (std::uint8_t b : block) {
                if (b == 0) {
                    break;
                }
                out += static_cast<char>(b);
            }
        }
    }
    return out;
}

int SelfTest() {
    const std::uint8_t keys[3][8] = {{0x13, 0x34, 0x57, 0x79, 0x9B, 0xBC, 0xDF, 0xF1},
                                     {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF},
                                     {0x56, 0x6B, 0x4B, 0x6D, 0x53, 0x65, 0x6E, 0x00}};
    const std::uint8_t plain[3][8] = {{0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF},
                                      {0x4E, 0x6F, 0x77, 0x20, 0x69, 0x73, 0x20, 0x74},
                                      {0xD5, 0xC5, 0xC8, 0xFD, 0x00, 0x00, 0x00, 0x00}};
    const DesForm standard{false, false, true};
    int failures = 0;
    for (const auto& key : keys) {
        DES_cblock k;
        std::memcpy(k, key, 8);
        DES_key_schedule schedule;
        DES_set_key_unchecked(&k, &schedule);
        const Des ours(key, standard);
        const Des wire(key);
        for (const auto& p : plain) {
            DES_cblock in;
            DES_cblock expected;
            std::memcpy(in, p, 8);
            DES_ecb_encrypt(&in, &expected, &schedule, DES_ENCRYPT);
            std::uint8_t got[8];
            std::memcpy(got, p, 8);
            ours.Encrypt(got);
            failures += std::memcmp(got, expected, 8) != 0;
            ours.Decrypt(got);
            failures += std::memcmp(got, p, 8) != 0;
            std::memcpy(got, p, 8);
            wire.Encrypt(got);
            wire.Decrypt(got);
            failures += std::memcmp(got, p, 8) != 0;
        }
    }
    std::printf("des self-test: %d failure(s)\n", failures);
    return failures == 0 ? 0 : 1;
}

}  // namespace kbs
