// Quick tests of whether a line of VB source can hold a name, or a comment,
// at all, made before the full scans so that the lines that cannot are passed
// over at memory speed. The scans are kernels of src/simd (name_scan.cpp),
// on the path the library's routines take.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "tarnock/vb/lines.hpp"

namespace tarnock::vb {

// Whether `text` holds `name` with every byte compared with bit 0x20 set on
// both sides. Wherever the two are equal with ASCII letters in either case,
// this holds, so a false answer means no match can be there; a true answer
// may also come from a few other bytes (`@` for `` ` ``), which the full test
// then rejects. An empty name is held by any text.
bool may_hold_name(std::string_view text, std::string_view name);

// The same with no name byte right before or right after the place: where
// the name stands as a whole word, as a name token or as a word in a comment
// or a string literal (a name token never begins right after a name byte,
// since a number runs on through the name bytes after it), this holds; so a
// false answer means the line holds no match. An empty name is held by any
// text.
bool may_hold_word(std::string_view text, std::string_view name);

// Over many lines at once (a block of a file): the first index where `name`
// may begin as a whole word (as may_hold_word() judges it), or where a "_"
// stands before a CR or an LF (where a line may go on in the next); the size
// of `text` where there is neither. So the whole lines before the line that
// holds the index cannot hold the name and none of them goes on in the next.
// 0 for an empty name.
size_t word_stop(std::string_view text, std::string_view name);

// Whether a line can hold a comment: an apostrophe, or REM followed by a
// space, or the line REM itself (letters in either case), anywhere. False
// means that the comment strip gives the line back whole.
inline bool may_hold_comment(std::string_view line) {
    return line.empty() || std::memchr(line.data(), '\'', line.size()) != nullptr ||
           may_hold_name(line, "rem ") || (line.size() == 3 && may_hold_name(line, "rem"));
}

} // namespace tarnock::vb
