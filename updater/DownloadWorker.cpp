/*
 * Fetches one URL with libcurl into an existing temporary file, hashes the bytes as they are
 * written and reports the outcome through the channel. DownloadWorker owns the handles and the
 * retries; Perform sets up and runs one request, during which curl calls OnBody for data and
 * OnProgress at intervals. AcceptResponse decides whether the body is wanted and asks the dialog
 * on the way. They share one Transfer, which Rewind resets before another request. Messages can
 * point at locals, because Send returns only when the handler is done or the window closes.
 */
#include "updater/DownloadWorker.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "kb/UpdateVerify.h"
#include "platform/core/WindowMessage.h"

const DownloadMessages& DownloadMessages::Get() {
    // Filled by position, so this order must match the fields of DownloadMessages. The
    // function-local static is built once even when several threads arrive together.
    static const DownloadMessages m{
        RegisterWindowMessage(L"QUARLET_WM_DOWNFILE_CHECKTIME"),
        RegisterWindowMessage(L"QUARLET_WM_DOWNFILE_STARTDOWNLOAD"),
        RegisterWindowMessage(L"QUARLET_WM_DOWNFILE_PROGRESS"),
        RegisterWindowMessage(L"QUARLET_WM_DOWNFILE_DOWNFINISHED"),
        RegisterWindowMessage(L"QUARLET_WM_DOWNFILE_ERROR"),
        RegisterWindowMessage(L"QUARLET_WM_DOWNFILE_PROXYVALIDATE"),
    };
    return m;
}

namespace {

// Lives for the whole of DownloadWorker and is the user pointer of both curl callbacks. It does
// not free its handles; the worker does that at its end.
struct Transfer {
    DownloadThreadParam* p = nullptr;
    CURL* curl = nullptr;
    int fd = -1;
    EVP_MD_CTX* sha = nullptr;
    bool accepted = false;  // the response passed the status and time checks
    bool refused = false;   // and why not, when it did not
    std::string reason;
    long status = 0;
    curl_off_t length = -1;  // announced length, -1 unknown
    std::uint64_t received = 0;
};

// The first body bytes (or the end of a response without any) decide whether the response is taken.
bool AcceptResponse(Transfer& t) {
    // OnBody asks again for every chunk, so the verdict is remembered and the dialog gets one
    // check and one start message per request.
    if (t.accepted)
        return true;
    if (t.refused)
        return false;
    curl_easy_getinfo(t.curl, CURLINFO_RESPONSE_CODE, &t.status);
    // Only a 200 counts: a 206 would bring part of a file, and an error page would be saved as if
    // it were the file.
    if (t.status != 200) {
        t.refused = true;
        t.reason = "the server answered " + std::to_string(t.status);
        return false;
    }
    const auto& m = DownloadMessages::Get();
    std::string lastModified;
    curl_header* h = nullptr;
    // Request -1 means the last one, so after redirects the date comes from the final response.
    // Without the header the string stays empty.
    if (curl_easy_header(t.curl, "Last-Modified", 0, CURLH_HEADER, -1, &h) == CURLHE_OK && h && h->value)
        lastModified = h->value;
    DownloadEventInfo info{t.p->index, &t.p->url, reinterpret_cast<std::uintptr_t>(&lastModified), 0};
    // 0 comes from a handler that said no or from a window that has closed; both end the transfer.
    if (t.p->channel->Send(m.checkTime, info) == 0) {
        t.refused = true;
        t.reason = "the download was not accepted";
        return false;
    }
    curl_easy_getinfo(t.curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &t.length);
    if (t.length >= 0 && static_cast<std::uint64_t>(t.length) > t.p->options.cap) {
        t.refused = true;
        t.reason = "the file is larger than allowed";
        return false;
    }
    DownloadEventInfo start{t.p->index, &t.p->url, 0, 0};
    t.p->channel->Send(m.startDownload, start);
    t.accepted = true;
    return true;
}

// Any return other than n makes curl stop with a write error. The real cause is then in t.reason,
// which stays empty when the window closed after the response was accepted.
size_t OnBody(char* data, size_t size, size_t count, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    const size_t n = size * count;
    if (!AcceptResponse(t) || !t.p->channel->WindowExists())
        return CURL_WRITEFUNC_ERROR;
    const std::uint64_t limit = t.length >= 0 ? static_cast<std::uint64_t>(t.length) : t.p->options.cap;
    // With 1000 bytes announced and 900 received, a chunk of 200 gives 1100 and is refused before
    // any of it is written. Without an announced length the cap is the limit.
    if (t.received + n > limit) {
        t.refused = true;
        t.reason = "the file is longer than announced or allowed";
        return CURL_WRITEFUNC_ERROR;
    }
    // write may take fewer bytes than asked, so the loop goes on from done; an interrupted call is
    // repeated.
    for (size_t done = 0; done < n;) {
        const ssize_t w = write(t.fd, data + done, n - done);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0) {
            t.refused = true;
            t.reason = std::string("cannot write the file: ") + std::strerror(errno);
            return CURL_WRITEFUNC_ERROR;
        }
        done += static_cast<size_t>(w);
    }
    // Done only after the whole chunk is written, so digest, file and received cover the same
    // bytes.
    EVP_DigestUpdate(t.sha, data, n);
    t.received += n;
    DownloadEventInfo info{t.p->index, &t.p->url, static_cast<std::uintptr_t>(t.received),
                           static_cast<std::uintptr_t>(t.length > 0 ? t.length : 0)};
    t.p->channel->Send(DownloadMessages::Get().progress, info);
    return n;
}

int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto& t = *static_cast<Transfer*>(user);
    // Nonzero makes curl abort. curl also calls this while no data comes, so a closed dialog stops
    // a stalled request too.
    return t.p->channel->WindowExists() ? 0 : 1;
}

// One request; the response code is left in t.status.
CURLcode Perform(Transfer& t, const std::string& proxyUser, const std::string& proxyPassword) {
    CURL* c = t.curl;
    // Clears the options of an earlier request, so everything is set anew below; live connections
    // are kept.
    curl_easy_reset(c);
    curl_easy_setopt(c, CURLOPT_URL, t.p->url.c_str());
    const char* protocols = t.p->options.allowHttp ? "http,https" : "https";
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, protocols);
    // Redirects obey the same list, so https cannot lead to http unless allowHttp is set.
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, protocols);
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!t.p->options.caFile.empty())
        curl_easy_setopt(c, CURLOPT_CAINFO, t.p->options.caFile.c_str());
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, t.p->options.connectTimeoutMs);
    // A server that stops sending for a minute has gone.
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, 60L);
    curl_easy_setopt(c, CURLOPT_BUFFERSIZE, 8192L);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    // Content-Length counts the bytes as sent; stored undecoded, they can be compared with
    // t.received.
    curl_easy_setopt(c, CURLOPT_HTTP_CONTENT_DECODING, 0L);
    // Always from the server, never from a cache on the way.
    curl_slist* headers = curl_slist_append(nullptr, "Cache-Control: no-cache");
    headers = curl_slist_append(headers, "Pragma: no-cache");
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);
    if (!proxyUser.empty()) {
        curl_easy_setopt(c, CURLOPT_PROXYUSERNAME, proxyUser.c_str());
        curl_easy_setopt(c, CURLOPT_PROXYPASSWORD, proxyPassword.c_str());
        curl_easy_setopt(c, CURLOPT_PROXYAUTH, CURLAUTH_ANY);
    }
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &OnBody);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
    // curl calls the progress callback only when this is 0.
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &OnProgress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &t);
    const CURLcode rc = curl_easy_perform(c);
    curl_slist_free_all(headers);
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &t.status);
    long connectCode = 0;
    curl_easy_getinfo(c, CURLINFO_HTTP_CONNECTCODE, &connectCode);
    // For https the proxy refuses the CONNECT, and that 407 is reported apart from the ordinary
    // response code. Copied here, it gives the worker one place to look.
    if (connectCode == 407)
        t.status = 407;
    return rc;
}

// Starts the body again (a second request after the proxy's question or a retry).
bool Rewind(Transfer& t) {
    t.accepted = t.refused = false;
    t.reason.clear();
    t.received = 0;
    t.length = -1;
    EVP_DigestInit_ex(t.sha, EVP_sha256(), nullptr);
    // ftruncate does not move the file position; without the seek the next body would start after
    // a gap of zeros.
    return ftruncate(t.fd, 0) == 0 && lseek(t.fd, 0, SEEK_SET) == 0;
}

}  // namespace

void DownloadWorker(std::unique_ptr<DownloadThreadParam> param) {
    // Idle priority for this thread only: the dialog stays responsive.
    setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), 19);
    const auto& m = DownloadMessages::Get();
    Transfer t;
    t.p = param.get();
    t.curl = curl_easy_init();
    t.sha = EVP_MD_CTX_new();
    // There is no O_CREAT: the file must exist already, or the download fails here.
    t.fd = open(param->tempPath.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    std::string error;
    bool ok = false;
    if (!t.curl || !t.sha || t.fd < 0) {
        error = t.fd < 0 ? "cannot write the temporary file" : "the download library cannot start";
    } else if (!Rewind(t)) {
        error = "cannot write the temporary file";
    } else {
        CURLcode rc = CURLE_OK;
        for (int attempt = 0;; ++attempt) {
            rc = Perform(t, {}, {});
            // A timeout counts as no connection only when no status arrived. With connectRetries
            // at 1 the loop makes at most two requests.
            const bool noConnection =
                rc == CURLE_COULDNT_CONNECT || (rc == CURLE_OPERATION_TIMEDOUT && t.status == 0);
            if (!noConnection || attempt >= param->options.connectRetries || !param->channel->WindowExists())
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(param->options.connectBackoffMs));
            Rewind(t);
        }
        if (t.status == 407 && param->channel->WindowExists()) {
            std::string user, password;
            DownloadEventInfo info{param->index, &param->url, reinterpret_cast<std::uintptr_t>(&user),
                                   reinterpret_cast<std::uintptr_t>(&password)};
            // The handler writes into user and password while this thread waits. If user stays
            // empty there is no second request, and rc keeps the first result.
            param->channel->Send(m.proxyValidate, info);
            Rewind(t);
            if (!user.empty())
                rc = Perform(t, user, password);
        }
        // A response without body bytes is judged here.
        if (rc == CURLE_OK)
            AcceptResponse(t);
        // A refusal comes first, since curl would report it merely as a write error.
        if (!t.reason.empty())
            error = t.reason;
        else if (rc != CURLE_OK)
            error = curl_easy_strerror(rc);
        else if (!t.accepted)
            error = "the response was not accepted";
        else if (t.length >= 0 && t.received != static_cast<std::uint64_t>(t.length))
            error = "the file ended early";
        else if (t.received == 0)
            error = "the file is empty";
        else if (fsync(t.fd) != 0)
            error = "cannot write the temporary file";
        else
            ok = true;
    }
    DownloadedFile file;
    if (ok) {
        unsigned char md[EVP_MAX_MD_SIZE];
        unsigned len = 0;
        EVP_DigestFinal_ex(t.sha, md, &len);
        file.sha256 = ToHex(md, len);
        file.tempPath = param->tempPath;
    }
    // Closed before the result is sent, because the finished handler goes on to work with the
    // file.
    if (t.fd >= 0)
        close(t.fd);
    if (t.curl)
        curl_easy_cleanup(t.curl);
    EVP_MD_CTX_free(t.sha);
    if (ok) {
        DownloadEventInfo info{param->index, &param->url, reinterpret_cast<std::uintptr_t>(&file),
                               static_cast<std::uintptr_t>(t.received)};
        param->channel->Send(m.finished, info);
    } else {
        DownloadEventInfo info{param->index, &param->url, reinterpret_cast<std::uintptr_t>(&error), 0};
        param->channel->Send(m.error, info);
    }
}
