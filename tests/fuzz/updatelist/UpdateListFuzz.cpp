// Feeds arbitrary bytes to the update-list reader and the version reading of the client's check. A
// list either is refused or names only paths inside the updater's folder and hashes of 64 hex digits;
// versions compare the same both ways round.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "kb/UpdateCheck.h"
#include "kb/UpdateList.h"
#include "kb/UpdateVerify.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    UpdateList list;
    std::string error;
    if (ParseUpdateList(bytes, list, error)) {
        for (const UpdateListFile& f : list.files) {
            if (!IsSafeRelativePath(f.path) || f.path.front() == '/' || f.path == ".." ||
                (!f.sha256.empty() && f.sha256.size() != 64))
                std::abort();
        }
    } else if (error.empty()) {
        std::abort();
    }
    const std::string announced = AnnouncedVersion(bytes);
    const size_t half = size / 2;
    const std::string_view a = bytes.substr(0, half), b = bytes.substr(half);
    const auto ab = CompareVersions(a, b), ba = CompareVersions(b, a);
    if (ab.has_value() != ba.has_value() || (ab && *ab != -*ba))
        std::abort();
    if (IsNewerVersion(announced, kInstalledVersion) && !CompareVersions(announced, kInstalledVersion))
        std::abort();
    return 0;
}
