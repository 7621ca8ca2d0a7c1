// The help topics of "ResourceConfig_Net/HelpConfig.ini": section "USERHELP", one line per topic,
// "UserHelp=<topic>|<page relative to the program folder>|". Read only; a missing file has none.
#pragma once
#include <string>
#include <vector>

struct HelpTopic {
    std::wstring topic;
    std::wstring address;  // relative to the program folder; empty when the line holds no "|"
};

std::vector<HelpTopic> ReadHelpTopics(const std::wstring& path);

// The address a topic shows: the program folder (with its trailing "/") followed by the topic's
// address, whose backslashes (the file's Windows notation) become slashes.
std::wstring HelpTopicAddress(const std::wstring& programFolder, const std::wstring& address);
