// Logical lines of Visual Basic source: physical lines joined at " _".
#include "tarnock/vb/lines.hpp"

#include <algorithm>
#include <cstring>

namespace tarnock::vb {

// Returns true while the logical line is still open. The "_" is dropped but the blank before it
// stays: "x = 1 + _" then "2" gives "x = 1 + 2", with parts starting at 0 and 8.
bool LogicalLine::append(std::string_view physical, size_t number, bool join) {
    if (borrowed_) {
        // Continued after borrow(): the line so far becomes its own copy.
        text_.assign(view_);
        parts_.assign(1, Part{0, first_, false});
        borrowed_ = false;
    }
    if (parts_.empty()) first_ = number;
    const bool more = join && continues(physical);
    parts_.push_back(Part{text_.size(), number, more});
    text_.append(more ? physical.substr(0, physical.size() - 1) : physical);
    // Growing text_ may move its bytes, so the view is taken again after each append.
    view_ = text_;
    return more;
}

// Looks from the last part back, so an offset at a join belongs to the later line: with parts at 0
// and 8, offset 7 is column 8 of the first and 8 is column 1 of the second. parts_ must not be
// empty, or k wraps round.
Place LogicalLine::place_in_parts(size_t offset) const {
    size_t k = parts_.size() - 1;
    while (k > 0 && parts_[k].start > offset)
        --k;
    return Place{parts_[k].line, offset - parts_[k].start + 1};
}

std::string_view LogicalLine::part(size_t index) const {
    if (borrowed_) return index == 0 ? view_ : std::string_view();
    if (index >= parts_.size()) return {};
    const size_t start = parts_[index].start;
    const size_t end = index + 1 < parts_.size() ? parts_[index + 1].start : text_.size();
    return std::string_view(text_).substr(start, end - start);
}

bool contains_folded(std::string_view text, std::string_view name) {
    if (name.empty()) return true;
    if (name.size() > text.size()) return false;
    const auto first = static_cast<uint8_t>(name[0]);
    const char lower = static_cast<char>(ascii_lower(first));
    const char upper = static_cast<char>(ascii_upper(first));
    const std::string_view rest = name.substr(1);
    // The bytes that can begin the name, each case found by memchr; a
    // position is searched for again only once it has been passed.
    const char *end = text.data() + (text.size() - name.size()) + 1;
    // `end` is one past the last place where the name still fits, which keeps the comparison below
    // inside the text: 10 bytes and a name of 3 allow starts 0 to 7.
    auto next = [end](const char *from, char c) {
        return static_cast<const char *>(std::memchr(from, c, static_cast<size_t>(end - from)));
    };
    const char *a = next(text.data(), lower);
    const char *b = lower == upper ? nullptr : next(text.data(), upper);
    while (a != nullptr || b != nullptr) {
        const char *p = a == nullptr ? b : b == nullptr ? a : std::min(a, b);
        if (same_name(std::string_view(p + 1, rest.size()), rest)) return true;
        if (p == a) a = next(p + 1, lower);
        if (p == b) b = next(p + 1, upper);
    }
    return false;
}

// Drops at most one suffix byte; the result is empty when any byte left is no name byte.
std::string_view bare_name(std::string_view word) {
    if (!word.empty() && SuffixSet[static_cast<uint8_t>(word.back())]) word.remove_suffix(1);
    if (word.empty()) return {};
    for (char c : word)
        if (!NameCharSet[static_cast<uint8_t>(c)]) return {};
    return word;
}

} // namespace tarnock::vb
