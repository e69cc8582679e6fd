// PARSESTRING: every field is a run of the text's own bytes free of
// delimiters, each call moves the walk on, and a walk ends within n + 1 calls.
#include "common.hpp"

using namespace tarnock::fuzz;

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

    HostString t = host().make(text), d = host().make(delimiters);
    const size_t n = text.size();
    size_t calls = 0;
    size_t covered = 0; // fields so far lie at or beyond this index
    while (true) {
        check(++calls <= n + 1, "the walk ends within n + 1 calls");
        const int16_t before = position;
        auto field = read(PARSESTRING(&position, t, d));
        host().reclaim_temporaries(); // the views and fields of this call
        if (field) {
            check(field->size() <= n, "a field fits in the text");
            for (char c : *field)
                check(!is_delimiter[static_cast<uint8_t>(c)], "a field holds no delimiter");
            size_t at = text.find(*field, covered);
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
    return 0;
}
