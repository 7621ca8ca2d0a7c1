// Small functions on local files shared by the transfer code: 64-bit sizes, a file's status with all
// three times, the program's folder, and the test against the permanently trusted certificates.
#pragma once
#include <cstdint>
#include <ctime>
#include <string>

struct FileStatus64 {
    bool creationTimeValid = false;
    bool modificationTimeValid = false;
    bool accessTimeValid = false;
    std::time_t creationTime = 0;
    std::time_t modificationTime = 0;
    std::time_t accessTime = 0;
    std::int64_t size = 0;
    std::uint8_t attributes = 0;  // low 7 bits of the file's attribute bits
    std::wstring fullPath;
};

// Attribute bits as the transfer code reads them.
constexpr std::uint8_t kFileAttributeReadOnly = 0x01;
constexpr std::uint8_t kFileAttributeHidden = 0x02;
constexpr std::uint8_t kFileAttributeDirectory = 0x10;

bool GetFileSize64(const std::wstring& path, std::int64_t& size);
std::int64_t GetFileSize64(int fd);  // size of an open file, -1 on failure
bool GetFileStatus64(const std::wstring& path, FileStatus64& status);
// The program's full file name up to, not including, its last "/"; empty when it has none.
std::wstring GetProgramDirectory();
// Whether the 20-byte fingerprint is one of the records of "Trusted Certs.dat" beside the program.
bool IsCertificateHashTrusted(const unsigned char fingerprint[20]);
