// The server's data file: UTF-8 text of sections "[kind id]" with "key = value" lines under them;
// blank lines and lines starting with '#' or ';' are ignored. Kinds: server (one, no id), department,
// user, library, item, document. Later steps read more kinds and keys; unknown ones are kept.
#pragma once
#include <map>
#include <string>
#include <vector>

namespace kbs {

struct Section {
    std::string kind;
    std::string id;  // the text after the kind, trimmed
    std::map<std::string, std::string> values;
    int line = 0;

    std::string Get(const std::string& key, const std::string& def = "") const;
    long GetInt(const std::string& key, long def) const;
};

struct DataFile {
    std::vector<Section> sections;

    // False with a message naming the line when the file cannot be read or a line is malformed.
    bool Load(const std::string& path, std::string& error);
    bool Parse(const std::string& text, std::string& error);
    const Section* First(const std::string& kind) const;
    std::vector<const Section*> All(const std::string& kind) const;
    const Section* Find(const std::string& kind, const std::string& id) const;
};

}  // namespace kbs
