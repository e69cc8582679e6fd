// HASTOKEN: a truth value; a found token stands in the text (ASCII letters
// in either case, other bytes equal) after the start or a delimiter; a text
// that begins with the token holds it.
#include "common.hpp"
#include "tarnock/basic.hpp"

using namespace tarnock::fuzz;

namespace {

uint8_t fold(uint8_t b) { return b >= 'a' && b <= 'z' ? static_cast<uint8_t>(b - 32) : b; }

bool matches_at(std::string_view text, std::string_view token, size_t k) {
    for (size_t m = 0; m < token.size(); ++m)
        if (fold(static_cast<uint8_t>(text[k + m])) != fold(static_cast<uint8_t>(token[m])))
            return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    InputHost input_host;
    Input in(data, size);
    const uint8_t flag = in.byte();
    const std::string token = in.piece();
    const std::string text = maybe_long(in.rest(), flag);
    const int16_t r = HASTOKEN(host().make(text), host().make(token));
    check(r == 0 || r == -1, "a truth value");
    if (token.empty() || text.empty()) {
        check(r == 0, "an empty argument holds nothing");
        return 0;
    }
    if (text.compare(0, token.size(), token) == 0) check(r == -1, "a text that begins with it");
    if (r == -1) {
        bool witness = false;
        for (size_t k = 0; !witness && k + token.size() <= text.size(); ++k)
            witness =
                matches_at(text, token, k) &&
                (k == 0 || tarnock::basic::TokenDelimiterSet[static_cast<uint8_t>(text[k - 1])]);
        check(witness, "a found token stands in the text after a delimiter");
    }
    return 0;
}
