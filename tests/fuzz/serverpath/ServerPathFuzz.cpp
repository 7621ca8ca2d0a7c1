// Remote paths arrive from servers (working-folder replies, listings) and from stored options: every
// parser and renderer of CServerPath must take any text without crashing, and a path must come back
// unchanged from its safe-path text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/core/TextUtil.h"
#include "transfer/engine/ServerPath.h"

namespace {
const int kTypes[] = {0x1000, 0x1001, 0x1004, 0x1008, 0x1010, 0x1020, 0x1002, 0x1100, 0x2000, 0x3000, 0};

void CheckSafeRoundTrip(const CServerPath& path) {
    CServerPath back;
    std::wstring safe = path.GetSafePath();
    if (safe.empty())
        return;
    if (!back.SetSafePath(safe) || back != path)
        std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2)
        return 0;
    const int type = kTypes[data[0] % (sizeof kTypes / sizeof kTypes[0])];
    const bool isFile = data[1] & 1;
    std::wstring text = Utf8ToWide(std::string(reinterpret_cast<const char*>(data + 2), size - 2));

    CServerPath detected(text);
    CServerPath typed(text, type);
    for (const CServerPath* p : {&detected, &typed}) {
        CheckSafeRoundTrip(*p);
        p->GetPath();
        p->FormatFilename(L"f.txt", isFile);
        if (p->HasParent())
            CheckSafeRoundTrip(p->GetParent());
    }

    CServerPath set(type);
    std::wstring arg = text;
    if (set.SetPath(arg, isFile))
        CheckSafeRoundTrip(set);

    CServerPath changed(data[1] & 2 ? L"/base/dir" : L"'USER.'", type);
    arg = text;
    if (changed.ChangePath(arg, isFile))
        CheckSafeRoundTrip(changed);
    changed.AddSubdir(text);
    changed.AddSubdirsFromSafeText(text);
    CheckSafeRoundTrip(changed);

    CServerPath fromSafe;
    if (fromSafe.SetSafePath(text))
        CheckSafeRoundTrip(fromSafe);
    fromSafe.IsSubdirOf(typed, isFile);
    return 0;
}
