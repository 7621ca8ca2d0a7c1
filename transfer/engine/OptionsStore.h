// The numbered transfer options (108, and two bounds of a listing after them), read and written by
// number from any thread. The values live in
// "VelkorKmFtp.xml" beside the program when that file exists, else under the registry key
// Software\VelkorKm; a cache in memory answers repeated reads. Process-wide, initialised on first use.
#pragma once
#include <ctime>
#include <functional>
#include <string>

#include "platform/core/WinTypes.h"

class OptionsStore {
  public:
    static constexpr int kOptionCount = 110;
    // Bounds of one listing: MiB of listing text (default 256) and lines (default 5 million).
    static constexpr int kMaxListingMiB = 109;
    static constexpr int kMaxListingLines = 110;
    static constexpr UINT kIdsCorruptOptionsFile = 5142;
    static constexpr UINT kIdsOptionsFileNotSaved = 5148;  // a change could not be saved to the file

    static void Init();         // first-use initialisation; every other call runs it
    static bool UsesXmlFile();  // true in XML mode
    static int GetOptionNumber(int option);
    static std::wstring GetOptionString(int option);
    static void SetOptionNumber(int option, int value);  // stores and persists at once
    static void SetOptionString(int option, const std::wstring& value);
    // Rule lists from options 90 and 91; true (a false answer ends the start-up).
    static bool LoadSpeedLimitRules();
    static void FreeSpeedLimitRules();

    // The option's registry value name and XML item name; null outside 1..110.
    static const wchar_t* OptionName(int option);

    // Shows a message box by string id (the start-up installs one that reaches the GUI); without one
    // the text goes to stderr.
    using MessageBoxHandler = std::function<void(UINT stringId, const std::wstring& text)>;
    static void SetMessageBoxHandler(MessageBoxHandler handler);
    // Default text of option 44 "GSS enabled servers" (a setting; nothing reads the option).
    static void SetGssServersDefault(const std::wstring& domains);
    // The clock behind the registry cache's 120-second life; null restores the calendar clock.
    static void SetClock(std::function<std::time_t()> clock);
    // Forgets the cache, the document and the mode, so the next call initialises again.
    static void ResetForTests();

    // Keys in the registry tree: the per-user key (read and written) and the machine-wide key (read).
    static const wchar_t* const kUserKey;
    static const wchar_t* const kMachineKey;
};
