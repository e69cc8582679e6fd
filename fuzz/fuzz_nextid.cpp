// NEXTID: a walk from position 1 ends within n + 1 calls; each word is a run
// of the line's own bytes that begins with a word or literal byte, at or
// after where the previous one ended; the position only moves on; a null
// word comes with 0. A walk from any other position ends as well. A long line
// is walked in two stretches, across index 32767 and to the end, since every
// word of a walk is a new string.
#include "common.hpp"
#include "tarnock/basic.hpp"

using namespace tarnock::fuzz;

namespace {

void walk(HostString h, const std::string &line, int16_t position, size_t most = SIZE_MAX) {
    const size_t n = line.size();
    size_t covered = position == 0 ? 0 : static_cast<uint16_t>(position) - 1u;
    for (size_t calls = 1; calls <= most; ++calls) {
        check(calls <= n + 1, "the walk ends within n + 1 calls");
        const uint16_t before = static_cast<uint16_t>(position);
        auto word = read(NEXTID(&position, h));
        if (calls % 1024 == 0) host().reclaim_temporaries();
        if (!word) {
            check(position == 0, "a null word comes with 0");
            return;
        }
        check(!word->empty() && word->size() <= n, "a word fits in the line");
        const auto first = static_cast<uint8_t>((*word)[0]);
        check(tarnock::basic::IdentStartSet[first] || first == '"' || first == '.',
              "a word begins with a word byte, a point or a quote");
        const size_t at = line.find(*word, covered);
        check(at != std::string::npos, "a word is a run of the line's bytes");
        covered = at + word->size();
        if (position == 0) return;
        const auto after = static_cast<uint16_t>(position);
        check(after > before && after > covered, "the position moves on past the word");
        check(after <= n, "the position stays within the line");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    InputHost input_host;
    Input in(data, size);
    const uint8_t flag = in.byte();
    const int16_t start = in.int16();
    // A long line is walked once: its walk makes a string for every word.
    const std::string line = maybe_long(in.rest(), flag);
    HostString h = host().make(line);
    const auto from = static_cast<uint16_t>(start);
    if (line.size() < 32768) {
        walk(h, line, 1);
        if (from <= line.size()) walk(h, line, start);
    } else {
        walk(h, line, static_cast<int16_t>(32768 - 64 + from % 64), 128);
        walk(h, line, static_cast<int16_t>(line.size() - 512 + from % 512));
    }
    return 0;
}
