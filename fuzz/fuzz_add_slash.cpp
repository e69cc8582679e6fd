// ADD_SLASH: a new string, the path with a backslash after it unless it ends
// in one (or has no room for one).
#include "common.hpp"

using namespace tarnock::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    InputHost input_host;
    Input in(data, size);
    const uint8_t flag = in.byte();
    std::string path = maybe_long(in.rest(), flag);
    if ((flag & 1) && path.size() == 65535) path.back() = 'x';
    HostString h = host().make(path);
    HostString r = ADD_SLASH(h);
    if (path.empty()) {
        check(r == 0, "an empty path gives the null handle");
    } else {
        auto out = read(r);
        check(r != h && out.has_value(), "a new string");
        std::string want = path;
        if (path.back() != '\\' && path.size() < 65535) want += '\\';
        check(*out == want, "the path and one backslash");
    }
    return 0;
}
