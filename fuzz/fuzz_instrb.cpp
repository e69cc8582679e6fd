// INSTRB: 0, or the 1-based position of a byte equal to ch's first with no
// such byte after it.
#include "common.hpp"

using namespace tarnock::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    InputHost input_host;
    Input in(data, size);
    const uint8_t flag = in.byte();
    const std::string ch = in.piece();
    const std::string text = maybe_long(in.rest(), flag);
    const auto got = static_cast<uint16_t>(INSTRB(host().make(text), host().make(ch)));
    if (ch.empty()) {
        check(got == 0, "an empty ch matches nothing");
    } else {
        size_t last = text.rfind(ch[0]);
        check(got == (last == std::string::npos ? 0 : last + 1), "INSTRB finds the last match");
    }
    return 0;
}
