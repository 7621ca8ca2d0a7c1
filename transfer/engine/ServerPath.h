// CServerPath: a directory on a remote server, as a list of name segments plus a prefix (VMS device,
// drive, or the MVS qualifier marker), in the notation of the server's style. It parses and renders
// that notation and converts itself to the portable "safe path" text kept in the options.
#pragma once
#include <list>
#include <string>

struct ServerRecord;

class CServerPath {
  public:
    CServerPath();
    // An empty path of the given server type.
    explicit CServerPath(int serverType);
    // Detects the style from the form of the text (FTP family) and parses it.
    explicit CServerPath(std::wstring path);
    // Parses the text for the given server type.
    CServerPath(std::wstring path, int serverType);
    virtual ~CServerPath();
    CServerPath(const CServerPath&) = default;
    CServerPath& operator=(const CServerPath&) = default;

    // Takes the server type of the record; nothing else changes.
    void SetServer(const ServerRecord& server);
    int GetServerType() const { return m_serverType; }
    bool IsEmpty() const { return m_empty; }

    // Replaces the path with an absolute text. With isFile the last component is a file name, which
    // is written back into path. False when the text does not fit the style (the path is then cleared).
    bool SetPath(std::wstring& path, bool isFile = false);
    bool SetPath(const std::wstring& path) {
        std::wstring copy = path;
        return SetPath(copy, false);
    }
    // Applies an absolute or relative text. With isFile the file name is written back into path.
    // False, with the path unchanged, when the text does not fit.
    bool ChangePath(std::wstring& path, bool isFile = false);
    bool ChangePath(const std::wstring& path) {
        std::wstring copy = path;
        return ChangePath(copy, false);
    }

    // The directory in the server's notation.
    std::wstring GetPath() const;
    // The full remote name of a file in this directory.
    std::wstring FormatFilename(const std::wstring& fileName, bool omitPath = false) const;

    std::wstring GetSafePath() const;
    // False, with the path left empty, for a malformed text.
    bool SetSafePath(const std::wstring& safePath);
    // Appends (length, segment) pairs in the safe path's form.
    bool AddSubdirsFromSafeText(const std::wstring& text);

    // Appends one directory name; false for an empty name or an MVS data set.
    bool AddSubdir(const std::wstring& name);
    bool HasParent() const { return !m_segments.empty(); }
    // A copy without the last segment; call only when HasParent.
    CServerPath GetParent() const;
    std::wstring GetLastSegment() const;
    bool IsSubdirOf(const CServerPath& parent, bool noCase) const;

    const std::wstring& GetPrefix() const { return m_prefix; }
    const std::list<std::wstring>& GetSegments() const { return m_segments; }

    bool operator==(const CServerPath& other) const;
    bool operator!=(const CServerPath& other) const { return !(*this == other); }

  private:
    bool IsMvsLike() const;
    bool ParseSafeSegments(const std::wstring& text, size_t pos, std::list<std::wstring>& out) const;

    bool m_empty = true;
    std::list<std::wstring> m_segments;
    std::wstring m_prefix;
    int m_serverType = 0;
};
