// The baseline: the findings of a saved run, to report only new ones.
#include <nlohmann/json.hpp>

#include "check/check.hpp"

namespace tarnock::check {

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

// The NUL bytes keep the fields apart, so that "ab" with "c" and "a" with "bc" make different
// keys. Trimming lets a finding still match after its line is indented anew.
std::string baseline_key(std::string_view file, std::string_view name, std::string_view line_text) {
    std::string key(file);
    key.push_back('\0');
    key.append(name);
    key.push_back('\0');
    key.append(trimmed(line_text));
    return key;
}

// Returns an empty string on success, else a message for the first bad line; entries counted
// before it stay. Blank lines are skipped but still numbered.
std::string Baseline::read(std::string_view text) {
    size_t number = 0;
    for (size_t at = 0; at < text.size();) {
        size_t nl = text.find('\n', at);
        if (nl == std::string_view::npos) nl = text.size();
        const std::string_view line = trimmed(text.substr(at, nl - at));
        at = nl + 1;
        ++number;
        if (line.empty()) continue;
        // With exceptions off, bad JSON comes back as a discarded value.
        const nlohmann::json j = nlohmann::json::parse(line, nullptr, false);
        if (j.is_discarded() || !j.is_object() || !j.contains("file") ||
            !j.contains("inspection") || !j.contains("line_text") || !j["file"].is_string() ||
            !j["inspection"].is_string() || !j["line_text"].is_string())
            return "line " + std::to_string(number) +
                   ": not a finding (a JSON object with file, inspection and line_text)";
        ++entries_[baseline_key(j["file"].get<std::string>(), j["inspection"].get<std::string>(),
                                j["line_text"].get<std::string>())];
    }
    return {};
}

// Each match uses up one saved entry: a key saved twice answers true twice, then false, so a
// further copy of the same line counts as new.
bool Baseline::take(std::string_view file, Id id, std::string_view line_text) {
    const auto it = entries_.find(baseline_key(file, info(id).name, line_text));
    if (it == entries_.end() || it->second == 0) return false;
    --it->second;
    return true;
}

} // namespace tarnock::check
