/*
 * Supplies the checks that stand between the update site and the client: version comparison,
 * SHA-256 hashing, Base64, Ed25519 signature verification, path checks and the update settings
 * from the registry. FetchSignedFile ties them together by downloading a file and its ".sig"
 * companion through temporary files and verifying one against the other. Its bytes are handed on
 * after that verification succeeds and are cleared on failure. The functions keep no state between
 * calls; errors come back as text, empty strings or empty optionals.
 */
#include "kb/UpdateVerify.h"

#include <openssl/evp.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <vector>

#include "kb/HttpSocket.h"
#include "platform/core/PathSafety.h"
#include "platform/core/Registry.h"
#include "platform/core/TextUtil.h"

#ifndef VK_UPDATE_PUBLIC_KEY
// Used when the build defines no key; a stored UpdatePublicKey value takes precedence over either.
#define VK_UPDATE_PUBLIC_KEY ""
#endif

const wchar_t kClientAppTitle[] = L"Velkor网络知识文件管理";
const char kDefaultUpdateHost[] = "www.velkorkm.example";
const char kClientVersionFolder[] = "4.00";
const char kClientProgramFile[] = "VelkorKm_Client";
const char kUpdaterProgramFile[] = "UpdateVelkorWU";

namespace {

// Splits a version into its parts; false when it is not digits separated by single dots.
bool SplitVersion(std::string_view s, std::vector<std::string_view>& parts) {
    s = TrimBlanks(s);
    // The limit applies after trimming and bounds the number of parts.
    if (s.empty() || s.size() > 64)
        return false;
    size_t start = 0;
    for (;;) {
        const size_t dot = s.find('.', start);
        const std::string_view p =
            s.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        // An empty part is refused, so "4.", ".6" and "4..6" are not versions.
        if (p.empty() || p.find_first_not_of("0123456789") != std::string_view::npos)
            return false;
        // The parts are views into the caller's text, which must outlive them.
        parts.push_back(p);
        if (dot == std::string_view::npos)
            return true;
        start = dot + 1;
    }
}

// Compares digit strings without converting them, so long numbers cannot overflow. After leading
// zeros go, the longer one is larger: "010" becomes "10" and beats "9". One digit is kept so that
// "0" stays a number.
int CompareWhole(std::string_view a, std::string_view b) {
    while (a.size() > 1 && a[0] == '0') a.remove_prefix(1);
    while (b.size() > 1 && b[0] == '0') b.remove_prefix(1);
    if (a.size() != b.size())
        return a.size() < b.size() ? -1 : 1;
    return a.compare(b) < 0 ? -1 : a.compare(b) > 0 ? 1 : 0;
}

// Compares digits as they stand behind a decimal point. Trailing zeros carry no value, so "6"
// equals "60", and "7" is greater than "65" because its first digit is.
int CompareFraction(std::string_view a, std::string_view b) {
    while (!a.empty() && a.back() == '0') a.remove_suffix(1);
    while (!b.empty() && b.back() == '0') b.remove_suffix(1);
    const int c = a.compare(b);
    return c < 0 ? -1 : c > 0 ? 1 : 0;
}

// Frees the context on every return path. The allocation can fail, so users test p before using
// it.
struct EvpMdCtx {
    EVP_MD_CTX* p = EVP_MD_CTX_new();
    ~EvpMdCtx() { EVP_MD_CTX_free(p); }
};

}  // namespace

// The result is a view into s and is valid just as long as the text behind it.
std::string_view TrimBlanks(std::string_view s) {
    const char* blanks = " \t\r\n\v\f";
    const size_t b = s.find_first_not_of(blanks);
    if (b == std::string_view::npos)
        return {};
    return s.substr(b, s.find_last_not_of(blanks) - b + 1);
}

// Lower case matters: HashTagOf lowers its digits too, and hashes are compared as plain strings.
std::string ToHex(const unsigned char* data, size_t size) {
    static const char digits[] = "0123456789abcdef";
    std::string s;
    s.reserve(size * 2);
    for (size_t i = 0; i < size; ++i) {
        s += digits[data[i] >> 4];
        s += digits[data[i] & 15];
    }
    return s;
}

std::optional<int> CompareVersions(std::string_view a, std::string_view b) {
    std::vector<std::string_view> pa, pb;
    if (!SplitVersion(a, pa) || !SplitVersion(b, pb))
        return std::nullopt;
    const size_t n = std::max(pa.size(), pb.size());
    for (size_t i = 0; i < n; ++i) {
        // A missing part counts as zero, written as an empty fraction in second place and as "0"
        // elsewhere. So "4" equals "4.0", and "4.6" equals "4.60.0".
        const std::string_view x = i < pa.size() ? pa[i] : (i == 1 ? "" : "0");
        const std::string_view y = i < pb.size() ? pb[i] : (i == 1 ? "" : "0");
        // The second part is a fraction and the others are whole numbers: 4.7 is newer than 4.60,
        // yet 4.6.10 is newer than 4.6.9.
        const int c = i == 1 ? CompareFraction(x, y) : CompareWhole(x, y);
        if (c)
            return c;
    }
    return 0;
}

bool IsNewerVersion(std::string_view candidate, std::string_view installed) {
    // With an unparsable version on either side, this and SameVersion both answer false, so one
    // being false does not imply the other is true.
    const auto c = CompareVersions(candidate, installed);
    return c && *c > 0;
}

bool SameVersion(std::string_view a, std::string_view b) {
    const auto c = CompareVersions(a, b);
    return c && *c == 0;
}

std::string Sha256OfBytes(std::string_view bytes) {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned n = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), md, &n, EVP_sha256(), nullptr) != 1)
        return {};
    return ToHex(md, n);
}

std::string Sha256OfFile(const std::string& path) {
    // unique_ptr does not call its deleter on null, so a failed open needs no separate handling.
    std::unique_ptr<FILE, int (*)(FILE*)> f(std::fopen(path.c_str(), "rb"), &std::fclose);
    EvpMdCtx ctx;
    if (!f || !ctx.p || EVP_DigestInit_ex(ctx.p, EVP_sha256(), nullptr) != 1)
        return {};
    char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f.get())) > 0)
        if (EVP_DigestUpdate(ctx.p, buf, n) != 1)
            return {};
    // fread returns 0 at the end of the file and on an error alike. Without this test, a read that
    // broke off would yield the hash of just the part read.
    if (std::ferror(f.get()))
        return {};
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned len = 0;
    if (EVP_DigestFinal_ex(ctx.p, md, &len) != 1)
        return {};
    return ToHex(md, len);
}

std::string HashTagOf(std::string_view text) {
    constexpr std::string_view tag = "SHA256:";
    const size_t at = text.find(tag);
    if (at == std::string_view::npos)
        return {};
    std::string_view hex = text.substr(at + tag.size());
    const size_t end = hex.find_first_not_of("0123456789abcdefABCDEF");
    hex = hex.substr(0, end);
    // The run of hex digits must be exactly 64 long, the size of a SHA-256 in hex; a shorter or
    // longer run counts as no tag.
    if (hex.size() != 64)
        return {};
    std::string out(hex);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

std::string Base64Encode(std::string_view bytes) {
    static const char t[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        // Three bytes form a 24-bit number that is cut into four 6-bit indexes. The unsigned casts
        // prevent sign extension of bytes above 127.
        const unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) |
                           (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                           static_cast<unsigned char>(bytes[i + 2]);
        out += {t[v >> 18], t[(v >> 12) & 63], t[(v >> 6) & 63], t[v & 63]};
    }
    if (i + 1 == bytes.size()) {
        const unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
        // One leftover byte fills two symbols: "M" (77) gives indexes 19 and 16, hence "TQ==".
        out += {t[v >> 18], t[(v >> 12) & 63], '=', '='};
    } else if (i + 2 == bytes.size()) {
        const unsigned v =
            (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8);
        out += {t[v >> 18], t[(v >> 12) & 63], t[(v >> 6) & 63], '='};
    }
    return out;
}

std::optional<std::string> Base64Decode(std::string_view text) {
    std::string out;
    unsigned acc = 0;
    int bits = 0;
    size_t padding = 0;
    size_t symbols = 0;
    for (const char c : text) {
        int v;
        if (c >= 'A' && c <= 'Z')
            v = c - 'A';
        else if (c >= 'a' && c <= 'z')
            v = c - 'a' + 26;
        else if (c >= '0' && c <= '9')
            v = c - '0' + 52;
        else if (c == '+')
            v = 62;
        else if (c == '/')
            v = 63;
        else if (c == '=') {
            ++padding;
            // Padding counts towards the multiple of four tested at the end, but adds no bits.
            ++symbols;
            continue;
        } else if (c == ' ' || c == '\t' || c == '\r' || c == '\n')
            continue;
        else
            return std::nullopt;
        if (padding)
            return std::nullopt;  // nothing after the padding
        ++symbols;
        // Old bits may shift out of the top of acc, as fewer than 8 are still pending. For "TQ==",
        // 19 and 16 make 1232; shifting off the 4 surplus bits leaves 77, "M".
        acc = (acc << 6) | static_cast<unsigned>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out += static_cast<char>((acc >> bits) & 0xFF);
        }
    }
    // Incomplete groups are refused, so "TQ" without its padding fails. Empty text passes and
    // decodes to an empty string, which is why callers also check the decoded size.
    if (symbols % 4 != 0 || padding > 2)
        return std::nullopt;
    return out;
}

bool VerifyUpdateSignature(std::string_view message, std::string_view signatureFile,
                           std::string_view publicKeyBase64, std::string& error) {
    const auto key = Base64Decode(publicKeyBase64);
    // A raw Ed25519 public key is 32 bytes long.
    if (publicKeyBase64.empty() || !key || key->size() != 32) {
        error = "no valid public key for update lists is set (UpdatePublicKey)";
        return false;
    }
    std::string signature;
    // Both raw and Base64 signature files are accepted. They cannot be confused: 64 raw bytes take
    // 88 Base64 symbols, while 64 characters of Base64 decode to at most 48 bytes.
    if (signatureFile.size() == 64) {
        signature.assign(signatureFile);
    } else if (auto decoded = Base64Decode(signatureFile); decoded && decoded->size() == 64) {
        signature = *decoded;
    } else {
        error = "the signature file is not an Ed25519 signature";
        return false;
    }
    std::unique_ptr<EVP_PKEY, void (*)(EVP_PKEY*)> pkey(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr,
                                    reinterpret_cast<const unsigned char*>(key->data()), key->size()),
        &EVP_PKEY_free);
    EvpMdCtx ctx;
    // No digest is named because Ed25519 does its own hashing; OpenSSL therefore takes the whole
    // message in a single EVP_DigestVerify call.
    if (!pkey || !ctx.p || EVP_DigestVerifyInit(ctx.p, nullptr, nullptr, nullptr, pkey.get()) != 1) {
        error = "the public key for update lists cannot be used";
        return false;
    }
    // The call returns 1 for a match, and 0 or a negative value for a mismatch or an error;
    // everything but 1 is a refusal.
    if (EVP_DigestVerify(ctx.p, reinterpret_cast<const unsigned char*>(signature.data()), signature.size(),
                         reinterpret_cast<const unsigned char*>(message.data()), message.size()) != 1) {
        error = "the signature does not match the update list";
        return false;
    }
    return true;
}

bool IsSafeRelativePath(std::string_view path, int codePage) {
    if (path.empty() || path.size() > 1024 || path.front() == '/')
        return false;
    bool converted = false;
    // The path is converted before it is split, so names are judged as characters rather than as
    // bytes of a multi-byte code page. Bytes that do not convert refuse the path.
    const std::wstring wide = CodePageToWide(path, codePage, &converted);
    if (!converted)
        return false;
    size_t start = 0;
    for (;;) {
        // Each name between slashes is tested alone: "bin/a.dat" checks "bin", then "a.dat", and
        // is accepted after the last. The 255 limit counts wide characters, the 1024 above counts
        // bytes.
        const size_t slash = wide.find(L'/', start);
        const std::wstring_view name = std::wstring_view(wide).substr(
            start, slash == std::wstring::npos ? std::wstring_view::npos : slash - start);
        // A colon anywhere is a drive or a stream name where the list was first written for.
        if (!IsPlainPathSegment(name) || name.size() > 255 || name.find(L':') != std::wstring_view::npos)
            return false;
        if (slash == std::wstring::npos)
            return true;
        start = slash + 1;
    }
}

std::wstring ClientSectionKey(const std::wstring& section) {
    return std::wstring(L"Software\\ORVANTE KMS_CLIENT\\") + kClientAppTitle + L"\\" + section;
}

UpdateSettings ReadUpdateSettings() {
    const CRegistry& reg = CRegistry::Instance();
    const std::wstring key = ClientSectionKey(L"Update");
    auto text = [&](const wchar_t* name, const std::string& def) {
        const auto v = reg.GetString(key, name);
        // The default applies when the value is absent. A stored blank value is returned as empty
        // and so overrides the default.
        return v ? WideToUtf8(TrimW(*v)) : def;
    };
    UpdateSettings s;
    s.host = text(L"UpdateHost", kDefaultUpdateHost);
    // Only a host name and a port: anything else would change the address the files come from.
    if (s.host.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.-:") !=
        std::string::npos)
        s.host.clear();
    s.publicKey = text(L"UpdatePublicKey", VK_UPDATE_PUBLIC_KEY);
    s.caFile = text(L"UpdateCaFile", "");
    // The setting may be stored as a number or as text. Just 1 or "1" selects plain HTTP; another
    // number, such as 2, keeps HTTPS.
    if (const auto d = reg.GetDword(key, L"UpdateUseHttp"))
        s.plainHttp = *d == 1;
    else
        s.plainHttp = text(L"UpdateUseHttp", "0") == "1";
    return s;
}

namespace {

// The body of a download, through a private temporary file.
HttpFetchResult FetchToMemory(const std::string& url, const UpdateSettings& settings, std::uint64_t cap,
                              std::string& bytes, const std::atomic<bool>* cancel) {
    const char* tmp = std::getenv("TMPDIR");
    std::string path = std::string(tmp && *tmp ? tmp : "/tmp") + "/vk-update-XXXXXX";
    const int fd = mkstemp(path.data());
    if (fd < 0) {
        HttpFetchResult r;
        // FetchSignedFile reports this stage as a Response failure, or as Signature when it
        // happens while fetching the signature.
        r.stage = HttpFetchResult::Stage::Body;
        r.error = "no temporary file";
        return r;
    }
    // mkstemp is needed just to reserve a unique name; the download opens the file by path.
    close(fd);
    HttpFetchResult r = FetchHttpToFile(url, path, cap, settings.caFile, 4000, cancel);
    if (r.ok) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream all;
        all << in.rdbuf();
        bytes = all.str();
    }
    // The file is removed whether or not the download succeeded; bytes stays unchanged on failure.
    std::remove(path.c_str());
    return r;
}

}  // namespace

SignedFetch FetchSignedFile(const std::string& url, const UpdateSettings& settings, std::uint64_t cap,
                            const std::atomic<bool>* cancel) {
    SignedFetch out;
    HttpUrl u;
    // The address must use the scheme the settings ask for. With plainHttp false, an http address
    // makes both sides false and is refused, as is an https address when plainHttp is true.
    if (settings.host.empty() || !ParseHttpUrl(url, u) || u.https == settings.plainHttp) {
        out.failure = SignedFetch::Failure::Address;
        out.error = "the update site is not set right: " + url;
        return out;
    }
    auto fail = [&](const HttpFetchResult& r) {
        using S = HttpFetchResult::Stage;
        // Stages other than address, connect and send are grouped as Response.
        out.failure = r.stage == S::Address   ? SignedFetch::Failure::Address
                      : r.stage == S::Connect ? SignedFetch::Failure::Connect
                      : r.stage == S::Send    ? SignedFetch::Failure::Send
                                              : SignedFetch::Failure::Response;
        out.error = r.error;
        out.bytes.clear();
        return out;
    };
    HttpFetchResult r = FetchToMemory(url, settings, cap, out.bytes, cancel);
    if (!r.ok)
        return fail(r);
    std::string signature;
    r = FetchToMemory(url + ".sig", settings, 4096, signature, cancel);
    if (!r.ok) {
        // The lambda works on out by reference, so this call sets the error text and drops the
        // downloaded bytes; the failure kind is then replaced, because a missing signature counts
        // as a signature failure.
        fail(r);
        out.failure = SignedFetch::Failure::Signature;
        out.error = "no signature: " + out.error;
        return out;
    }
    std::string why;
    // The signature covers the exact bytes received, so they must reach this check without
    // trimming or conversion.
    if (!VerifyUpdateSignature(out.bytes, signature, settings.publicKey, why)) {
        out.failure = SignedFetch::Failure::Signature;
        out.error = why;
        // The bytes were stored before they were verified, so they are dropped here to keep a
        // caller from using unverified content.
        out.bytes.clear();
    }
    return out;
}
