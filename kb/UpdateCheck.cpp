/*
 * Decides whether a newer client version is announced and, if so, puts a matching updater in place
 * and starts it. RunUpdateCheck does this in sequence: fetch the signed list, compare versions,
 * parse the list, match the updater's hash, start the program; each step returns early with its
 * own outcome. CDailyUpdateCheck wraps that in a worker thread, with the date gate on the caller's
 * thread. The worker shares an atomic cancel flag, an atomic running flag and a mutex-guarded last
 * outcome with its owner.
 */
#include "kb/UpdateCheck.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>

#include "kb/HttpSocket.h"
#include "kb/UpdateList.h"
#include "platform/core/ProgramPath.h"
#include "platform/core/Registry.h"
#include "platform/core/StartProgram.h"
#include "platform/core/TextUtil.h"

const char kClientVersionText[] = "4.00";
const char kInstalledVersion[] = "4.60";

namespace {

// Where the site keeps the updater program; stored beside the client under the program's own name.
constexpr char kUpdaterObject[] = "/Download/UpdateVelkorWU.exe";

// The announced version stays empty for failures that happen before the list's version is known.
UpdateCheckOutcome Fail(std::string error, std::string announced = {}) {
    UpdateCheckOutcome o;
    o.result = UpdateCheckOutcome::Result::Failed;
    o.error = std::move(error);
    o.announced = std::move(announced);
    return o;
}

// Brings the updater the list names into place: kept when the file beside the client has its hash,
// otherwise fetched to a temporary name, checked, and only then moved over the old one.
bool EnsureUpdater(const UpdateCheckInput& in, const std::string& hash, const std::atomic<bool>* cancel,
                   std::string& error) {
    const std::string path = in.programFolder + kUpdaterProgramFile;
    // A missing or unreadable file hashes to an empty string. That cannot equal hash, because
    // RunUpdateCheck has already refused an empty one.
    if (Sha256OfFile(path) == hash)
        return true;
    // The temporary file lies in the same folder as the target, so the later rename stays on one
    // file system and replaces the old updater in one step. mkstemp fills in the X characters in
    // place.
    std::string temp = path + ".download-XXXXXX";
    const int fd = mkstemp(temp.data());
    if (fd < 0) {
        error = "cannot write beside " + path;
        return false;
    }
    close(fd);
    const HttpFetchResult r = FetchHttpToFile(in.settings.Scheme() + in.settings.host + kUpdaterObject, temp,
                                              kUpdateFileCap, in.settings.caFile, 4000, cancel);
    if (!r.ok) {
        std::remove(temp.c_str());
        error = r.error;
        return false;
    }
    // The hash is checked before the rename, so a wrong or truncated download leaves the existing
    // updater untouched.
    if (Sha256OfFile(temp) != hash) {
        std::remove(temp.c_str());
        error = "the downloaded updater does not match its hash in the update list";
        return false;
    }
    // mkstemp creates the file without execute permission, so the mode must change before the file
    // can be started.
    if (chmod(temp.c_str(), 0755) != 0 || std::rename(temp.c_str(), path.c_str()) != 0) {
        std::remove(temp.c_str());
        error = "cannot put the updater in place";
        return false;
    }
    return true;
}

}  // namespace

// For "VERSION=4.70\r\n" the result is "4.70", the carriage return being trimmed. A first line
// without a line feed gives an empty string, which RunUpdateCheck reports as a failure.
std::string AnnouncedVersion(std::string_view body) {
    if (body.substr(0, 7) != "VERSION")
        return {};
    const size_t eq = body.find('=');
    if (eq == std::string_view::npos)
        return {};
    const size_t lf = body.find('\n', eq);
    if (lf == std::string_view::npos)
        return {};
    return std::string(TrimBlanks(body.substr(eq + 1, lf - eq - 1)));
}

UpdateCheckOutcome RunUpdateCheck(const UpdateCheckInput& in, const std::atomic<bool>* cancel) {
    const std::string url = in.settings.Scheme() + in.settings.host + "/NetUpload/" + in.versionText + ".txt";
    const SignedFetch list = FetchSignedFile(url, in.settings, kUpdateListCap, cancel);
    if (!list.ok())
        return Fail(list.error);
    const std::string announced = AnnouncedVersion(list.bytes);
    if (announced.empty())
        return Fail("the update list announces no version");
    // A version that cannot be parsed is not newer either, so malformed text ends here as NotNewer
    // rather than as Failed.
    if (!IsNewerVersion(announced, kInstalledVersion)) {
        UpdateCheckOutcome o;
        o.result = UpdateCheckOutcome::Result::NotNewer;
        o.announced = announced;
        return o;
    }
    const std::string ignored = WideToUtf8(TrimW(in.ignoredVersion));
    // Comparing as versions lets an ignored "4.7" also cover an announced "4.70".
    if (!ignored.empty() && (SameVersion(announced, ignored) || announced == ignored)) {
        UpdateCheckOutcome o;
        o.result = UpdateCheckOutcome::Result::Ignored;
        o.announced = announced;
        return o;
    }
    UpdateList parsed;
    std::string error;
    if (!ParseUpdateList(list.bytes, parsed, error))
        return Fail(error, announced);
    if (parsed.updaterSha256.empty())
        return Fail("the update list names no hash for the updater", announced);
    if (!EnsureUpdater(in, parsed.updaterSha256, cancel, error))
        return Fail(error, announced);
    // EnsureUpdater returns without looking at the flag when the updater is already in place, so
    // cancellation is tested once more before a program is started.
    if (cancel && cancel->load())
        return Fail("cancelled", announced);
    if (!StartProgram(in.programFolder + kUpdaterProgramFile, error))
        return Fail(error, announced);
    UpdateCheckOutcome o;
    o.result = UpdateCheckOutcome::Result::UpdaterStarted;
    o.announced = announced;
    return o;
}

std::string TodayText() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    // The first 10 characters are the date part; the time is cut off so that Start can compare
    // whole days.
    return std::string(text, 10);
}

CDailyUpdateCheck::~CDailyUpdateCheck() {
    // The flag is set before joining, so a running check can end early. The join is required:
    // destroying a joinable std::thread terminates the process.
    m_cancel = true;
    Wait();
}

bool CDailyUpdateCheck::Start(MessageTarget* target, UINT doneMsg, const std::string& versionText) {
    if (m_running)
        return false;
    // Without a key nothing the site says could be trusted, so it is not even asked.
    UpdateSettings settings = ReadUpdateSettings();
    if (settings.publicKey.empty() || settings.host.empty())
        return false;
    CProfile& profile = CProfile::Instance();
    const std::string today = TodayText();
    if (WideToUtf8(profile.GetString(L"Update", L"UpdateDate")) == today)
        return false;
    profile.WriteString(L"Update", L"UpdateDate", Utf8ToWide(today));
    // Assigning a new thread to m_thread while the old one is joinable would terminate the
    // process.
    Wait();  // a check that ended but was not joined yet
    UpdateCheckInput in;
    in.programFolder = WideToUtf8(GetProgramFolder());
    in.settings = std::move(settings);
    in.ignoredVersion = profile.GetString(L"Update", L"UpdateVersion");
    in.versionText = versionText;
    // Both flags are set before the thread exists: the new check must not see an old cancellation,
    // and its own final m_running = false must not be overwritten.
    m_cancel = false;
    m_running = true;
    // The thread owns its input but uses this and target by pointer. The destructor's join covers
    // this; target has to stay valid until the message is posted.
    m_thread = std::thread([this, in = std::move(in), target, doneMsg] {
        UpdateCheckOutcome outcome = RunUpdateCheck(in, &m_cancel);
        const auto result = static_cast<WPARAM>(outcome.result);
        {
            std::lock_guard lock(m_mutex);
            m_last = std::move(outcome);
        }
        // The outcome is stored and the running flag cleared before posting, so a handler of
        // doneMsg can read LastOutcome and finds Running false.
        m_running = false;
        PostMessage(target, doneMsg, result, 0);
    });
    return true;
}

void CDailyUpdateCheck::Wait() {
    if (m_thread.joinable())
        m_thread.join();
}

UpdateCheckOutcome CDailyUpdateCheck::LastOutcome() const {
    std::lock_guard lock(m_mutex);
    return m_last;
}
