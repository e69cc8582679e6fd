// FINDEXACT: -1, or the offset of the first element of the range equal to
// sought; start is never written; the range asks for no index outside it.
#include "common.hpp"

using namespace tarnock::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    InputHost input_host;
    Input in(data, size);
    const uint8_t flag = in.byte();
    const int16_t lower = static_cast<int16_t>(in.int16() % 64 - 32 + ((flag & 2) ? 32700 : 0));
    const std::string sought = maybe_long(in.piece(), flag);
    std::vector<std::string> elements;
    while (elements.size() < 16) {
        std::string e = in.piece();
        if (e.empty() && elements.size() > 0 && (in.byte() & 1)) break;
        elements.push_back(maybe_long(e, flag));
    }
    // A range within the array, or running past index 32767 from its top.
    const int32_t top = std::min<int32_t>(lower + static_cast<int32_t>(elements.size()) - 1, 32767);
    if (top < lower) return 0;
    int16_t start = static_cast<int16_t>(lower + in.byte() % (top - lower + 1));
    int16_t count = static_cast<int16_t>(in.byte() % (top - start + 3) - 1);
    if (top == 32767 && (flag & 4)) count = static_cast<int16_t>(count + in.byte());

    HostArray list = host().make_array(lower, elements);
    const int16_t first = start;
    const int16_t range = count;
    FINDEXACT(list, &start, &count, host().make(sought));
    check(start == first, "start is never written");
    int32_t want = -1;
    if (!sought.empty())
        for (int32_t i = first; i < first + range && i <= 32767; ++i)
            if (elements[static_cast<size_t>(i - lower)] == sought) {
                want = i - first;
                break;
            }
    check(count == want, "FINDEXACT finds the first equal element of the range");
    return 0;
}
