// The vector paths of the scans against the scalar path, on the same bytes:
// comment start, statement count and split, quote parity, byte count, last
// occurrence and tab expansion must come out the same on every path.
#include <string>
#include <utility>
#include <vector>

#include "basic/scan_stops.hpp"
#include "common.hpp"
#include "simd/bytes.hpp"

using namespace tarnock::fuzz;
namespace basic = tarnock::basic;
namespace simd = tarnock::simd;

namespace {

// The statements as (offset, length) in the line, then the answer: views into
// the one line compare by place, with no copy of each statement.
std::vector<std::pair<size_t, size_t>> split(std::string_view line, simd::Path path) {
    std::vector<std::pair<size_t, size_t>> out;
    out.reserve(64);
    auto store = [&](std::string_view s) {
        out.emplace_back(static_cast<size_t>(s.data() - line.data()), s.size());
        return out.size() < 4000; // also the stop where the store refuses
    };
    const uint16_t answer = basic::split_statements(line, store, path);
    out.emplace_back(answer, 0);
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    Input in(data, size);
    const uint8_t flag = in.byte();
    const uint8_t sought = in.byte();
    const uint8_t width = in.byte();
    const uint16_t probe = static_cast<uint16_t>(in.int16());
    const std::string line = maybe_long(in.rest(), flag);
    const auto *p = reinterpret_cast<const uint8_t *>(line.data());
    const size_t n = line.size();

    const auto scalar = simd::Path::scalar;
    const auto start = basic::comment_start(line, scalar);
    const uint16_t count = basic::count_statements(line, scalar);
    const auto statements = split(line, scalar);
    const size_t bytes = simd::count(p, n, sought, scalar);
    const size_t last = simd::last_plus_one(p, n, sought, scalar);
    const size_t out_n = n - bytes + bytes * width;
    std::vector<uint8_t> expanded(out_n), other(out_n);
    if (n < 8192)
        check(simd::expand(p, n, sought, width, expanded.data(), out_n, scalar), "expansion fits");

    for (simd::Path path : simd::paths()) {
        if (path == scalar) continue;
        check(basic::comment_start(line, path) == start, "comment start");
        check(basic::count_statements(line, path) == count, "statement count");
        check(split(line, path) == statements, "statement split");
        check(basic::in_quotes(line, probe, path) == basic::in_quotes(line, probe, scalar),
              "quote parity");
        check(simd::count(p, n, sought, path) == bytes, "byte count");
        check(simd::last_plus_one(p, n, sought, path) == last, "last occurrence");
        if (n < 8192) {
            check(simd::expand(p, n, sought, width, other.data(), out_n, path), "expansion fits");
            check(other == expanded, "tab expansion");
        }
    }
    return 0;
}
