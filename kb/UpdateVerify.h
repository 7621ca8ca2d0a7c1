// What the client's update check and the updater both need before they trust a download: version
// comparison, SHA-256 of files, the Ed25519 signature of the update list, the settings that name the
// update site and its key, and the check of the paths a list names. No GUI header here.
#pragma once
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Versions are numbers "4.60", "10.0", "4.60.2": the first part a whole number, the second a decimal
// fraction (4.6 equals 4.60, 4.7 is newer than 4.65), any further part a whole number. Blanks, tabs
// and line ends around the text are ignored. nullopt for text that is not such a version.
std::optional<int> CompareVersions(std::string_view a, std::string_view b);
// True only when both are versions and candidate is strictly newer than installed.
bool IsNewerVersion(std::string_view candidate, std::string_view installed);
bool SameVersion(std::string_view a, std::string_view b);

// The text without blanks, tabs and line ends around it (code-page bytes never hold these inside a
// character).
std::string_view TrimBlanks(std::string_view s);
// Lower-case hex of bytes.
std::string ToHex(const unsigned char* data, size_t size);

// Lower-case hex SHA-256 of a file's bytes; empty when the file cannot be read.
std::string Sha256OfFile(const std::string& path);
std::string Sha256OfBytes(std::string_view bytes);

// The hash tag that an update-list line carries between its key and its "=" (readers that do not
// know it ignore that text): "SHA256:" and 64 hex digits. The digits in lower case, or empty.
std::string HashTagOf(std::string_view textBetweenKeyAndEquals);

// Checks a detached Ed25519 signature (64 bytes raw, or their base64 text) of message with the
// public key (its 32 raw bytes in base64). False, with the reason in error, when anything is amiss.
bool VerifyUpdateSignature(std::string_view message, std::string_view signatureFile,
                           std::string_view publicKeyBase64, std::string& error);

std::string Base64Encode(std::string_view bytes);
// nullopt for text that is not base64 (blanks and line ends are skipped).
std::optional<std::string> Base64Decode(std::string_view text);

// A path an update list names: one relative path of "/"-separated names, kept below the folder it
// is written into. Refuses empty names, "." and "..", absolute and drive forms, back-slashes and
// control characters. The bytes are read in the code page given.
bool IsSafeRelativePath(std::string_view path, int codePage = -1);

// The client's settings key ("Software\ORVANTE KMS_CLIENT\<the client's application title>\<section>"),
// which both programs read.
extern const wchar_t kClientAppTitle[];
std::wstring ClientSectionKey(const std::wstring& section);

// Where updates come from and how they are trusted; section "Update" of the client's settings.
struct UpdateSettings {
    std::string host;        // "UpdateHost": host name (":port" allowed) of the maker's update site
    bool plainHttp = false;  // "UpdateUseHttp" = 1: plain HTTP (still only with a valid signature)
    std::string publicKey;   // "UpdatePublicKey": base64 of the 32-byte Ed25519 key lists are signed with
    std::string caFile;      // "UpdateCaFile": a certificate store to trust instead of the system's

    std::string Scheme() const { return plainHttp ? "http://" : "https://"; }
    // The folder of the update lists: scheme + host + "/NetUpload".
    std::string ListBaseUrl() const { return Scheme() + host + "/NetUpload"; }
};
extern const char kDefaultUpdateHost[];
UpdateSettings ReadUpdateSettings();

// Fetches a file of the update site and its detached signature (the address + ".sig") and checks
// one against the other. The bytes when they are signed; otherwise the result tells where it failed.
struct SignedFetch {
    enum class Failure { None, Address, Connect, Send, Response, Signature };
    Failure failure = Failure::None;
    std::string bytes;
    std::string error;  // in words, when it failed
    bool ok() const { return failure == Failure::None; }
};
SignedFetch FetchSignedFile(const std::string& url, const UpdateSettings& settings, std::uint64_t cap,
                            const std::atomic<bool>* cancel = nullptr);

// The two programs, in the same folder.
extern const char kClientProgramFile[];   // "VelkorKm_Client"
extern const char kUpdaterProgramFile[];  // "UpdateVelkorWU"

// The folder name and the update list of this client's version line.
extern const char kClientVersionFolder[];  // "4.00"
// Files the list refers to may be this large at most, the list itself much less.
constexpr std::uint64_t kUpdateListCap = 1 << 20;
constexpr std::uint64_t kUpdateFileCap = std::uint64_t{1} << 31;
