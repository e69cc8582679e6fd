// RCASE: a swap of the two letter ranges that undoes itself up to 255; codes
// above 255 are lowered by 32 and negative ones come back unchanged.
#include "common.hpp"

using namespace tarnock::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    Input in(data, size);
    const int16_t code = in.int16();
    const int16_t swapped = RCASE(code);
    if (code < 0) check(swapped == code, "negative codes are unchanged");
    if (code > 255) check(swapped == code - 32, "codes above 255 lose 32");
    if (code <= 255) check(RCASE(swapped) == code, "swapping twice gives the code back");
    check(swapped == code || swapped - code == 32 || code - swapped == 32, "a shift of 32 or none");
    return 0;
}
