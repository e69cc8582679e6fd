// INQUOTES: a truth value that flips from one position to the next exactly
// where the byte in front is a double quote; 0 beyond the line; the position
// is only read.
#include "common.hpp"

using namespace tarnock::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    InputHost input_host;
    Input in(data, size);
    const uint8_t flag = in.byte();
    const int16_t probe = in.int16();
    const std::string line = maybe_long(in.rest(), flag);
    HostString h = host().make(line);
    const size_t n = line.size();
    auto at = [&](size_t k) {
        int16_t position = static_cast<int16_t>(static_cast<uint16_t>(k));
        const int16_t before = position;
        int16_t r = INQUOTES(&position, h);
        check(position == before, "the position is only read");
        check(r == 0 || r == -1, "a truth value");
        return r;
    };
    check(at(static_cast<uint16_t>(probe)) == 0 || static_cast<uint16_t>(probe) <= n,
          "0 beyond the line");
    check(at(0) == 0 && at(1) == 0 && (n == 65535 || at(n + 1) == 0), "no bytes before 1");
    // Every position on a short line, a short stretch from the probe on a
    // long one (each call reads the line up to its position).
    size_t first = 1, last = n;
    if (n > 1024) {
        first = std::min<size_t>(static_cast<uint16_t>(probe) % n + 1, n);
        last = std::min(n, first + 4);
    }
    int16_t previous = at(first);
    for (size_t k = first + 1; k <= last; ++k) {
        const int16_t now = at(k);
        check((now != previous) == (line[k - 2] == '"'), "flips exactly at a double quote");
        previous = now;
    }
    return 0;
}
