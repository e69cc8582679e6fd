// NO_SLASH: a new string, the path less one trailing backslash when it has
// four bytes or more.
#include "common.hpp"

using namespace tarnock::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    InputHost input_host;
    Input in(data, size);
    const uint8_t flag = in.byte();
    std::string path = maybe_long(in.rest(), flag);
    if ((flag & 1) && !path.empty()) path.back() = '\\';
    HostString h = host().make(path);
    HostString r = NO_SLASH(h);
    if (path.empty()) {
        check(r == 0, "an empty path gives the null handle");
    } else {
        auto out = read(r);
        check(r != h && out.has_value(), "a new string");
        size_t keep = path.size() >= 4 && path.back() == '\\' ? path.size() - 1 : path.size();
        check(*out == path.substr(0, keep), "the path less one trailing backslash");
    }
    return 0;
}
