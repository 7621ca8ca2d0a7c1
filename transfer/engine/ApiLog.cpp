/*
 * Turns engine log calls into text, masks credentials and hands the result to one process-wide
 * sink. Log objects point straight at the root of their chain, whose debug level and secrets apply
 * to all of them. The sink and the secrets have separate locks, and neither is held while the sink
 * runs.
 */
#include "transfer/engine/ApiLog.h"

#include <cstdarg>
#include <cwchar>
#include <cwctype>
#include <memory>
#include <mutex>
#include <vector>

namespace {
// The sink is never destroyed: an engine thread that outlives the bounded wait of its stop may still
// log while the program exits.
std::mutex& SinkLock() {
    static auto* m = new std::mutex;
    return *m;
}
EngineLogSink& Sink() {
    static auto* s = new EngineLogSink;
    return *s;
}

// Only the text is raised to upper case, so word must be given in capitals.
bool StartsWithNoCase(const std::wstring& s, size_t at, const wchar_t* word) {
    for (size_t i = 0; word[i]; ++i) {
        if (at + i >= s.size() || static_cast<wchar_t>(std::towupper(s[at + i])) != word[i])
            return false;
    }
    return true;
}

// Masks the argument of a credential command at the start of one line.
void MaskLine(std::wstring& line) {
    size_t at = 0;
    while (at < line.size() && (line[at] == L' ' || line[at] == L'\t')) ++at;
    for (const wchar_t* word : {L"PASS ", L"ACCT "}) {
        if (StartsWithNoCase(line, at, word)) {
            // 5 is the length of both words with their space; a word of another length needs its
            // own offset.
            size_t from = at + 5;
            size_t to = line.size();
            // Lines are split at LF only, so a CR LF line still ends in CR, which is kept: "pass
            // ab" plus CR becomes "pass **" plus CR.
            if (to > from && line[to - 1] == L'\r')
                --to;
            for (size_t i = from; i < to; ++i) line[i] = L'*';
            return;
        }
    }
}
}  // namespace

struct CApiLog::Secrets {
    mutable std::mutex mutex;
    std::vector<std::wstring> values;
};

CApiLog::CApiLog() : m_secrets(new Secrets) {}

// Defaulted here because the unique_ptr needs the full Secrets type, which the header only
// declares.
CApiLog::~CApiLog() = default;

bool CApiLog::InitLog(CApiLog* parent) {
    if (!parent)
        return false;
    // Stores the root as it is now and does not own it: the root must outlive this object, and
    // attaching the parent elsewhere later does not move this one.
    m_parent = parent->Root();
    return true;
}

bool CApiLog::InitLog(HWND window, UINT logMessageId) {
    if (!window)
        return false;
    // Without a parent the object is its own root again and uses its own level and secrets.
    m_parent = nullptr;
    m_window = window;
    m_logMessageId = logMessageId;
    return true;
}

bool CApiLog::SetDebugLevel(int level) {
    if (m_parent || level < 0 || level > 4)
        return false;
    m_debugLevel = level;
    return true;
}

int CApiLog::GetDebugLevel() const {
    return m_parent ? m_parent->m_debugLevel : m_debugLevel;
}

void CApiLog::AddSecret(const std::wstring& secret) {
    // An empty value would match without moving forward, and the loop in MaskCredentials would
    // never end.
    if (secret.empty())
        return;
    Secrets* s = Root()->m_secrets.get();
    std::lock_guard<std::mutex> lock(s->mutex);
    for (const auto& v : s->values)
        if (v == secret)
            return;
    s->values.push_back(secret);
}

void CApiLog::ClearSecrets() {
    Secrets* s = Root()->m_secrets.get();
    std::lock_guard<std::mutex> lock(s->mutex);
    s->values.clear();
}

std::wstring CApiLog::MaskCredentials(const std::wstring& text) const {
    std::wstring out;
    size_t start = 0;
    // start may equal the size after a final LF; substr then gives an empty last line and the loop
    // leaves through the break.
    while (start <= text.size()) {
        size_t nl = text.find(L'\n', start);
        std::wstring line = text.substr(start, nl == std::wstring::npos ? std::wstring::npos : nl - start);
        MaskLine(line);
        out += line;
        if (nl == std::wstring::npos)
            break;
        out += L'\n';
        start = nl + 1;
    }
    const Secrets* s = Root()->m_secrets.get();
    std::lock_guard<std::mutex> lock(s->mutex);
    // Runs on the joined text, so a secret containing a line break is found too. The replacement
    // has the same length, and the search resumes behind it, so even a secret made of asterisks
    // ends the loop.
    for (const auto& secret : s->values) {
        for (size_t pos = out.find(secret); pos != std::wstring::npos;
             pos = out.find(secret, pos + secret.size()))
            out.replace(pos, secret.size(), std::wstring(secret.size(), L'*'));
    }
    return out;
}

std::wstring WideArgumentFormat(const wchar_t* format) {
    std::wstring out;
    for (const wchar_t* p = format; *p;) {
        out += *p;
        if (*p++ != L'%')
            continue;
        if (*p == L'%') {
            out += *p++;
            continue;
        }
        while (*p && std::wcschr(L"-+ #0123456789.*$", *p)) out += *p++;
        // A length modifier means the width was chosen already: %-5s becomes %-5ls, while %hs
        // stays. The *p test is needed because wcschr also finds the terminating null.
        bool sized = false;
        while (*p && std::wcschr(L"hlLqjzt", *p)) {
            sized = true;
            out += *p++;
        }
        if (!sized && (*p == L's' || *p == L'c'))
            out += L'l';
    }
    return out;
}

void CApiLog::LogMessage(const char*, int, const void*, int type, const wchar_t* format, ...) const {
    if (!format)
        return;
    {
        // The block releases the lock before LogText takes the same non-recursive mutex.
        std::lock_guard<std::mutex> lock(SinkLock());
        if (!Sink())
            return;  // nobody reads the log: spare the formatting
    }
    const std::wstring glibcFormat = WideArgumentFormat(format);
    std::vector<wchar_t> buffer(1024);
    for (;;) {
        va_list args;
        va_start(args, format);
        // vswprintf reports a short buffer only as a negative value, without the needed size, so
        // the buffer grows from 1024 by fours up to 1048576. Each try needs a fresh va_list, as
        // the call uses it up.
        int n = std::vswprintf(buffer.data(), buffer.size(), glibcFormat.c_str(), args);
        va_end(args);
        if (n >= 0)
            break;
        if (buffer.size() >= (1u << 20)) {
            buffer[0] = 0;  // give up on a text this long rather than grow without end
            break;
        }
        buffer.resize(buffer.size() * 4);
    }
    LogText(type, buffer.data());
}

void CApiLog::LogText(int type, const std::wstring& text) const {
    EngineLogSink sink;
    {
        std::lock_guard<std::mutex> lock(SinkLock());
        // Calling a copy outside the lock lets the sink log or replace itself without a deadlock.
        sink = Sink();
    }
    if (sink)
        sink(type, MaskCredentials(text));
}

// A LogText call that has already copied the old sink may still run it after this returns, so what
// that sink refers to must stay valid.
void CApiLog::SetSink(EngineLogSink sink) {
    std::lock_guard<std::mutex> lock(SinkLock());
    Sink() = std::move(sink);
}
