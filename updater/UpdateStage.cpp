/*
 * Takes each file from a temporary name to its final place: CreateTempFor makes the empty file,
 * the caller fills it, Accept checks and holds it, and Commit renames the held files over their
 * targets. Two lists drive the clean-up, one of temporary files still on disk and one of folders
 * made on the way; Abort, which the destructor also runs, works through both. A successful Commit
 * takes the moved files and the folders off these lists, so a later Abort leaves them alone.
 */
#include "updater/UpdateStage.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "kb/UTil.h"
#include "kb/UpdateVerify.h"
#include "platform/core/PathSafety.h"
#include "platform/core/TextUtil.h"

namespace {

bool IsFolder(const std::string& p) {
    struct stat st {};
    return stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Uses lstat, so a symbolic link counts as present even when it points nowhere, and Commit then
// backs up the link itself. IsFolder follows links instead.
bool Exists(const std::string& p) {
    struct stat st {};
    return lstat(p.c_str(), &st) == 0;
}

// Programs stay runnable: a replaced file keeps its mode, a new one is runnable when the list names
// one of the two programs.
mode_t ModeFor(const std::string& target) {
    struct stat st {};
    if (stat(target.c_str(), &st) == 0)
        return st.st_mode & 07777;
    // Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole string is the name;
    // "bin/tool" gives "tool".
    const std::string name = target.substr(target.rfind('/') + 1);
    if (name == "VelkorKm_Client" || name == "UpdateVelkorWU")
        return 0755;
    return 0644;
}

}  // namespace

CUpdateStage::CUpdateStage(std::string folder) : m_folder(std::move(folder)) {
    // An empty folder stays empty: a slash added to it would turn relative targets into paths from
    // the root.
    if (!m_folder.empty() && m_folder.back() != '/')
        m_folder += '/';
}

CUpdateStage::~CUpdateStage() {
    Abort();
}

std::string CUpdateStage::CreateTempFor(const std::string& relativePath, std::string& error) {
    if (!IsSafeRelativePath(relativePath, CP_UTF8)) {
        error = "not a path inside the program folder: " + relativePath;
        return {};
    }
    const std::string target = m_folder + relativePath;
    // The folders that are missing, outermost first, so that an abort removes what was made here.
    std::vector<std::string> missing;
    // Tests each parent folder in turn: "a/b/c.txt" tests "a", then "a/b", and never the file name
    // itself.
    for (size_t slash = relativePath.find('/'); slash != std::string::npos;
         slash = relativePath.find('/', slash + 1))
        if (const std::string dir = m_folder + relativePath.substr(0, slash); !IsFolder(dir))
            missing.push_back(dir);
    if (!missing.empty()) {
        CUTil util;
        util.CreateDirectoryPath(Utf8ToWide(missing.back()));
        // Success is judged by what is on disk afterwards. Folders found are recorded one by one,
        // so if a deeper one is missing, Abort can still remove the outer ones.
        for (const std::string& dir : missing) {
            if (!IsFolder(dir)) {
                error = "cannot create the folder " + dir;
                return {};
            }
            m_madeFolders.push_back(dir);
        }
    }
    // A folder of the install that links elsewhere must not carry a file out of it.
    if (!IsPathInside(Utf8ToWide(m_folder), Utf8ToWide(target))) {
        error = target + " lies outside the program folder";
        return {};
    }
    if (IsFolder(target)) {
        error = target + " is a folder";
        return {};
    }
    // The temporary file lies in the target's own folder so that the later rename stays within one
    // file system. mkstemp replaces the six X in place, so temp holds the real name afterwards.
    std::string temp = target + ".update-XXXXXX";
    const int fd = mkstemp(temp.data());
    if (fd < 0) {
        error = "cannot write beside " + target + ": " + std::strerror(errno);
        return {};
    }
    close(fd);
    m_temps.push_back(temp);
    return temp;
}

bool CUpdateStage::Accept(const std::string& relativePath, const std::string& tempPath,
                          const std::string& sha256, std::string& error) {
    if (!sha256.empty()) {
        // The comparison is exact, letter case included. On a mismatch the file is discarded and
        // never reaches m_held, so Commit cannot move it.
        const std::string got = Sha256OfFile(tempPath);
        if (got != sha256) {
            error = relativePath + " does not match its hash in the update list";
            Discard(tempPath);
            return false;
        }
    }
    m_held.push_back({m_folder + relativePath, tempPath});
    return true;
}

void CUpdateStage::Discard(const std::string& tempPath) {
    // Only a name that CreateTempFor handed out, and that is still listed, is deleted from disk;
    // for another path the file is left alone.
    const auto it = std::find(m_temps.begin(), m_temps.end(), tempPath);
    if (it != m_temps.end()) {
        std::remove(tempPath.c_str());
        m_temps.erase(it);
    }
    m_held.erase(
        std::remove_if(m_held.begin(), m_held.end(), [&](const Held& h) { return h.temp == tempPath; }),
        m_held.end());
}

bool CUpdateStage::Commit(std::string& error) {
    struct Moved {
        std::string target;
        std::string backup;  // empty when there was no old file
    };
    std::vector<Moved> moved;
    // Undoes the moves newest first. A target without a backup did not exist before and is
    // removed; otherwise the backup is renamed over the new file.
    auto rollBack = [&] {
        for (auto it = moved.rbegin(); it != moved.rend(); ++it) {
            if (it->backup.empty())
                std::remove(it->target.c_str());
            else
                std::rename(it->backup.c_str(), it->target.c_str());
        }
    };
    for (const Held& h : m_held) {
        // mkstemp creates files only their owner can read and write, so the mode is set here. This
        // must come before the old target is renamed to its backup, because ModeFor reads the mode
        // from it.
        chmod(h.temp.c_str(), ModeFor(h.target));
        Moved m{h.target, {}};
        if (Exists(h.target)) {
            // A second entry for the same file replaces the first one's copy; the original stays
            // the backup.
            const bool already =
                std::any_of(moved.begin(), moved.end(), [&](const Moved& x) { return x.target == h.target; });
            if (!already) {
                m.backup = h.target + ".previous-XXXXXX";
                const int fd = mkstemp(m.backup.data());
                // A failed mkstemp skips the rest, so close never sees -1. Otherwise the
                // descriptor is closed first and the old file is then renamed over the empty file
                // that reserved the backup name.
                if (fd < 0 || (close(fd), std::rename(h.target.c_str(), m.backup.c_str())) != 0) {
                    error = "cannot replace " + h.target + ": " + std::strerror(errno);
                    if (fd >= 0)
                        std::remove(m.backup.c_str());
                    rollBack();
                    return false;
                }
            }
        }
        if (std::rename(h.temp.c_str(), h.target.c_str()) != 0) {
            error = "cannot write " + h.target + ": " + std::strerror(errno);
            if (!m.backup.empty())
                std::rename(m.backup.c_str(), h.target.c_str());
            rollBack();
            return false;
        }
        m_temps.erase(std::remove(m_temps.begin(), m_temps.end(), h.temp), m_temps.end());
        // One record per target: if "x" is listed twice, the second pass finds it already moved,
        // makes no backup and adds no record, so a rollback still restores the state from before
        // the first.
        if (!m.backup.empty() ||
            std::none_of(moved.begin(), moved.end(), [&](const Moved& x) { return x.target == h.target; }))
            moved.push_back(m);
    }
    // Backups go only after the last move has succeeded, since until then rollBack may need them.
    for (const Moved& m : moved)
        if (!m.backup.empty())
            std::remove(m.backup.c_str());
    m_held.clear();
    m_madeFolders.clear();
    return true;
}

void CUpdateStage::Abort() {
    for (const std::string& t : m_temps) std::remove(t.c_str());
    m_temps.clear();
    m_held.clear();
    // Inner folders go first, "a/b" before "a", because rmdir removes empty folders only; one that
    // holds something else stays.
    for (auto it = m_madeFolders.rbegin(); it != m_madeFolders.rend(); ++it) rmdir(it->c_str());
    m_madeFolders.clear();
}
