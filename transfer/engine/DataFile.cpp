/*
 * Gives a transfer blocking access to one local file, finishing short reads and writes itself. A
 * replacing download hinges on m_replacePending: Open sets it, and the first non-empty Write or
 * FinishReplace clears it and empties the file. Close acts on a flag that is still set by removing
 * a file that Open had just created. Failed system calls go through NoteError, which reads errno
 * and so has to run before any further call can change it.
 */
#include "transfer/engine/DataFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/core/TextUtil.h"

CDataFile::~CDataFile() {
    Close();
}

bool CDataFile::Open(const std::wstring& path, Mode mode) {
    Close();
    m_path = path;
    m_written = false;
    if (mode == Mode::WriteReplace) {
        const std::string name = WideToUtf8(path);
        // O_EXCL tells whether this call made the file, and only then may Close remove it. An
        // existing file is opened a second time without O_TRUNC, so its contents survive for now.
        m_fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        m_created = m_fd >= 0;
        if (m_fd < 0 && errno == EEXIST)
            m_fd = ::open(name.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
        if (m_fd < 0) {
            NoteError("open");
            return false;
        }
        // Set before the check below, so that the Close on its failure path also removes a file
        // made just now.
        m_replacePending = true;
        struct stat st {};
        if (fstat(m_fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            errno = EISDIR;
            NoteError("open");
            Close();
            return false;
        }
        return true;
    }
    int flags = O_CLOEXEC;
    switch (mode) {
        case Mode::Read:
            flags |= O_RDONLY;
            break;
        // A download never writes through a link that stands where its file goes.
        case Mode::WriteNew:
            flags |= O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW;
            break;
        case Mode::WriteResume:
        case Mode::WriteReplace:  // opened above
            flags |= O_WRONLY | O_CREAT | O_NOFOLLOW;
            break;
    }
    m_fd = ::open(WideToUtf8(path).c_str(), flags, 0644);
    if (m_fd < 0) {
        NoteError("open");
        return false;
    }
    struct stat st {};
    // Opening a folder for reading succeeds, so its type has to be checked on the open descriptor.
    if (fstat(m_fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        errno = EISDIR;
        NoteError("open");
        Close();
        return false;
    }
    return true;
}

// Can be called repeatedly. The path, the error text and m_written stay, so ErrorText and Written
// still answer afterwards.
void CDataFile::Close() {
    if (m_fd >= 0) {
        ::close(m_fd);
        // A replacement that never began leaves nothing behind: no new empty file either.
        if (m_replacePending && m_created)
            ::unlink(WideToUtf8(m_path).c_str());
    }
    m_fd = -1;
    m_replacePending = m_created = false;
}

// Has to come before Close. After a non-empty Write the flag is already down and nothing happens;
// otherwise the file is emptied here.
bool CDataFile::FinishReplace() {
    if (!m_replacePending)
        return true;
    m_replacePending = false;
    return Truncate();
}

// Keeps reading until the buffer is full, so a short count means the end of the file: with 1000
// bytes left, a request for 4096 returns 1000 and the next one 0. After a failure, bytes already
// read in this call are not reported.
int CDataFile::Read(void* buffer, int length) {
    if (length <= 0)
        return 0;
    int done = 0;
    while (done < length) {
        const ssize_t n = ::read(m_fd, static_cast<char*>(buffer) + done, static_cast<size_t>(length - done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            NoteError("read");
            return -1;
        }
        if (n == 0)
            break;
        done += static_cast<int>(n);
    }
    return done;
}

bool CDataFile::Write(const void* data, int length) {
    // A zero-length write leaves the old contents alone. Truncate also moves to the start, so a
    // Seek made before this first write has no effect.
    if (m_replacePending && length > 0) {
        m_replacePending = false;  // the server's data has come: the old contents go now
        if (!Truncate())
            return false;
    }
    int done = 0;
    while (done < length) {
        const ssize_t n =
            ::write(m_fd, static_cast<const char*>(data) + done, static_cast<size_t>(length - done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            NoteError("write");
            return false;
        }
        done += static_cast<int>(n);
        m_written = true;
    }
    return true;
}

bool CDataFile::Seek(std::int64_t offset) {
    if (::lseek(m_fd, offset, SEEK_SET) < 0) {
        NoteError("seek");
        return false;
    }
    return true;
}

bool CDataFile::SeekToEnd() {
    if (::lseek(m_fd, 0, SEEK_END) < 0) {
        NoteError("seek");
        return false;
    }
    return true;
}

bool CDataFile::Truncate() {
    if (::ftruncate(m_fd, 0) != 0) {
        NoteError("truncate");
        return false;
    }
    // ftruncate leaves the position where it was; writing on from there would put a gap of zero
    // bytes at the front.
    return Seek(0);
}

std::int64_t CDataFile::Length() const {
    struct stat st {};
    if (m_fd < 0 || fstat(m_fd, &st) != 0)
        return -1;
    return st.st_size;
}

// The text reads like "open /tmp/a: No such file or directory".
void CDataFile::NoteError(const char* what) {
    m_error = Utf8ToWide(std::string(what) + " " + WideToUtf8(m_path) + ": " + std::strerror(errno));
}
