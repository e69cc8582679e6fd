// The BASIC line exports: each reads its arguments through the host services,
// in its fixed order, and hands the bytes to the logic in statements.cpp and
// words.cpp.
#include "host_calls/services.hpp"
#include "tarnock.h"
#include "tarnock/basic.hpp"

namespace host = tarnock::host;
namespace basic = tarnock::basic;

namespace {

constexpr int16_t truth(bool b) { return b ? -1 : 0; }

} // namespace

extern "C" TARNOCK_API HostString TARNOCK_CALL NOCOMMENT(HostString line) {
    if (!host::bound()) return 0;
    const uint16_t n = host::str_length(line);
    if (n == 0) return 0;
    const std::optional<std::string_view> kept =
        basic::strip_comment(host::str_view(line).first(n));
    if (!kept) return 0;
    return host::str_create_temp(*kept);
}

extern "C" TARNOCK_API int16_t TARNOCK_CALL INQUOTES(int16_t *position, HostString line) {
    if (!host::bound()) return 0;
    const host::View v = host::str_view(line);
    return truth(basic::in_quotes(v.bytes(), static_cast<uint16_t>(*position)));
}

extern "C" TARNOCK_API int16_t TARNOCK_CALL NSTATEMENTS(HostString line) {
    if (!host::bound()) return 0;
    const uint16_t n = host::str_length(line);
    if (n == 0) return 0;
    return static_cast<int16_t>(basic::count_statements(host::str_view_z(line).first(n)));
}

extern "C" TARNOCK_API int16_t TARNOCK_CALL GETSTATEMENTS(HostString line, HostArray statements) {
    if (!host::bound()) return 0;
    const uint16_t n = host::str_length(line);
    if (n == 0) return 0;
    const std::string_view bytes = host::str_view_z(line).first(n);
    // The element number handed to the host, and the variable StrAssign is
    // given; each statement goes straight from the line into its element.
    int16_t number = 0;
    HostString element = 0;
    auto store = [&](std::string_view statement) {
        // Element numbers are one signed 16-bit index: past 32767 the split
        // ends as at a refused element, and answers the count stored.
        if (number == INT16_MAX) return false;
        ++number;
        element = host::array_element(statements, &number);
        if (element == 0) return false; // the host refused the element
        host::str_assign(&element, reinterpret_cast<const uint8_t *>(statement.data()),
                         static_cast<uint16_t>(statement.size()));
        return true;
    };
    return static_cast<int16_t>(basic::split_statements(bytes, store));
}

extern "C" TARNOCK_API HostString TARNOCK_CALL NEXTID(int16_t *position, HostString line) {
    // Without a host the line reads as empty: the walk ends.
    const uint16_t n = host::bound() ? host::str_length(line) : 0;
    const auto from = static_cast<uint16_t>(*position);
    if (n == 0 || from > n) {
        *position = 0;
        return 0;
    }
    const basic::WordStep step = basic::next_word(host::str_view_z(line).first(n), from);
    *position = static_cast<int16_t>(step.position);
    if (!step.found) return 0;
    return host::str_create_temp(step.word);
}

extern "C" TARNOCK_API int16_t TARNOCK_CALL RCASE(int16_t code) { return basic::rcase(code); }

extern "C" TARNOCK_API int16_t TARNOCK_CALL HASTOKEN(HostString text, HostString token) {
    if (!host::bound()) return 0;
    const host::View t = host::str_view_z(token);
    if (t.length == 0) return 0;
    const host::View x = host::str_view_z(text);
    return truth(basic::has_token(x.bytes(), t.bytes()));
}
