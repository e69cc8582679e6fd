// The C++ API over byte views, then the C ABI on a MemoryHost.
#include <cstdint>
#include <iostream>
#include <string>

#include <tarnock.h>
#include <tarnock/basic.hpp>
#include <tarnock/memory_host.hpp>
#include <tarnock/version.hpp>

// Calls the library in two ways and prints the results: functions on byte views, which need no
// host, then exports working on handles of a bound MemoryHost, whose recorded errors decide the
// exit code.
int main() {
    std::cout << "version " << tarnock::version() << '\n';

    // The apostrophe in "it's" is inside quotes, so the comment starts at the second one.
    std::string_view line = "PRINT \"it's\": x = 1 ' note";
    std::cout << "strip_comment [" << tarnock::basic::strip_comment(line).value_or("null") << "]\n";
    std::cout << "count_statements " << tarnock::basic::count_statements(line) << '\n';

    tarnock::MemoryHost host;
    host.bind();
    HostArray statements = host.make_array(1, {"", "", ""});
    int16_t stored = GETSTATEMENTS(host.make("a = 1: b = 2"), statements);
    std::cout << "GETSTATEMENTS " << stored << " [" << host.element(statements, 1).value_or("?")
              << "] [" << host.element(statements, 2).value_or("?") << "]\n";
    HostString bare = NOCOMMENT(host.make("x = 1 ' set x"));
    std::cout << "NOCOMMENT [" << host.read(bare).value_or("?") << "]\n";
    return host.has_errors() ? 1 : 0;
}
