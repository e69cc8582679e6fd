// The utility exports: each reads its arguments through the host services, in
// its fixed order, and hands the bytes to the logic in strings.cpp and
// disk.cpp.
#include "host_calls/services.hpp"
#include "tarnock.h"
#include "tarnock/util.hpp"
#include "util/disk_query.hpp"

namespace host = tarnock::host;
namespace util = tarnock::util;

namespace {

// A string made empty to be filled must offer a view of exactly the length
// asked for; otherwise (a host that refused the string, or one that breaks its
// contract) the export answers the null handle rather than write past the
// string or hand back bytes it never wrote.
bool fillable(const host::View &o, uint16_t length) {
    return o.length == length && (length == 0 || o.data != nullptr);
}

} // namespace

extern "C" TARNOCK_API HostString TARNOCK_CALL PARSESTRING(int16_t *position, HostString text,
                                                           HostString delimiters) {
    // Without a host the string reads as empty: the walk ends.
    const uint16_t n = host::bound() ? host::str_length(text) : 0;
    if (n == 0) {
        *position = 0;
        return 0;
    }
    const uint16_t m = host::str_length(delimiters);
    if (m == 0) {
        *position = 0;
        return 0;
    }
    const auto from = static_cast<uint16_t>(*position);
    if (from > n) return 0;
    const host::View t = host::str_view_z(text);
    const host::View d = host::str_view_z(delimiters);
    const util::FieldStep step = util::next_field(t.first(n), d.first(m), from);
    *position = static_cast<int16_t>(step.position);
    if (!step.found) return 0;
    return host::str_create_temp(step.field);
}

extern "C" TARNOCK_API int16_t TARNOCK_CALL INCOUNT(HostString text, HostString ch) {
    if (!host::bound()) return 0;
    const uint16_t n = host::str_length(text);
    const host::View t = host::str_view(text);
    const host::View c = host::str_view(ch);
    return static_cast<int16_t>(util::count_byte(t.first(n), c.bytes()));
}

extern "C" TARNOCK_API int16_t TARNOCK_CALL INSTRB(HostString text, HostString ch) {
    if (!host::bound()) return 0;
    const host::View t = host::str_view(text);
    const host::View c = host::str_view(ch);
    return static_cast<int16_t>(util::last_position(t.bytes(), c.bytes()));
}

extern "C" TARNOCK_API void TARNOCK_CALL FINDEXACT(HostArray list, int16_t *start, int16_t *count,
                                                   HostString sought) {
    if (!host::bound()) {
        *count = -1; // not found
        return;
    }
    const host::View s = host::str_view(sought);
    if (s.length == 0 || *count <= 0) {
        *count = -1;
        return;
    }
    const int16_t from = *start;
    const util::IndexRange range = util::search_range(from, *count);
    // The host is handed this variable's address, never the caller's.
    int16_t index = 0;
    for (int32_t i = range.first; i <= range.last; ++i) {
        index = static_cast<int16_t>(i);
        const HostString element = host::array_element(list, &index);
        const host::View e = host::str_view(element);
        if (e.bytes() == s.bytes()) {
            *count = static_cast<int16_t>(i - from);
            return;
        }
    }
    *count = -1;
}

extern "C" TARNOCK_API HostString TARNOCK_CALL EXPANDTABS(HostString line, int16_t *width) {
    if (!host::bound()) return 0;
    const uint16_t n = host::str_length(line);
    if (n == 0) return 0;
    const std::string_view bytes = host::str_view(line).first(n);
    const int16_t w = *width;
    const std::optional<uint16_t> length = util::expanded_length(bytes, w);
    if (!length) return host::argument_result(line);
    const HostString out = host::str_create_temp(nullptr, *length);
    const host::View o = host::str_view(out);
    if (!fillable(o, *length)) return 0;
    util::expand_tabs(bytes, w, {host::writable(o), o.length});
    return out;
}

extern "C" TARNOCK_API HostString TARNOCK_CALL ADD_SLASH(HostString path) {
    if (!host::bound()) return 0;
    const uint16_t n = host::str_length(path);
    if (n == 0) return 0;
    const std::string_view bytes = host::str_view(path).first(n);
    const uint16_t length = util::add_slash_length(bytes);
    const HostString out = host::str_create_temp(nullptr, length);
    const host::View o = host::str_view(out);
    if (!fillable(o, length)) return 0;
    util::add_slash(bytes, {host::writable(o), o.length});
    return out;
}

extern "C" TARNOCK_API HostString TARNOCK_CALL NO_SLASH(HostString path) {
    if (!host::bound()) return 0;
    const uint16_t n = host::str_length(path);
    if (n == 0) return 0;
    const host::View p = host::str_view(path);
    return host::str_create_temp(p.data, util::no_slash_length(p.first(n)));
}

extern "C" TARNOCK_API int32_t TARNOCK_CALL DISKROOM(HostString path) {
    if (!host::bound()) return 0;
    // For an empty path the first byte is the NUL after it.
    const host::View p = host::str_view_z(path);
    const uint8_t b = p.data != nullptr ? p.data[0] : 0;
    const util::DiskFreeInfo info = util::query_disk_free(util::drive_number(b));
    return static_cast<int32_t>(util::disk_room(info));
}
