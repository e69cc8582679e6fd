// INCOUNT: the count of the first byte of ch, at most the text's length.
#include "common.hpp"

using namespace tarnock::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    InputHost input_host;
    Input in(data, size);
    const uint8_t flag = in.byte();
    const std::string ch = in.piece();
    const std::string text = maybe_long(in.rest(), flag);
    const auto got = static_cast<uint16_t>(INCOUNT(host().make(text), host().make(ch)));
    size_t want = 0;
    if (!ch.empty())
        for (char c : text)
            want += c == ch[0];
    check(got == want, "INCOUNT counts every byte equal to ch's first");
    return 0;
}
