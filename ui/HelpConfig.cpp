/*
 * Reads the help topics of an ini file and builds the address shown for one; a stored address
 * keeps its backslashes until HelpTopicAddress turns them into slashes.
 */
#include "ui/HelpConfig.h"

#include <algorithm>

#include "kb/IniFile.h"

std::vector<HelpTopic> ReadHelpTopics(const std::wstring& path) {
    CIniFile ini;
    ini.Load(path);
    std::vector<std::wstring> values;
    ini.GetSectionValues(L"USERHELP", L"UserHelp", values);
    std::vector<HelpTopic> topics;
    for (const auto& v : values) {
        size_t bar = v.find(L'|');
        if (bar == std::wstring::npos) {
            topics.push_back({v, std::wstring()});
            continue;
        }
        // In "Index|a\b.htm|" the bars stand at 5 and 13, so the address is the 13 - 5 - 1 = 7
        // characters between them; without a second bar it runs to the end.
        size_t next = v.find(L'|', bar + 1);
        topics.push_back({v.substr(0, bar), v.substr(bar + 1, next == std::wstring::npos ? std::wstring::npos
                                                                                         : next - bar - 1)});
    }
    return topics;
}

std::wstring HelpTopicAddress(const std::wstring& programFolder, const std::wstring& address) {
    std::wstring a = address;
    std::replace(a.begin(), a.end(), L'\\', L'/');
    return programFolder + a;
}
