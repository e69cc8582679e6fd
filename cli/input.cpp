#include "input.hpp"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

namespace tarnock::cli {

namespace {

bool read_stream(std::istream &in, std::string &out) {
    std::ostringstream buffer;
    buffer << in.rdbuf();
    out = std::move(buffer).str();
    return !in.bad();
}

} // namespace

bool read_inputs(const std::vector<std::string> &names, std::vector<InputFile> &out) {
    std::vector<std::string> list = names.empty() ? std::vector<std::string>{"-"} : names;
    for (const auto &name : list) {
        InputFile file{name, {}};
        if (name == "-") {
            if (!read_stream(std::cin, file.bytes)) {
                std::cerr << "tarnock: -: cannot read standard input\n";
                return false;
            }
        } else {
            std::error_code ec;
            if (std::filesystem::is_directory(name, ec)) {
                std::cerr << "tarnock: " << name << ": is a directory\n";
                return false;
            }
            errno = 0;
            std::ifstream in(name, std::ios::binary);
            if (!in || !read_stream(in, file.bytes)) {
                int err = errno;
                std::cerr << "tarnock: " << name << ": "
                          << (err != 0 ? std::strerror(err) : "cannot read file") << '\n';
                return false;
            }
        }
        out.push_back(std::move(file));
    }
    return true;
}

bool for_each_line(const InputFile &file,
                   const std::function<void(size_t number, std::string_view line)> &fn) {
    std::string_view rest(file.bytes);
    bool ok = true;
    for (size_t number = 1; !rest.empty(); ++number) {
        size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        if (end != std::string_view::npos && !line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (line.size() > 65535) {
            std::cerr << file.name << ':' << number << ": line longer than 65535 bytes\n";
            ok = false;
            continue;
        }
        fn(number, line);
    }
    return ok;
}

} // namespace tarnock::cli
