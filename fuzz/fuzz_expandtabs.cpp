// EXPANDTABS: the null handle for an empty line, the line's own handle when
// it stands as it is, else n + t x (width - 1) bytes: the line's bytes in
// order, each tab turned into width spaces.
#include "common.hpp"

using namespace tarnock::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    InputHost input_host;
    Input in(data, size);
    const uint8_t flag = in.byte();
    int16_t width = in.int16();
    if ((flag & 1) == 0) width = static_cast<int16_t>(width % 17);
    const std::string line = maybe_long(in.rest(), flag);
    HostString h = host().make(line);
    const int16_t w = width;
    HostString r = EXPANDTABS(h, &width);
    check(width == w, "width is never written");
    size_t tabs = 0;
    for (char c : line)
        tabs += c == '\t';
    const int64_t length = static_cast<int64_t>(line.size()) + static_cast<int64_t>(tabs) * (w - 1);
    if (line.empty()) {
        check(r == 0, "an empty line gives the null handle");
    } else if (tabs == 0 || w < 0 || length > 65535) {
        check(r == h, "the line is handed back as it came");
    } else {
        auto out = read(r);
        check(r != h && out.has_value(), "a new string");
        check(static_cast<int64_t>(out->size()) == length, "length n + t x (width - 1)");
        size_t o = 0;
        for (char c : line) {
            if (c == '\t') {
                for (int16_t k = 0; k < w; ++k)
                    check((*out)[o++] == ' ', "a tab is spaces");
            } else {
                check((*out)[o++] == c, "other bytes are copied in order");
            }
        }
    }
    return 0;
}
