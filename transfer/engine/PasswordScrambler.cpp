/*
 * Turns a password into decimal digits and back by XORing each byte with a 45-character key. The
 * starting place in the key depends on the number of bytes, so both directions must arrive at the
 * same count. The key is fetched anew on each call, and digits made under one key do not read back
 * under another.
 */
#include "transfer/engine/PasswordScrambler.h"

#include <cstdio>

#include "platform/core/Registry.h"
#include "platform/core/TextUtil.h"
#include "transfer/engine/OptionsStore.h"

namespace {

constexpr size_t kKeyLength = 45;

bool IsValidKey(const std::wstring& key) {
    // The index arithmetic below takes the length as fixed; a shorter key would be read past its
    // end.
    if (key.size() != kKeyLength)
        return false;
    for (wchar_t c : key)
        if (!((c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9')))
            return false;
    return true;
}

}  // namespace

std::string PasswordScrambleKey() {
    if (auto key = CRegistry::Instance().GetString(OptionsStore::kUserKey, L"Scramble Key");
        key && IsValidKey(*key))
        return WideToUtf8(*key);
    return kDefaultPasswordScrambleKey;
}

std::wstring ScramblePassword(const std::wstring& password) {
    const std::string bytes = WideToCodePage(password, CP_ACP);
    const std::string key = PasswordScrambleKey();
    const size_t offset = bytes.size() % kKeyLength;
    std::wstring out;
    out.reserve(bytes.size() * 3);
    for (size_t i = 0; i < bytes.size(); ++i) {
        const unsigned value =
            static_cast<unsigned char>(key[(offset + i) % kKeyLength]) ^ static_cast<unsigned char>(bytes[i]);
        char triple[4];
        // Fixed width lets the reader split the digits without separators: byte 65 under key byte
        // 75 gives "010".
        std::snprintf(triple, sizeof triple, "%03u", value);
        out.append(triple, triple + 3);
    }
    return out;
}

std::wstring UnscramblePassword(const std::wstring& digits) {
    const size_t count = digits.size() / 3;
    const std::string key = PasswordScrambleKey();
    // The byte count gives the same offset as in ScramblePassword: nine digits are three bytes, so
    // the offset is 3.
    const size_t offset = count % kKeyLength;
    std::string bytes;
    bytes.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        unsigned value = 0;
        for (size_t j = 0; j < 3; ++j) {
            const wchar_t c = digits[3 * i + j];
            if (c < L'0' || c > L'9')
                return {};
            value = value * 10 + static_cast<unsigned>(c - L'0');
        }
        // XOR with a key byte keeps a byte a byte; a larger triple cannot be one of ours.
        if (value > 255)
            return {};
        bytes += static_cast<char>(static_cast<unsigned char>(key[(offset + i) % kKeyLength]) ^ value);
    }
    return CodePageToWide(bytes, CP_ACP);
}
