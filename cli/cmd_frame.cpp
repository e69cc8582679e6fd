// tarnock exports, tarnock call: the export table, and one call of any export
// with typed arguments on a MemoryHost.
#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "commands.hpp"
#include "tarnock.h"
#include "tarnock/memory_host.hpp"
#include "text.hpp"

namespace tarnock::cli {
namespace {

enum class Kind { value, reference, string, array };

struct Parameter {
    Kind kind;
    std::string name;
};

// "int16* position, HostString line" -> its parameters.
std::vector<Parameter> parameters(const char *arguments) {
    std::vector<Parameter> out;
    std::stringstream list(arguments);
    std::string item;
    while (std::getline(list, item, ',')) {
        std::stringstream words(item);
        std::string type, name;
        words >> type >> name;
        Kind kind = type == "int16"        ? Kind::value
                    : type == "int16*"     ? Kind::reference
                    : type == "HostString" ? Kind::string
                                           : Kind::array;
        out.push_back({kind, name});
    }
    return out;
}

const TarnockExport *find_export(const std::string &key) {
    size_t count = 0;
    const TarnockExport *rows = tarnock_exports(&count);
    auto ordinal = parse_int16(key);
    for (size_t i = 0; i < count; ++i)
        if (key == rows[i].name || (ordinal && *ordinal == rows[i].ordinal)) return &rows[i];
    return nullptr;
}

struct Value {
    int16_t number = 0;
    HostString string = 0;
    HostArray array = 0;
};

// Calls the export with the argument list its signature gives.
struct Invocation {
    const TarnockExport &row;
    std::vector<Value> &v;
    std::string signature; // result kind, then one letter per argument

    template <typename R, typename... A> R as(A... args) const {
        return reinterpret_cast<R(TARNOCK_CALL *)(A...)>(row.proc)(args...);
    }

    int16_t i(size_t k) const { return v[k].number; }
    int16_t *r(size_t k) const { return &v[k].number; }
    HostString s(size_t k) const { return v[k].string; }
    HostArray a(size_t k) const { return v[k].array; }
};

int run_call(const std::string &key, const std::vector<std::string> &args,
             const std::vector<std::string> &elements, int lower_bound) {
    const TarnockExport *row = find_export(key);
    if (row == nullptr) {
        std::cerr << "tarnock: call: no export named or numbered " << key << '\n';
        return 2;
    }
    auto params = parameters(row->arguments);
    size_t wanted = 0;
    for (const auto &p : params)
        wanted += p.kind != Kind::array;
    if (args.size() != wanted) {
        std::cerr << "tarnock: call: " << row->name << " takes " << wanted << " argument"
                  << (wanted == 1 ? "" : "s") << " (" << row->arguments << "), " << args.size()
                  << " given\n";
        return 2;
    }

    MemoryHost host;
    host.bind();
    std::vector<Value> values(params.size());
    std::string letters;
    size_t next = 0;
    for (size_t k = 0; k < params.size(); ++k) {
        const Parameter &p = params[k];
        switch (p.kind) {
        case Kind::value:
        case Kind::reference: {
            auto n = parse_int16(args[next]);
            if (!n) {
                std::cerr << "tarnock: call: " << p.name << ": not a 16-bit integer: " << args[next]
                          << '\n';
                return 2;
            }
            values[k].number = *n;
            letters += p.kind == Kind::value ? 'i' : 'r';
            ++next;
            break;
        }
        case Kind::string: {
            std::string error;
            auto bytes = host_string(args[next], error);
            if (!bytes) {
                std::cerr << "tarnock: call: " << p.name << ": " << error << '\n';
                return 2;
            }
            values[k].string = host.make(*bytes);
            letters += 's';
            ++next;
            break;
        }
        case Kind::array: {
            std::vector<std::string> decoded;
            for (const auto &e : elements) {
                std::string error;
                auto bytes = host_string(e, error);
                if (!bytes) {
                    std::cerr << "tarnock: call: --element: " << error << '\n';
                    return 2;
                }
                decoded.push_back(*bytes);
            }
            values[k].array = host.make_array(static_cast<int16_t>(lower_bound), decoded);
            letters += 'a';
            break;
        }
        }
    }

    Invocation c{*row, values, std::string(row->result) + ":" + letters};
    const std::string &sig = c.signature;
    std::string result;
    auto print_string = [&](HostString h) {
        if (h == 0) return std::string("null");
        auto bytes = host.read(h);
        std::string text = bytes ? quote(*bytes) : "(invalid handle)";
        for (size_t k = 0; k < params.size(); ++k)
            if (params[k].kind == Kind::string && values[k].string == h)
                text += " (the handle of " + params[k].name + ")";
        return text;
    };
    if (sig == "int16:i")
        result = std::to_string(c.as<int16_t>(c.i(0)));
    else if (sig == "int16:r")
        result = std::to_string(c.as<int16_t>(c.r(0)));
    else if (sig == "int16:s")
        result = std::to_string(c.as<int16_t>(c.s(0)));
    else if (sig == "int16:ss")
        result = std::to_string(c.as<int16_t>(c.s(0), c.s(1)));
    else if (sig == "int16:sa")
        result = std::to_string(c.as<int16_t>(c.s(0), c.a(1)));
    else if (sig == "int16:rs")
        result = std::to_string(c.as<int16_t>(c.r(0), c.s(1)));
    else if (sig == "int32:s") {
        int32_t n = c.as<int32_t>(c.s(0));
        result = std::to_string(n);
        if (n < 0) result += " (" + std::to_string(static_cast<uint32_t>(n)) + " unsigned)";
    } else if (sig == "HostString:s")
        result = print_string(c.as<HostString>(c.s(0)));
    else if (sig == "HostString:rs")
        result = print_string(c.as<HostString>(c.r(0), c.s(1)));
    else if (sig == "HostString:sr")
        result = print_string(c.as<HostString>(c.s(0), c.r(1)));
    else if (sig == "HostString:rss")
        result = print_string(c.as<HostString>(c.r(0), c.s(1), c.s(2)));
    else if (sig == "void:arrs")
        c.as<void>(c.a(0), c.r(1), c.r(2), c.s(3));
    else {
        std::cerr << "tarnock: call: " << row->name << ": unsupported signature " << sig << '\n';
        return 2;
    }

    std::cout << row->name << '(' << row->arguments << ")\n";
    if (std::string(row->result) != "void") std::cout << "result: " << result << '\n';
    for (size_t k = 0; k < params.size(); ++k) {
        const Parameter &p = params[k];
        if (p.kind == Kind::reference) std::cout << p.name << ": " << values[k].number << '\n';
        if (p.kind == Kind::array) {
            HostArray a = values[k].array;
            int32_t lower = host.lower_bound(a);
            for (size_t e = 0; e < host.size(a); ++e) {
                int32_t index = lower + static_cast<int32_t>(e);
                auto bytes = host.element(a, index);
                std::cout << p.name << '(' << index << "): " << quote(bytes.value_or("")) << '\n';
            }
        }
    }
    for (const auto &e : host.take_errors())
        std::cout << "host: " << e << '\n';
    return 0;
}

} // namespace

void add_frame_commands(CLI::App &app, Context &ctx) {
    auto *exports = app.add_subcommand("exports", "List the export table");
    exports->callback([&ctx] {
        size_t count = 0;
        const TarnockExport *rows = tarnock_exports(&count);
        std::cout << tarnock_module_name() << ": " << tarnock_module_description() << '\n';
        for (size_t i = 0; i < count; ++i) {
            char line[256];
            std::snprintf(line, sizeof line, "%3u  %-14s %-10s %s\n", rows[i].ordinal, rows[i].name,
                          rows[i].result, rows[i].arguments);
            std::cout << line;
        }
        ctx.status = 0;
    });

    auto *call = app.add_subcommand(
        "call", "Call one export: strings take C escapes (\\t \\\\ \\\" \\xNN \\0), integers "
                "are 16-bit, an array is given as --element values");
    auto key = std::make_shared<std::string>();
    auto args = std::make_shared<std::vector<std::string>>();
    auto elements = std::make_shared<std::vector<std::string>>();
    auto lower = std::make_shared<int>(0);
    call->add_option("export", *key, "Export name or ordinal")->required();
    call->add_option("args", *args, "Arguments, in declared order (the array excepted)");
    call->add_option("--element", *elements, "An element of the array argument, in order")
        ->allow_extra_args(false);
    call->add_option("--lower-bound", *lower, "The array's lower bound (default 0)")
        ->check(CLI::Range(-32768, 32767));
    call->positionals_at_end(false);
    call->callback([&ctx, key, args, elements, lower] {
        ctx.status = run_call(*key, *args, *elements, *lower);
    });
}

} // namespace tarnock::cli
