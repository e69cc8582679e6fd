// PARSESTRING: every field is a run of the text's own bytes free of
// delimiters, each call moves the walk on, and a walk ends within n + 1 calls.
#include "common.hpp"

using namespace tarnock::fuzz;

namespace {

struct Text {
    HostString t, d;
    const std::string &text;
    const bool *is_delimiter;
};

// A walk from position, of at most `most` calls.
void walk(const Text &x, int16_t position, size_t most = SIZE_MAX) {
    const size_t n = x.text.size();
    size_t covered = 0; // fields so far lie at or beyond this index
    for (size_t calls = 1; calls <= most; ++calls) {
        check(calls <= n + 1, "the walk ends within n + 1 calls");
        const int16_t before = position;
        auto field = read(PARSESTRING(&position, x.t, x.d));
        host().reclaim_temporaries(); // the views and fields of this call
        if (field) {
            check(field->size() <= n, "a field fits in the text");
            for (char c : *field)
                check(!x.is_delimiter[static_cast<uint8_t>(c)], "a field holds no delimiter");
            size_t at = x.text.find(*field, covered);
            check(at != std::string::npos, "a field is a run of the text's bytes");
            covered = at + field->size();
            if (position != 0)
                check(static_cast<uint16_t>(position) > static_cast<uint16_t>(before),
                      "the position moves on");
        }
        if (position == 0) break;
        if (!field) {
            check(position == before, "no field: the position is handed back unchanged");
            break;
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    InputHost input_host;
    Input in(data, size);
    const uint8_t flag = in.byte();
    int16_t position = in.int16();
    if ((flag & 1) == 0) position = 1;
    const std::string delimiters = in.piece();
    const std::string text = maybe_long(in.rest(), flag);
    bool is_delimiter[256] = {};
    for (char c : delimiters)
        is_delimiter[static_cast<uint8_t>(c)] = true;
    const Text x{host().make(text), host().make(delimiters), text, is_delimiter};
    if (text.size() < 32768) {
        walk(x, position);
    } else {
        // A long text in two stretches, across index 32767 and to the end:
        // every field of a walk is a new string.
        const auto from = static_cast<uint16_t>(position);
        walk(x, static_cast<int16_t>(32768 - 64 + from % 64), 128);
        walk(x, static_cast<int16_t>(text.size() - 512 + from % 512));
    }
    return 0;
}
