// Shared by the statement fuzz targets: the colons that separate statements,
// found by a scan of its own over the stripped line.
#pragma once

#include <string_view>
#include <vector>

namespace tarnock::fuzz {

inline bool space_or_colon(char c) { return c == ' ' || c == ':'; }

inline std::string_view stripped(std::string_view line) {
    while (!line.empty() && space_or_colon(line.front()))
        line.remove_prefix(1);
    while (!line.empty() && space_or_colon(line.back()))
        line.remove_suffix(1);
    return line;
}

inline char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

// The indexes of the colons outside literals in front of the comment, if any.
inline std::vector<size_t> separating_colons(std::string_view s) {
    std::vector<size_t> colons;
    bool inside = false;
    for (size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        if (c == '"') inside = !inside;
        if (inside || c == '"') continue;
        if (c == ':') colons.push_back(i);
        if (c == '\'') break;
        if ((c == 'r' || c == 'R') && s.size() - i >= 4 && lower(s[i + 1]) == 'e' &&
            lower(s[i + 2]) == 'm' && s[i + 3] == ' ' && (i == 0 || s[i - 1] == ' '))
            break;
    }
    return colons;
}

} // namespace tarnock::fuzz
