// One download of the updater: fetched on a thread of its own with libcurl into a temporary file,
// reported to the dialog through the six registered messages, each delivered synchronously. No GUI
// header here: the channel that carries the messages is the dialog's business.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "platform/core/WinTypes.h"

// The six registered messages, registered once by name.
struct DownloadMessages {
    UINT checkTime;      // QUARLET_WM_DOWNFILE_CHECKTIME: word1 = const std::string* Last-Modified; 0 stops
    UINT startDownload;  // QUARLET_WM_DOWNFILE_STARTDOWNLOAD: the body is about to be read
    UINT progress;       // QUARLET_WM_DOWNFILE_PROGRESS: word1 = bytes so far, word2 = total (0 unknown)
    UINT finished;       // QUARLET_WM_DOWNFILE_DOWNFINISHED: word1 = const DownloadedFile*, word2 = length
    UINT error;          // QUARLET_WM_DOWNFILE_ERROR: word1 = const std::string* reason
    UINT proxyValidate;  // QUARLET_WM_DOWNFILE_PROXYVALIDATE: word1, word2 = std::string* user, password
    static const DownloadMessages& Get();
};

// What a message carries; it lives on the sending thread's stack for the length of the send.
struct DownloadEventInfo {
    int index = -1;  // which file of the list: threads and records are found by it
    const std::string* url = nullptr;
    std::uintptr_t word1 = 0;
    std::uintptr_t word2 = 0;
};

struct DownloadedFile {
    std::string tempPath;  // the body, complete
    std::string sha256;    // of the body, lower-case hex
};

// How a download thread reaches its dialog. Send delivers a message and returns the handler's
// result once it has run; 0 without running it when the window is gone or closing.
class IDownloadChannel {
  public:
    virtual ~IDownloadChannel() = default;
    virtual LRESULT Send(UINT msg, DownloadEventInfo& info) = 0;
    virtual bool WindowExists() = 0;
};

struct DownloadOptions {
    std::string caFile;      // trust these certificates instead of the system's
    bool allowHttp = false;  // plain http:// addresses too (only with a signed list and hashes)
    std::uint64_t cap = 0;   // the most bytes a file may have
    long connectTimeoutMs = 30000;
    long connectBackoffMs = 1000;
    int connectRetries = 1;
};

struct DownloadThreadParam {
    std::shared_ptr<IDownloadChannel> channel;
    int index = -1;
    std::string url;
    std::string tempPath;  // created by the caller; the body replaces its contents
    DownloadOptions options;
};

// The thread procedure: fetches the URL and reports the result exactly once, as DOWNFINISHED or as
// ERROR. A status other than 200 (after the proxy's question), a refused check, a body short of its
// length, one above the cap, an empty one and a connection error all fail.
void DownloadWorker(std::unique_ptr<DownloadThreadParam> param);
