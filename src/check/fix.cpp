// Fixes made on a module's bytes, and the unified diff that shows them.
#include <algorithm>
#include <string>

#include "check/check.hpp"

namespace tarnock::check {

// Findings are taken in the order of their first edit's offset, each with all its edits or none,
// and the kept edits are then spliced into a copy of bytes in one pass. Offsets therefore refer to
// the bytes as given, not to partly changed text. The edits of one finding must not overlap each
// other: they are compared only with edits of findings taken before.
Applied apply_fixes(std::string_view bytes, const std::vector<Finding> &findings) {
    std::vector<const Finding *> order;
    for (const Finding &f : findings)
        if (!f.edits.empty()) order.push_back(&f);
    // Stable, so findings that start at one offset keep the order of the input and the earlier one
    // wins a clash.
    std::stable_sort(order.begin(), order.end(), [](const Finding *a, const Finding *b) {
        return a->edits.front().offset < b->edits.front().offset;
    });
    Applied result;
    std::vector<const Edit *> taken;
    auto overlaps = [&](const Edit &e) {
        for (const Edit *t : taken) {
            const size_t a0 = e.offset, a1 = e.offset + e.length;
            const size_t b0 = t->offset, b1 = t->offset + t->length;
            // Two insertions at one place, ranges that share a byte, or an
            // insertion inside a range.
            if (a0 == a1 && b0 == b1 && a0 == b0) return true;
            // Ranges are half open, so neighbours are fine: [2, 5) and [5, 7) pass because 5 < 5
            // is false, while [2, 5) and [4, 6) share byte 4.
            if (a0 < b1 && b0 < a1) return true;
            if ((a0 == a1 && b0 < a0 && a0 < b1) || (b0 == b1 && a0 < b0 && b0 < a1)) return true;
        }
        return false;
    };
    for (const Finding *f : order) {
        bool clash = false;
        for (const Edit &e : f->edits)
            clash |= overlaps(e) || e.offset + e.length > bytes.size();
        if (clash) {
            ++result.skipped;
            continue;
        }
        for (const Edit &e : f->edits)
            taken.push_back(&e);
        ++result.fixes;
    }
    // An insertion at 7 has to come before a replacement at 7: in the other order at would already
    // stand past 7 and e->offset - at would wrap below zero.
    std::sort(taken.begin(), taken.end(), [](const Edit *a, const Edit *b) {
        // At one offset, an insertion goes before a replacement.
        return a->offset != b->offset ? a->offset < b->offset : a->length < b->length;
    });
    size_t at = 0;
    result.bytes.reserve(bytes.size() + 64);
    for (const Edit *e : taken) {
        result.bytes.append(bytes.substr(at, e->offset - at));
        result.bytes.append(e->text);
        at = e->offset + e->length;
    }
    result.bytes.append(bytes.substr(at));
    return result;
}

namespace {

// The lines of a text, each with its line end.
std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> out;
    for (size_t at = 0; at < text.size();) {
        const size_t nl = text.find('\n', at);
        const size_t end = nl == std::string_view::npos ? text.size() : nl + 1;
        out.push_back(text.substr(at, end - at));
        at = end;
    }
    return out;
}

void put_line(char mark, std::string_view line, std::string &to) {
    to += mark;
    to.append(line);
    // A last line without a line end still gets one in the diff, with the marker after it, so two
    // texts that differ only in that end show a removed and an added line.
    if (line.empty() || line.back() != '\n') to.append("\n\\ No newline at end of file\n");
}

} // namespace

std::string unified_diff(std::string_view name, std::string_view before, std::string_view after) {
    if (before == after) return {};
    const auto a = lines_of(before), b = lines_of(after);
    // The fixes change lines in place and add or remove few: the changed
    // stretches are found by walking both from the common start, matching
    // each changed line of one to the next equal line of the other within a
    // short window.
    struct Change {
        size_t a0, a1, b0, b1;
    };
    std::vector<Change> changes;
    size_t i = 0, j = 0;
    constexpr size_t kWindow = 8;
    while (i < a.size() || j < b.size()) {
        if (i < a.size() && j < b.size() && a[i] == b[j]) {
            ++i;
            ++j;
            continue;
        }
        // The nearest resynchronisation point (di, dj) with the smallest sum.
        size_t best_i = a.size(), best_j = b.size();
        // When nothing within the window matches, the ends of both texts stay chosen and the rest
        // becomes one change.
        size_t best = SIZE_MAX;
        for (size_t di = 0; di <= kWindow && i + di <= a.size(); ++di)
            for (size_t dj = 0; dj <= kWindow && j + dj <= b.size(); ++dj) {
                // On equal sums the first pair found stays, which is the one with the smaller di.
                // Zero and zero is passed over, so each change moves at least one side on and the
                // walk ends.
                if (di + dj == 0 || di + dj >= best) continue;
                const bool both_end = i + di == a.size() && j + dj == b.size();
                if (both_end ||
                    (i + di < a.size() && j + dj < b.size() && a[i + di] == b[j + dj])) {
                    best = di + dj;
                    best_i = i + di;
                    best_j = j + dj;
                }
            }
        changes.push_back(Change{i, best_i, j, best_j});
        i = best_i;
        j = best_j;
    }
    std::string out;
    out.append("--- ").append(name).append("\n+++ ").append(name).append("\n");
    constexpr size_t kContext = 3;
    // Changes with at most 6 equal lines between them share a hunk, since 3 lines of context from
    // either side would meet or overlap.
    for (size_t c = 0; c < changes.size();) {
        size_t last = c;
        while (last + 1 < changes.size() && changes[last + 1].a0 - changes[last].a1 <= 2 * kContext)
            ++last;
        const size_t a0 = changes[c].a0 >= kContext ? changes[c].a0 - kContext : 0;
        // The lines before a change are the same on both sides, so b0 steps back by as many as a0
        // did.
        const size_t b0 = changes[c].b0 - (changes[c].a0 - a0);
        const size_t a1 = std::min(a.size(), changes[last].a1 + kContext);
        const size_t b1 = changes[last].b1 + (a1 - changes[last].a1);
        out.append("@@ -")
            .append(std::to_string(a1 - a0 == 0 ? a0 : a0 + 1))
            .append(",")
            .append(std::to_string(a1 - a0))
            .append(" +")
            .append(std::to_string(b1 - b0 == 0 ? b0 : b0 + 1))
            .append(",")
            .append(std::to_string(b1 - b0))
            .append(" @@\n");
        size_t x = a0;
        for (size_t k = c; k <= last; ++k) {
            for (; x < changes[k].a0; ++x)
                put_line(' ', a[x], out);
            for (size_t y = changes[k].a0; y < changes[k].a1; ++y)
                put_line('-', a[y], out);
            for (size_t y = changes[k].b0; y < changes[k].b1; ++y)
                put_line('+', b[y], out);
            x = changes[k].a1;
        }
        for (; x < a1; ++x)
            put_line(' ', a[x], out);
        c = last + 1;
    }
    return out;
}

} // namespace tarnock::check
