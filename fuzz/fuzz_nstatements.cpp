// NSTATEMENTS: no more statements than separating colons plus one, 0 for a
// line of spaces and colons, and the same answer for the line with spaces and
// colons added at both ends.
#include "common.hpp"
#include "fuzz_statements.hpp"

using namespace tarnock::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    InputHost input_host;
    Input in(data, size);
    const uint8_t flag = in.byte();
    const std::string line = maybe_long(in.rest(), flag);
    const int16_t count = NSTATEMENTS(host().make(line));
    const std::string_view s = stripped(line);
    check(count >= 0, "a count");
    if (s.empty()) check(count == 0, "nothing but spaces and colons holds no statement");
    check(static_cast<size_t>(count) <= separating_colons(s).size() + 1,
          "at most one statement more than the separating colons");
    if (line.size() + 4 <= tarnock::kMaxLength)
        check(NSTATEMENTS(host().make(" :" + line + ": ")) == count,
              "spaces and colons at the ends change nothing");
    return 0;
}
