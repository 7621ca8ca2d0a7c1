// The local file of a transfer: a plain file descriptor with 64-bit positions and the error text of
// its last failure, so that a data connection can read or write it and the transfer can resume it.
#pragma once
#include <cstdint>
#include <string>

class CDataFile {
  public:
    enum class Mode {
        Read,         // an upload's source
        WriteNew,     // created or truncated at once
        WriteResume,  // a resumed download: created when missing, never truncated
        // A download over whatever the file holds: the old contents go only with the first byte
        // written or with FinishReplace (the remote file was empty); closed before either, the file
        // is left as it was (one this open created is removed again).
        WriteReplace,
    };

    CDataFile() = default;
    ~CDataFile();
    CDataFile(const CDataFile&) = delete;
    CDataFile& operator=(const CDataFile&) = delete;

    bool Open(const std::wstring& path, Mode mode);
    void Close();
    bool IsOpen() const { return m_fd >= 0; }

    // Bytes read (0 at the end), -1 on failure.
    int Read(void* buffer, int length);
    // True when every byte was written.
    bool Write(const void* data, int length);
    bool Seek(std::int64_t offset);
    bool SeekToEnd();
    bool Truncate();  // empties the file and moves to its start
    // A WriteReplace download that ended well: the file now holds what was written, even nothing.
    bool FinishReplace();
    bool Written() const { return m_written; }  // a byte was written since Open
    std::int64_t Length() const;                // -1 on failure
    // The system's text for the last failure, with the file name.
    std::wstring ErrorText() const { return m_error; }

  private:
    void NoteError(const char* what);

    int m_fd = -1;
    bool m_replacePending = false;  // WriteReplace: the old contents are still there
    bool m_created = false;         // this open made the file
    bool m_written = false;
    std::wstring m_path;
    std::wstring m_error;
};
