/*
 * Answers questions about local files through the POSIX and Linux stat calls, turning wide paths
 * into UTF-8 first. Failures come back as false or -1. The certificate test builds on the program
 * folder, which is cut from the module path.
 */
#include "transfer/engine/FileStatus.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>

#include "platform/core/ProgramPath.h"
#include "platform/core/TextUtil.h"

// stat follows symbolic links, so a link yields its target's size. Folders count as failure, and
// size is left untouched then.
bool GetFileSize64(const std::wstring& path, std::int64_t& size) {
    struct stat st;
    if (stat(WideToUtf8(path).c_str(), &st) != 0 || S_ISDIR(st.st_mode))
        return false;
    size = st.st_size;
    return true;
}

std::int64_t GetFileSize64(int fd) {
    struct stat st;
    if (fstat(fd, &st) != 0)
        return -1;
    return st.st_size;
}

// status is cleared first, so a failure leaves defaults, except that fullPath is already set when
// statx is what failed.
bool GetFileStatus64(const std::wstring& path, FileStatus64& status) {
    status = FileStatus64{};
    std::error_code ec;
    std::filesystem::path full = std::filesystem::absolute(std::filesystem::path(WideToUtf8(path)), ec);
    if (ec || path.empty())
        return false;
    status.fullPath = Utf8ToWide(full.lexically_normal().string());

    struct statx sx;
    if (statx(AT_FDCWD, full.c_str(), 0, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0)
        return false;
    const bool dir = S_ISDIR(sx.stx_mode);
    status.size = dir ? 0 : static_cast<std::int64_t>(sx.stx_size);
    std::uint8_t attr = dir ? kFileAttributeDirectory : 0x20;  // archive bit for plain files
    // Tells whether this process may write the file, which mode bits alone would not show.
    if (access(full.c_str(), W_OK) != 0)
        attr |= kFileAttributeReadOnly;
    const std::string name = full.filename().string();
    if (!name.empty() && name[0] == '.')
        attr |= kFileAttributeHidden;
    // A writable dot file ends as 0x20 | 0x02 = 0x22.
    status.attributes = attr & 0x7F;

    status.modificationTime = sx.stx_mtime.tv_sec;
    status.modificationTimeValid = true;
    status.accessTime = sx.stx_atime.tv_sec;
    status.accessTimeValid = true;
    // Not every file system records a birth time; the returned mask tells whether it was filled
    // in.
    if (sx.stx_mask & STATX_BTIME) {
        status.creationTime = sx.stx_btime.tv_sec;
        status.creationTimeValid = true;
    }
    // A time of 0 counts as missing. Without a birth time and with a modification time of 900,
    // creation becomes 900 too.
    if (!status.creationTimeValid || status.creationTime == 0) {
        status.creationTimeValid = status.modificationTimeValid;
        status.creationTime = status.modificationTime;
    }
    if (!status.accessTimeValid || status.accessTime == 0) {
        status.accessTimeValid = status.modificationTimeValid;
        status.accessTime = status.modificationTime;
    }
    if (!status.modificationTimeValid || status.modificationTime == 0) {
        status.modificationTimeValid = status.creationTimeValid;
        status.modificationTime = status.creationTime;
    }
    return true;
}

std::wstring GetProgramDirectory() {
    const std::wstring module = GetModuleFilePath();
    const size_t pos = module.rfind(L'/');
    return pos == std::wstring::npos ? std::wstring() : module.substr(0, pos);
}

bool IsCertificateHashTrusted(const unsigned char fingerprint[20]) {
    // Without a program folder there is no store to read: never fall back to the root folder.
    const std::wstring folder = GetProgramDirectory();
    if (folder.empty())
        return false;
    const std::string path = WideToUtf8(folder) + "/Trusted Certs.dat";
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return false;
    unsigned char record[20];
    bool found = false;
    // The file is a plain run of 20-byte records; a shorter tail fails the size test and ends the
    // loop.
    while (!found && std::fread(record, 1, sizeof record, f) == sizeof record)
        found = std::memcmp(record, fingerprint, sizeof record) == 0;
    std::fclose(f);
    return found;
}
