// Choosing the inspections: names and severities, and tarnock.toml.
#include <fnmatch.h>

// Header-only, without exceptions: a parse error comes back as a value.
#define TOML_HEADER_ONLY 1
#define TOML_EXCEPTIONS 0
#include <toml++/toml.h>

#include "check/check.hpp"

namespace tarnock::check {

Set all_inspections() {
    Set s;
    s.set();
    return s;
}

// The result is the union of what the items name, so order and duplicates do not matter and an
// empty list gives an empty set. An unknown item does not stop the parse: the set still holds the
// known ones, so callers test the error before they use it.
ParseResult parse_items(const std::vector<std::string> &items) {
    ParseResult r;
    for (const std::string &whole : items) {
        // "A,B" as well as "A" "B".
        size_t at = 0;
        // For "A,B" (size 3) `at` goes 0, 2, 4 and the loop ends. A trailing comma leaves `at`
        // equal to the size, which gives one empty item, skipped below.
        while (at <= whole.size()) {
            size_t comma = whole.find(',', at);
            if (comma == std::string::npos) comma = whole.size();
            std::string_view item = trimmed(std::string_view(whole).substr(at, comma - at));
            at = comma + 1;
            if (item.empty()) continue;
            bool found = false;
            // The index of a name is compared with the numeric value of Severity, so
            // kSeverityNames must keep the order of that enum.
            for (size_t s = 0; s < kSeverityNames.size(); ++s)
                if (vb::same_name(item, kSeverityNames[s])) {
                    for (const Info &i : kInspections)
                        if (static_cast<size_t>(i.severity) == s)
                            r.set.set(static_cast<size_t>(i.id));
                    found = true;
                }
            if (vb::same_name(item, "all")) {
                r.set.set();
                found = true;
            }
            if (const auto id = find_inspection(item)) {
                r.set.set(static_cast<size_t>(*id));
                found = true;
            }
            // Only the first unknown item is reported; later ones do not overwrite it.
            if (!found && r.error.empty())
                r.error = "unknown inspection or severity: " + std::string(item);
        }
    }
    return r;
}

// The ignore set is taken off last, so it wins over select: with select {A, B} and ignore {B},
// only A is on, whatever `on` held. A select that is present but empty turns everything off, while
// an absent one keeps `on`.
Set apply_choice(const Set &on, const Choice &choice) {
    Set s = choice.select ? *choice.select : on;
    return s & ~choice.ignore;
}

namespace {

// An array of strings under `key`; the error says where it went wrong.
bool items(const toml::table &t, std::string_view key, std::vector<std::string> &out,
           std::string &error) {
    const toml::node *node = t.get(key);
    // A missing key returns false with the error untouched; a value of the wrong type returns
    // false with the error set. Callers tell the two apart by the error.
    if (node == nullptr) return false;
    const toml::array *a = node->as_array();
    auto where = [&](const toml::node &n) {
        const auto &src = n.source();
        return std::to_string(src.begin.line) + ":" + std::to_string(src.begin.column) + ": ";
    };
    if (a == nullptr) {
        error = where(*node) + std::string(key) + " must be an array of strings";
        return false;
    }
    for (const toml::node &e : *a) {
        const auto *s = e.as_string();
        if (s == nullptr) {
            error = where(e) + std::string(key) + " must be an array of strings";
            return false;
        }
        out.push_back(s->get());
    }
    return true;
}

// The error must be empty on entry, since its being empty is what counts as success here.
bool choice(const toml::table &t, Choice &c, std::string &error) {
    std::vector<std::string> list;
    if (items(t, "select", list, error)) {
        ParseResult p = parse_items(list);
        if (!p.error.empty()) error = p.error;
        c.select = p.set;
    }
    if (!error.empty()) return false;
    // Without this the names read for select would be ignored as well.
    list.clear();
    if (items(t, "ignore", list, error)) {
        ParseResult p = parse_items(list);
        if (!p.error.empty()) error = p.error;
        c.ignore = p.set;
    }
    return error.empty();
}

} // namespace

ConfigResult read_config(std::string_view toml_text, std::string directory) {
    ConfigResult r;
    r.config.directory = std::move(directory);
    toml::parse_result parsed = toml::parse(toml_text);
    if (!parsed) {
        const auto &e = parsed.error();
        r.error = std::to_string(e.source().begin.line) + ":" +
                  std::to_string(e.source().begin.column) + ": " + std::string(e.description());
        return r;
    }
    const toml::table &root = parsed.table();
    const toml::table *check = root["check"].as_table();
    if (check == nullptr) return r;
    if (!choice(*check, r.config.choice, r.error)) return r;
    if (const toml::node *f = check->get("fail-on")) {
        const auto *s = f->as_string();
        bool ok = false;
        // A value that is not a string skips the loop and so gets the same error as an unknown
        // name.
        for (size_t k = 0; s != nullptr && k < kSeverityNames.size(); ++k)
            if (vb::same_name(s->get(), kSeverityNames[k])) {
                r.config.fail_on = static_cast<Severity>(k);
                ok = true;
            }
        if (!ok) {
            r.error = std::to_string(f->source().begin.line) + ":" +
                      std::to_string(f->source().begin.column) +
                      ": fail-on must be error, warning, suggestion or hint";
            return r;
        }
    }
    if (const toml::node *p = check->get("paths")) {
        const toml::array *a = p->as_array();
        for (size_t k = 0; a != nullptr && k < a->size(); ++k) {
            const toml::table *t = (*a)[k].as_table();
            const toml::node *glob = t != nullptr ? t->get("path") : nullptr;
            if (glob == nullptr || !glob->is_string()) {
                r.error = std::to_string((*a)[k].source().begin.line) +
                          ": each [[check.paths]] needs a path = \"GLOB\"";
                return r;
            }
            PathChoice pc;
            pc.glob = glob->as_string()->get();
            if (!choice(*t, pc.choice, r.error)) return r;
            // The order of the file is kept, because configured() applies the entries one after
            // the other.
            r.config.paths.push_back(std::move(pc));
        }
        if (a == nullptr) r.error = "check.paths must be an array of tables ([[check.paths]])";
    }
    return r;
}

Set configured(const Config &config, const Set &on, std::string_view relative) {
    Set s = apply_choice(on, config.choice);
    // fnmatch needs a null-terminated string, which a string_view does not promise.
    const std::string path(relative);
    for (const PathChoice &p : config.paths)
        if (fnmatch(p.glob.c_str(), path.c_str(), 0) == 0) s = apply_choice(s, p.choice);
    return s;
}

} // namespace tarnock::check
