// NOCOMMENT: the result is a prefix of the line; where it is shorter, only
// spaces and then a comment start outside a literal follow it.
#include "common.hpp"

using namespace tarnock::fuzz;

namespace {

// Setting bit 0x20 folds ASCII case, so 'R' (0x52) becomes 'r' (0x72). The length test comes first
// and keeps the indexing in bounds.
bool folds_to_rem(std::string_view s) {
    return s.size() == 3 && (s[0] | 0x20) == 'r' && (s[1] | 0x20) == 'e' && (s[2] | 0x20) == 'm';
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    InputHost input_host;
    Input in(data, size);
    const uint8_t flag = in.byte();
    const std::string line = maybe_long(in.rest(), flag);
    HostString h = host().make(line);
    HostString r = NOCOMMENT(h);
    check(r != h, "never the argument itself");
    auto kept = read(r);
    if (!kept) {
        // With no bytes kept, the line must be empty or start with its comment.
        check(line.empty() || line[0] == '\'' || folds_to_rem(line),
              "null only for an empty line, a leading apostrophe or rem");
        return 0;
    }
    check(host().is_temporary(r), "the result is a new temporary string");
    check(line.compare(0, kept->size(), *kept) == 0, "the result is a prefix of the line");
    // Equal length on top of the prefix check means nothing was cut, so there is no comment to
    // look for.
    if (kept->size() == line.size()) return 0;
    check(kept->empty() || kept->back() != ' ', "the spaces before the comment are dropped");
    // For "x = 1  ' note" five bytes are kept, and at moves from 5 over two spaces to the
    // apostrophe at 7.
    size_t at = kept->size();
    while (at < line.size() && line[at] == ' ')
        ++at;
    check(at < line.size(), "a comment follows the spaces");
    const char c = line[at];
    check(c == '\'' || c == 'r' || c == 'R', "the comment begins with ' or rem");
    // INQUOTES counts from 1, hence at + 1; past 32767 the cast turns negative but keeps the same
    // 16 bits.
    int16_t position = static_cast<int16_t>(at + 1);
    check(INQUOTES(&position, h) == 0, "the comment starts outside a literal");
    return 0;
}
