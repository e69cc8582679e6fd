/*
 * Pulls the file references out of the text of a VB project or group, one per call. Each call to
 * next() consumes lines from rest_ until one has a wanted key, fills the caller's entry and
 * returns true; false means the text is used up. The group_ flag decides which keys count. A path
 * is only classified here, by place and first control byte, so an entry is returned even when its
 * path leads outside.
 */
#include "tarnock/vb/project.hpp"

#include <span>

#include "tarnock/vb/lines.hpp"

namespace tarnock::vb {
namespace {

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

bool one_of(std::string_view key, std::span<const std::string_view> keys) {
    for (std::string_view k : keys)
        if (vb::same_name(key, k)) return true;
    return false;
}

bool ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

size_t control_byte(std::string_view path) {
    for (size_t i = 0; i < path.size(); ++i) {
        // Where char is signed, bytes from 0x80 up would be negative and pass the test below 0x20
        // without this cast.
        const auto b = static_cast<unsigned char>(path[i]);
        if (b < 0x20 || b == 0x7F) return i;
    }
    return std::string_view::npos;
}

constexpr std::string_view kModuleKeys[] = {
    "Module", "Class", "Form", "UserControl", "PropertyPage", "Designer", "UserDocument"};
constexpr std::string_view kProjectKeys[] = {"Project", "StartupProject"};

} // namespace

PathPlace path_place(std::string_view path) {
    if (!path.empty() && (path[0] == '\\' || path[0] == '/')) return PathPlace::absolute;
    if (path.size() >= 2 && path[1] == ':' && ascii_letter(path[0])) return PathPlace::absolute;
    size_t depth = 0;
    size_t start = 0;
    // With start equal to the size, one last empty part is read; start then passes the size and
    // the loop ends.
    while (start <= path.size()) {
        size_t end = path.find_first_of("\\/", start);
        if (end == std::string_view::npos) end = path.size();
        const std::string_view part = path.substr(start, end - start);
        start = end + 1;
        if (part.empty() || part == ".") continue;
        if (part != "..") {
            ++depth;
        } else if (depth == 0) {
            // The climb counts at once, whatever follows: "a\..\..\b" goes to depth 1, 0, then
            // outside, while "a\..\b" stays inside.
            return PathPlace::outside;
        } else {
            --depth;
        }
    }
    return PathPlace::inside;
}

// Module=Name; path, Class=Name; path, Form=path, ...; a group's Project= and
// StartupProject= name projects.
bool ProjectParser::next(ProjectEntry &entry) {
    while (!rest_.empty()) {
        const size_t end = rest_.find('\n');
        const std::string_view line = trim(rest_.substr(0, end));
        rest_ = end == std::string_view::npos ? std::string_view() : rest_.substr(end + 1);
        // Counted before the filters below, so skipped lines keep entry.line in step with the
        // text.
        ++number_;
        const size_t eq = line.find('=');
        if (eq == std::string_view::npos) continue;
        const std::string_view key = trim(line.substr(0, eq));
        if (group_) {
            if (!one_of(key, kProjectKeys)) continue;
            entry.kind = EntryKind::project;
        } else if (one_of(key, kModuleKeys)) {
            entry.kind = EntryKind::module;
        } else if (vb::same_name(key, "RelatedDoc")) {
            entry.kind = EntryKind::document;
        } else {
            continue;
        }
        std::string_view value = trim(line.substr(eq + 1));
        // "Module=Util; src\Util.bas" leaves "src\Util.bas"; "Form=Main.frm" has no semicolon and
        // is kept whole.
        if (const size_t semi = value.rfind(';'); semi != std::string_view::npos)
            value = trim(value.substr(semi + 1));
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
            value = value.substr(1, value.size() - 2);
        entry.line = number_;
        entry.path = value;
        entry.place = path_place(value);
        entry.control = control_byte(value);
        return true;
    }
    return false;
}

} // namespace tarnock::vb
