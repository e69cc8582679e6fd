// GETSTATEMENTS: answers the number of elements it stored, in elements 1 ..
// answer; each is a non-empty run of the line's bytes without spaces at its
// ends, in line order; and on lines under 32768 bytes the answer is
// NSTATEMENTS plus 1 when the first separating colon stands at index 1 of
// the stripped line, less 1 for each statement of spaces only between two
// separating colons.
#include "common.hpp"
#include "fuzz_statements.hpp"

using namespace tarnock::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    InputHost input_host;
    Input in(data, size);
    const uint8_t flag = in.byte();
    const std::string line = maybe_long(in.rest(), flag);
    HostString h = host().make(line);
    // Every stored statement ends at a separating colon, the comment or the
    // end. Each stored element is a new guarded string, so lines of more than
    // a few thousand statements are left to the other checks, and a long line
    // gets an array of 255 elements after element 0: GETSTATEMENTS stops at
    // the first index the host refuses and answers what it stored.
    const bool long_line = line.size() >= 32768;
    const std::string_view s = stripped(line);
    const std::vector<size_t> colons = separating_colons(s);
    if (!long_line && colons.size() > 4000) return 0;
    const size_t room = long_line ? std::min<size_t>(colons.size() + 2, 256) : colons.size() + 2;
    HostArray a = host().make_array(0, std::vector<std::string>(room, ""));
    const int16_t answer = GETSTATEMENTS(h, a);
    check(answer >= 0 && static_cast<size_t>(answer) < room, "the answer fits the array");
    const std::vector<std::string> refused = host().take_errors();
    check(refused.empty() || (static_cast<size_t>(answer) == room - 1 && refused.size() == 1 &&
                              refused[0] == "Subscript out of range"),
          "only the index after a full array is refused");
    check(host().element(a, 0) == "", "element 0 is left as it was");
    size_t covered = 0;
    for (size_t i = 1; i < room; ++i) {
        const std::string e = host().element(a, static_cast<int32_t>(i)).value_or("");
        if (i > static_cast<size_t>(answer)) {
            check(e.empty(), "no element after the last one stored is changed");
            continue;
        }
        check(!e.empty() && e.front() != ' ' && e.back() != ' ', "a statement is trimmed");
        const size_t at = line.find(e, covered);
        check(at != std::string::npos, "a statement is a run of the line's bytes, in order");
        covered = at + e.size();
    }
    if (line.size() >= 32768) return 0;

    int expected = NSTATEMENTS(h);
    if (!colons.empty() && colons[0] == 1) ++expected;
    for (size_t k = 1; k < colons.size(); ++k) {
        const std::string_view between = s.substr(colons[k - 1] + 1, colons[k] - colons[k - 1] - 1);
        if (!between.empty() && between.find_first_not_of(' ') == std::string_view::npos)
            --expected;
    }
    check(answer == expected, "the answer differs from NSTATEMENTS only as stated");
    return 0;
}
