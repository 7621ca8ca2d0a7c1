/*
 * Turns layout settings into XML text and back, and loads and saves them as a file. Loading runs
 * from LoadLayoutFile through ParseLayout to ParseArrangement, which checks pane infos and dock
 * sizes before it accepts them, because they are later handed to wxAUI as they stand. Saving runs
 * from SaveLayoutFile through FormatLayout to WriteArrangement, which does no checking. A load
 * yields either a complete document or an empty one, and optional members record which sections
 * the text held.
 */
#include "ui/LayoutFile.h"

#include <unistd.h>
#include <wx/arrstr.h>
#include <wx/ffile.h>
#include <wx/filename.h>
#include <wx/log.h>
#include <wx/regex.h>

#include <cstdio>
#include <pugixml.hpp>
#include <set>
#include <sstream>

namespace vk {

namespace {

std::string Utf8(const wxString& s) {
    return std::string(s.utf8_str());
}
wxString FromUtf8(const char* s) {
    return wxString::FromUTF8(s);
}

// The whole trimmed text must be a decimal number: " 12 " gives 12, while "12px" and an empty text
// fail.
bool ParseInt(const wxString& text, long& value) {
    wxString t = text;
    t.Trim(true).Trim(false);
    return !t.empty() && t.ToLong(&value);
}

// Splits at delimiters that are not escaped with a backslash (as wxAUI writes them).
std::vector<wxString> SplitUnescaped(const wxString& text, wxUniChar delim) {
    std::vector<wxString> parts;
    wxString cur;
    for (size_t i = 0; i < text.length(); ++i) {
        wxUniChar ch = text[i];
        // The backslash is kept with the character it protects, so "a\;b;c" gives "a\;b" and "c"
        // and the pieces can still be read as wxAUI text.
        if (ch == '\\' && i + 1 < text.length()) {
            cur += ch;
            cur += text[++i];
        } else if (ch == delim) {
            parts.push_back(cur);
            cur.clear();
        } else {
            cur += ch;
        }
    }
    // The last piece is added even when empty: "a;" gives "a" and "", and an empty text gives one
    // empty piece.
    parts.push_back(cur);
    return parts;
}

// A missing attribute reads as empty text and so fails like a bad number; out is then left
// untouched.
bool ParseIdAttr(const pugi::xml_node& node, const char* name, int& out) {
    long v = 0;
    if (!ParseInt(FromUtf8(node.attribute(name).as_string("")), v))
        return false;
    out = static_cast<int>(v);
    return true;
}

// Returns false in every case, so that a parser can set the message and leave in one statement;
// error may be null.
bool Fail(wxString* error, const wxString& what) {
    if (error)
        *error = what;
    return false;
}

// Fills out as it goes, so after a false return it may hold half a section. The caller must pass a
// scratch object and drop it on failure.
bool ParseArrangement(const pugi::xml_node& section, LayoutArrangement& out, wxString* error) {
    if (auto bars = section.child("CommandBars")) {
        out.hasCommandBars = true;
        for (auto bar : bars.children("Bar")) {
            LayoutBar b;
            if (!ParseIdAttr(bar, "id", b.id))
                return Fail(error, wxS("CommandBars: bar without id"));
            b.paneInfo = FromUtf8(bar.attribute("pane").as_string(""));
            if (!IsValidPaneInfo(b.paneInfo))
                return Fail(error, wxS("CommandBars: bad pane info"));
            // Without a "Control" child the optional stays unset, which tells a bar with no
            // recorded tools from one whose tools were exchanged.
            if (bar.child("Control")) {
                std::vector<int> controls;
                for (auto c : bar.children("Control")) {
                    int id = 0;
                    if (!ParseIdAttr(c, "id", id))
                        return Fail(error, wxS("CommandBars: bad control"));
                    controls.push_back(id);
                }
                b.controls = controls;
            }
            out.bars.push_back(b);
        }
    }
    // A missing "Shortcuts" or "Options" section gives a null pugixml node with nothing to
    // iterate, so no test is needed. If a command occurs twice, the later keys win.
    for (auto s : section.child("Shortcuts").children("Shortcut")) {
        int id = 0;
        if (!ParseIdAttr(s, "command", id))
            return Fail(error, wxS("Shortcuts: bad command"));
        out.shortcuts[id] = FromUtf8(s.attribute("keys").as_string(""));
    }
    for (auto a : section.child("Options").attributes())
        out.options[FromUtf8(a.name())] = FromUtf8(a.value());
    if (auto dock = section.child("DockingPane")) {
        out.hasDockingPane = true;
        // Both sets span all groups of the section: a pane id may stand in one group only, and
        // group names must differ because wxAUI finds its panes by name.
        std::set<int> seen;
        std::set<wxString> names;
        for (auto g : dock.children("Group")) {
            LayoutPaneGroup group;
            group.paneInfo = FromUtf8(g.attribute("info").as_string(""));
            if (!IsValidPaneInfo(group.paneInfo))
                return Fail(error, wxS("DockingPane: bad pane info"));
            if (!names.insert(PaneNameOf(group.paneInfo)).second)
                return Fail(error, wxS("DockingPane: two groups of one name"));
            // An empty list gives no parts and so a group without panes. "3,,5" fails on the empty
            // part, and "3,5,3" on the repeated 3.
            for (const wxString& part : wxSplit(FromUtf8(g.attribute("panes").as_string("")), ',')) {
                long id = 0;
                if (!ParseInt(part, id) || !seen.insert(static_cast<int>(id)).second)
                    return Fail(error, wxS("DockingPane: bad pane list"));
                group.panes.push_back(static_cast<int>(id));
            }
            // Without a "selected" attribute the first tab comes to the front, or 0 stands for a
            // group that has no panes.
            group.selected = g.attribute("selected").as_int(group.panes.empty() ? 0 : group.panes.front());
            group.autoHidden = g.attribute("autoHide").as_bool(false);
            out.groups.push_back(group);
        }
        for (auto d : dock.children("Dock")) {
            wxString size = FromUtf8(d.attribute("size").as_string(""));
            if (!IsValidDockSize(size))
                return Fail(error, wxS("DockingPane: bad dock size"));
            out.dockSizes.push_back(size);
        }
    }
    return true;
}

// "Shortcuts" and "Options" are written even when empty; the other two sections appear only when
// their flag is set, as their presence is what sets the flag again on reading.
void WriteArrangement(pugi::xml_node section, const LayoutArrangement& a) {
    if (a.hasCommandBars) {
        auto bars = section.append_child("CommandBars");
        for (const auto& b : a.bars) {
            auto bar = bars.append_child("Bar");
            bar.append_attribute("id") = b.id;
            // The temporary string lives until the end of the statement, and pugixml copies the
            // text, so handing over c_str() is enough.
            bar.append_attribute("pane") = Utf8(b.paneInfo).c_str();
            if (b.controls)
                for (int id : *b.controls) bar.append_child("Control").append_attribute("id") = id;
        }
    }
    auto shortcuts = section.append_child("Shortcuts");
    for (const auto& [id, keys] : a.shortcuts) {
        auto s = shortcuts.append_child("Shortcut");
        s.append_attribute("command") = id;
        s.append_attribute("keys") = Utf8(keys).c_str();
    }
    auto options = section.append_child("Options");
    for (const auto& [name, value] : a.options)
        options.append_attribute(Utf8(name).c_str()) = Utf8(value).c_str();
    if (a.hasDockingPane) {
        auto dock = section.append_child("DockingPane");
        for (const auto& g : a.groups) {
            auto group = dock.append_child("Group");
            group.append_attribute("info") = Utf8(g.paneInfo).c_str();
            wxArrayString ids;
            for (int id : g.panes) ids.push_back(wxString::Format(wxS("%d"), id));
            group.append_attribute("panes") = Utf8(wxJoin(ids, ',')).c_str();
            group.append_attribute("selected") = g.selected;
            // Left out when false, which is also what the reader assumes for a missing attribute.
            if (g.autoHidden)
                group.append_attribute("autoHide") = 1;
        }
        for (const auto& d : a.dockSizes)
            dock.append_child("Dock").append_attribute("size") = Utf8(d).c_str();
    }
}

}  // namespace

// Splits with escapes respected, so a "\;" inside a caption cannot start a false "name" key. The
// key is matched without regard to case or surrounding blanks: " Name = Tools ;dir=4" gives
// "Tools".
wxString PaneNameOf(const wxString& paneInfo) {
    for (const wxString& part : SplitUnescaped(paneInfo, ';')) {
        wxString key = part.BeforeFirst('=');
        key.Trim(true).Trim(false);
        if (key.Lower() == wxS("name"))
            return part.AfterFirst('=').Strip(wxString::both);
    }
    return wxString();
}

bool IsValidPaneInfo(const wxString& info) {
    // The numbers and the ranges a sane window can have (wxAUI does not check them itself).
    constexpr long kSize = 20000;
    // Limits are inclusive, keyed by lower-case name. The sizes admit -1, which wxAUI uses for
    // "not set", and floating positions may be negative, as on a screen left of the main one.
    static const std::map<wxString, std::pair<long, long>> numeric = {
        {wxS("state"), {0, 0x7FFFFFFF}},  {wxS("dir"), {0, 5}},
        {wxS("layer"), {0, 100}},         {wxS("row"), {0, 100}},
        {wxS("pos"), {0, kSize}},         {wxS("prop"), {0, 100000000}},
        {wxS("bestw"), {-1, kSize}},      {wxS("besth"), {-1, kSize}},
        {wxS("minw"), {-1, kSize}},       {wxS("minh"), {-1, kSize}},
        {wxS("maxw"), {-1, kSize}},       {wxS("maxh"), {-1, kSize}},
        {wxS("floatx"), {-kSize, kSize}}, {wxS("floaty"), {-kSize, kSize}},
        {wxS("floatw"), {-1, kSize}},     {wxS("floath"), {-1, kSize}}};
    if (SplitUnescaped(info, '|').size() != 1)
        return false;  // would split the perspective
    bool named = false;
    for (const wxString& part : SplitUnescaped(info, ';')) {
        wxString key = part.BeforeFirst('=').Lower();
        key.Trim(true).Trim(false);
        if (key.empty()) {
            // Splitting "name=a;" leaves an empty last piece, which is allowed; a piece such as
            // "=5" has a value but no key and is refused.
            if (part.Strip(wxString::both).empty())
                continue;  // the trailing ";"
            return false;
        }
        // BeforeFirst returns the whole text when there is no "=", so a bare "dir" gets past the
        // empty-key test and has to be caught here.
        if (!part.Contains(wxS("=")))
            return false;
        const wxString value = part.AfterFirst('=');
        if (key == wxS("name")) {
            named = !value.Strip(wxString::both).empty();
        } else if (key == wxS("caption")) {
            // free text
        } else if (auto range = numeric.find(key); range != numeric.end()) {
            // Both ends are checked after the parse: "dir=5" passes, while "dir=6" and "dir=x"
            // refuse the whole string.
            long v = 0;
            if (!ParseInt(value, v) || v < range->second.first || v > range->second.second)
                return false;
        } else {
            return false;
        }
    }
    return named;
}

bool IsValidDockSize(const wxString& entry) {
    // The anchors keep anything from standing before or after the entry, and the digit limits keep
    // the numbers small enough for a long. The pattern is compiled once, on first use.
    static const wxRegEx re(wxS("^dock_size\\(([0-9]),([0-9]{1,3}),([0-9]{1,3})\\)=([0-9]{1,5})$"),
                            wxRE_EXTENDED);
    if (!re.Matches(entry))
        return false;
    long dir = 0, size = 0;
    re.GetMatch(entry, 1).ToLong(&dir);
    re.GetMatch(entry, 4).ToLong(&size);
    // The pattern alone admits 0 to 9 and 0 to 99999, so the real limits are tested here:
    // "dock_size(4,0,0)=200" passes, "dock_size(6,0,0)=200" does not.
    return dir <= 5 && size <= 20000;
}

LayoutLoad ParseLayout(const std::string& text, LayoutDocument& out, wxString* error) {
    // Cleared first, so that an early return leaves an empty document and nothing from an earlier
    // load.
    out = LayoutDocument();
    pugi::xml_document doc;
    pugi::xml_parse_result parsed = doc.load_buffer(text.data(), text.size());
    if (!parsed) {
        if (error)
            *error = FromUtf8(parsed.description());
        return LayoutLoad::Malformed;
    }
    pugi::xml_node root = doc.child("Settings");
    if (!root) {
        if (error)
            *error = wxS("no Settings root");
        return LayoutLoad::Malformed;
    }
    if (auto panel = root.child("TaskPanel")) {
        // Collected apart and handed to out when complete, so an item without an id leaves no
        // partial task panel behind.
        std::vector<TaskPanelGroup> groups;
        for (auto g : panel.children("Group")) {
            TaskPanelGroup group;
            group.title = FromUtf8(g.attribute("title").as_string(""));
            group.expanded = g.attribute("expanded").as_bool(true);
            for (auto i : g.children("Item")) {
                TaskPanelItem item;
                if (!ParseIdAttr(i, "id", item.id)) {
                    if (error)
                        *error = wxS("TaskPanel: item without id");
                    return LayoutLoad::Malformed;
                }
                item.caption = FromUtf8(i.attribute("caption").as_string(""));
                item.selected = i.attribute("selected").as_bool(false);
                item.draggable = i.attribute("drag").as_bool(true);
                group.items.push_back(item);
            }
            groups.push_back(group);
        }
        out.taskPanel = groups;
    }
    // Pairs each section name with the member it fills, so both layouts go through the same
    // parser. A section that is absent leaves its member unset and is not an error.
    for (auto [name, slot] :
         {std::pair{"NormalLayout", &out.normal}, std::pair{"FullScreenLayout", &out.fullScreen}}) {
        pugi::xml_node section = root.child(name);
        if (!section)
            continue;
        LayoutArrangement a;
        if (!ParseArrangement(section, a, error)) {
            // Drops what was already accepted too: a bad "FullScreenLayout" also discards the task
            // panel and the normal layout read before it.
            out = LayoutDocument();
            return LayoutLoad::Malformed;
        }
        *slot = a;
    }
    return LayoutLoad::Loaded;
}

LayoutLoad LoadLayoutFile(const wxString& path, LayoutDocument& out, wxString* error) {
    out = LayoutDocument();
    // Tested before opening, so the caller can tell a file that does not exist from one that
    // cannot be read.
    if (!wxFileName::FileExists(path))
        return LayoutLoad::Missing;
    // Keeps wxWidgets from reporting a failed open or read to the user; the return value carries
    // the result instead. It lasts until the function returns.
    wxLogNull quiet;
    wxFFile file(path, "rb");
    if (!file.IsOpened())
        return LayoutLoad::Unreadable;
    std::string bytes;
    char buf[8192];
    size_t n = 0;
    while ((n = file.Read(buf, sizeof buf)) > 0) bytes.append(buf, n);
    // Read returns 0 both at the end of the file and on an error, so the stream's error state
    // decides which it was. Without this test a cut-off file would go to the parser.
    if (file.Error())
        return LayoutLoad::Unreadable;
    return ParseLayout(bytes, out, error);
}

// Writes the sections whose optional is set, under the names ParseLayout looks for; a name changed
// here must change there as well.
std::string FormatLayout(const LayoutDocument& d) {
    pugi::xml_document doc;
    auto decl = doc.append_child(pugi::node_declaration);
    decl.append_attribute("version") = "1.0";
    decl.append_attribute("encoding") = "UTF-8";
    auto root = doc.append_child("Settings");
    if (d.taskPanel) {
        auto panel = root.append_child("TaskPanel");
        for (const auto& g : *d.taskPanel) {
            auto group = panel.append_child("Group");
            group.append_attribute("title") = Utf8(g.title).c_str();
            group.append_attribute("expanded") = g.expanded ? 1 : 0;
            for (const auto& i : g.items) {
                auto item = group.append_child("Item");
                item.append_attribute("id") = i.id;
                // An omitted caption reads back as empty, so nothing is lost.
                if (!i.caption.empty())
                    item.append_attribute("caption") = Utf8(i.caption).c_str();
                item.append_attribute("selected") = i.selected ? 1 : 0;
                item.append_attribute("drag") = i.draggable ? 1 : 0;
            }
        }
    }
    if (d.normal)
        WriteArrangement(root.append_child("NormalLayout"), *d.normal);
    if (d.fullScreen)
        WriteArrangement(root.append_child("FullScreenLayout"), *d.fullScreen);
    std::ostringstream os;
    doc.save(os, "  ", pugi::format_default, pugi::encoding_utf8);
    return os.str();
}

bool SaveLayoutFile(const wxString& path, const LayoutDocument& doc) {
    const std::string text = FormatLayout(doc);
    // The temporary file lies in the target's folder because a rename works only within one file
    // system.
    const wxString temp = path + wxS(".tmp");
    wxLogNull quiet;  // the caller reports a failed save its own way
    {
        wxFFile file(temp, "wb");
        if (!file.IsOpened())
            return false;
        // Flush is part of the test because a full disk may show up only when the buffered bytes
        // are handed to the system. The file is closed before the partial copy is removed.
        if (file.Write(text.data(), text.size()) != text.size() || !file.Flush()) {
            file.Close();
            wxRemoveFile(temp);
            return false;
        }
        // Asks the system to put the bytes on disk before the rename, so that after a power cut
        // the name is less likely to lead to an empty file. The block's end then closes the file.
        fsync(fileno(file.fp()));
    }
    // On POSIX systems this replaces an existing target in one step, so a reader sees the old
    // layout or the new one, never a mixture.
    if (std::rename(temp.fn_str(), path.fn_str()) != 0) {
        wxRemoveFile(temp);
        return false;
    }
    return true;
}

}  // namespace vk
