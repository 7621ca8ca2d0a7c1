#include "DataFile.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace kbs {
namespace {

std::string Trim(const std::string& s) {
    const auto b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) {
        return "";
    }
    const auto e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

}  // namespace

std::string Section::Get(const std::string& key, const std::string& def) const {
    const auto it = values.find(key);
    return it == values.end() ? def : it->second;
}

long Section::GetInt(const std::string& key, long def) const {
    const std::string v = Get(key);
    if (v.empty()) {
        return def;
    }
    char* end = nullptr;
    const long n = std::strtol(v.c_str(), &end, 0);
    return *end == '\0' ? n : def;
}

bool DataFile::Load(const std::string& path, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot read " + path;
        return false;
    }
    std::ostringstream text;
    text << in.rdbuf();
    return Parse(text.str(), error);
}

bool DataFile::Parse(const std::string& text, std::string& error) {
    sections.clear();
    std::istringstream in(text);
    std::string raw;
    int lineNo = 0;
    while (std::getline(in, raw)) {
        ++lineNo;
        if (lineNo == 1 && raw.rfind("\xEF\xBB\xBF", 0) == 0) {
            raw.erase(0, 3);
        }
        const std::string line = Trim(raw);
        if (line.empty() || line[0] == '#' || line[0] == ';') {
            continue;
        }
        if (line.front() == '[') {
            if (line.back() != ']') {
                error = "line " + std::to_string(lineNo) + ": section without ']'";
                return false;
            }
            const std::string head = Trim(line.substr(1, line.size() - 2));
            const auto space = head.find_first_of(" \t");
            Section s;
            s.kind = head.substr(0, space);
            s.id = space == std::string::npos ? "" : Trim(head.substr(space));
            s.line = lineNo;
            sections.push_back(std::move(s));
            continue;
        }
        const auto eq = line.find('=');
        if (eq == std::string::npos || sections.empty()) {
            error = "line " + std::to_string(lineNo) + ": expected key = value inside a section";
            return false;
        }
        sections.back().values[Trim(line.substr(0, eq))] = Trim(line.substr(eq + 1));
    }
    return true;
}

const Section* DataFile::First(const std::string& kind) const {
    for (const Section& s : sections) {
        if (s.kind == kind) {
            return &s;
        }
    }
    return nullptr;
}

std::vector<const Section*> DataFile::All(const std::string& kind) const {
    std::vector<const Section*> out;
    for (const Section& s : sections) {
        if (s.kind == kind) {
            out.push_back(&s);
        }
    }
    return out;
}

const Section* DataFile::Find(const std::string& kind, const std::string& id) const {
    for (const Section& s : sections) {
        if (s.kind == kind && s.id == id) {
            return &s;
        }
    }
    return nullptr;
}

}  // namespace kbs
