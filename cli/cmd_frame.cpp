// tarnock exports, tarnock call: the export table, and one call of any export
// with typed arguments on a MemoryHost.
#include <cstdio>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

#include "commands.hpp"
#include "output.hpp"
#include "tarnock.h"
#include "tarnock/exports.hpp"
#include "tarnock/memory_host.hpp"
#include "text.hpp"

namespace tarnock::cli {
namespace {

namespace ex = tarnock::exports;

// The export named or numbered `key`; nullptr if none.
const ex::Export *find_export(const std::string &key) {
    // A name is tried before a number, so an export whose name looked like a number would still be
    // found by name.
    if (const ex::Export *e = ex::find(key)) return e;
    auto ordinal = parse_int16(key);
    // Ordinals start at 1, and the test must come before the cast below: -1 would otherwise turn
    // into 65535 as a uint16_t and be looked up as an ordinal.
    if (!ordinal || *ordinal < 1) return nullptr;
    return ex::find(static_cast<uint16_t>(*ordinal));
}

// One argument of the call: a 16-bit number (by value or by reference) or a
// handle.
struct Value {
    // Input for a value or reference argument. For a reference the routine gets this field's
    // address, so after the call it holds whatever the routine left there, and print_call shows
    // that.
    int16_t number = 0;
    // Set for string and array arguments, from what the MemoryHost made; 0 otherwise.
    uint32_t handle = 0;
};

// What a call answered, by its result kind.
struct Answer {
    // The result kind decides which of the two fields counts; the other stays 0, and both do for a
    // routine without a result.
    int32_t number = 0;
    HostString handle = 0;
};

// What the call passes for an argument of kind K.
template <ex::Arg K> ex::ArgType<K> pass(Value &v) {
    // The branch is picked at compile time, because each kind returns a different type. The
    // reference case returns a pointer into `v` itself, so the vector that holds the Value must
    // not grow or move until the routine has returned.
    if constexpr (K == ex::Arg::value)
        return v.number;
    else if constexpr (K == ex::Arg::reference)
        return &v.number;
    else
        return v.handle;
}

// The C type of a routine with these kinds.
template <ex::Result R, ex::Arg... A>
using Routine = ex::ResultType<R>(TARNOCK_CALL *)(ex::ArgType<A>...);

// Calls export I as the C type its kinds give.
template <size_t I, size_t... K>
Answer call_as_declared(std::vector<Value> &v, std::index_sequence<K...>) {
    // The kinds must be constant expressions, since they form the template arguments of the
    // function type below.
    constexpr ex::Result result = ex::kExports[I].result;
    // The table's address carries no usable signature, so the cast restores one from the result
    // kind and the slot kinds. Result and slots must describe the real routine exactly: a call
    // through a different function type is undefined behaviour.
    const auto routine = reinterpret_cast<Routine<result, ex::kExports[I].slots[K].kind...>>(
        ex::kExports[I].address());
    if constexpr (result == ex::Result::none) {
        routine(pass<ex::kExports[I].slots[K].kind>(v[K])...);
        return {};
    } else if constexpr (result == ex::Result::string) {
        // Number first, handle second, as Answer declares them; the int16 and int32 results below
        // fill the first place instead.
        return {0, routine(pass<ex::kExports[I].slots[K].kind>(v[K])...)};
    } else {
        return {routine(pass<ex::kExports[I].slots[K].kind>(v[K])...), 0};
    }
}

// Calls `e` with the values, through the one instantiation that matches it.
template <size_t... I>
Answer call(const ex::Export &e, std::vector<Value> &v, std::index_sequence<I...>) {
    Answer answer;
    // The position comes from pointer subtraction, so `e` must be an element of kExports and never
    // a copy of one.
    const auto index = static_cast<size_t>(&e - ex::kExports);
    // Turns the run-time index into a compile-time one: the fold below tries J = 0, 1, 2 and so
    // on, and the `true` of the matching J stops it, so the routine is called exactly once.
    auto call_if = [&]<size_t J>(std::integral_constant<size_t, J>) {
        if (index != J) return false;
        answer = call_as_declared<J>(v, std::make_index_sequence<ex::kExports[J].arity>{});
        return true;
    };
    (call_if(std::integral_constant<size_t, I>{}) || ...);
    return answer;
}

// The arguments from the command line, in declared order; false (with one
// usage error) when one is not of its kind.
bool make_arguments(const ex::Export &e, const std::vector<std::string> &args,
                    const std::vector<std::string> &elements, int lower_bound, MemoryHost &host,
                    std::vector<Value> &values) {
    // Counts positional arguments only; an array parameter does not move it on. No bounds check is
    // needed here because run_call has already matched the number of arguments to the parameters
    // that are not arrays.
    size_t next = 0;
    for (const ex::Parameter &p : e.parameters()) {
        Value v;
        std::string error;
        if (p.kind == ex::Arg::value || p.kind == ex::Arg::reference) {
            auto n = parse_int16(args[next]);
            if (!n) {
                usage_error("call: " + std::string(p.name) +
                            ": not a 16-bit integer: " + args[next]);
                return false;
            }
            v.number = *n;
            ++next;
        } else if (p.kind == ex::Arg::string) {
            auto bytes = host_string(args[next], error);
            if (!bytes) {
                usage_error("call: " + std::string(p.name) + ": " + error);
                return false;
            }
            v.handle = host.make(*bytes);
            ++next;
        } else {
            // The array takes no positional argument: its elements are all the --element values,
            // in the order given. They are decoded in full before the array is made, so a bad
            // element leaves no half-filled array.
            std::vector<std::string> decoded;
            for (const auto &element : elements) {
                auto bytes = host_string(element, error);
                if (!bytes) {
                    usage_error("call: --element: " + error);
                    return false;
                }
                decoded.push_back(*bytes);
            }
            // The narrowing cast loses nothing, because the --lower-bound option accepts only
            // -32768 to 32767.
            v.handle = host.make_array(static_cast<int16_t>(lower_bound), decoded);
        }
        // One Value per parameter, arrays included, so that values[k] belongs to slot k;
        // call_as_declared and print_call both index them that way.
        values.push_back(v);
    }
    return true;
}

// A string result: quoted, "null" for the null handle, and named when it is
// the handle of one of the string arguments.
std::string describe_string(const ex::Export &e, const std::vector<Value> &values,
                            const MemoryHost &host, HostString h) {
    if (h == 0) return "null";
    // A handle the host cannot read is reported in the output and does not stop the printing.
    auto bytes = host.read(h);
    std::string text = bytes ? quote(*bytes) : "(invalid handle)";
    for (size_t k = 0; k < e.arity; ++k)
        if (e.slots[k].kind == ex::Arg::string && values[k].handle == h)
            text += std::string(" (the handle of ") + e.slots[k].name + ")";
    return text;
}

// The result, every by-reference value and every array element, then the
// errors the host recorded.
void print_call(const ex::Export &e, const Answer &answer, const std::vector<Value> &values,
                MemoryHost &host) {
    std::cout << e.name << '(' << ex::argument_text(e).view() << ")\n";
    switch (e.result) {
    case ex::Result::none:
        break;
    case ex::Result::int16:
        std::cout << "result: " << answer.number << '\n';
        break;
    case ex::Result::int32:
        std::cout << "result: " << answer.number;
        // The same 32 bits are shown again without a sign: -1 prints as "-1 (4294967295
        // unsigned)".
        if (answer.number < 0)
            std::cout << " (" << static_cast<uint32_t>(answer.number) << " unsigned)";
        std::cout << '\n';
        break;
    case ex::Result::string:
        std::cout << "result: " << describe_string(e, values, host, answer.handle) << '\n';
        break;
    }
    for (size_t k = 0; k < e.arity; ++k) {
        const ex::Parameter &p = e.slots[k];
        if (p.kind == ex::Arg::reference) std::cout << p.name << ": " << values[k].number << '\n';
        if (p.kind != ex::Arg::array) continue;
        const HostArray a = values[k].handle;
        // Elements are printed under their own indices: a lower bound of -1 with three elements
        // gives -1, 0 and 1. The sum is done in 32 bits, so it can pass 32767 without wrapping.
        const int32_t lower = host.lower_bound(a);
        for (size_t i = 0; i < host.size(a); ++i) {
            const int32_t index = lower + static_cast<int32_t>(i);
            std::cout << p.name << '(' << index
                      << "): " << quote(host.element(a, index).value_or("")) << '\n';
        }
    }
    for (const auto &error : host.take_errors())
        std::cout << "host: " << error << '\n';
}

int run_call(const std::string &key, const std::vector<std::string> &args,
             const std::vector<std::string> &elements, int lower_bound) {
    const ex::Export *e = find_export(key);
    if (e == nullptr) {
        usage_error("call: no export named or numbered " + key);
        return kError;
    }
    size_t wanted = 0;
    // The array is left out of the count, as it comes from --element: a string, a number and an
    // array make two wanted arguments.
    for (const ex::Parameter &p : e->parameters())
        wanted += p.kind != ex::Arg::array;
    if (args.size() != wanted) {
        usage_error("call: " + std::string(e->name) + " takes " + std::to_string(wanted) +
                    " argument" + (wanted == 1 ? "" : "s") + " (" +
                    std::string(ex::argument_text(*e).view()) + "), " +
                    std::to_string(args.size()) + " given");
        return kError;
    }
    // The host must outlive print_call: the handles in `values` and `answer` mean something only
    // to it, and the results are read back through it.
    MemoryHost host;
    host.bind();
    std::vector<Value> values;
    if (!make_arguments(*e, args, elements, lower_bound, host, values)) return kError;
    const Answer answer = call(*e, values, std::make_index_sequence<ex::kExportCount>{});
    print_call(*e, answer, values, host);
    // Reaching this point is success even if the host recorded errors; those are only printed.
    return kSuccess;
}

void run_exports() {
    std::cout << tarnock_module_name() << ": " << tarnock_module_description() << '\n';
    for (const ex::Export &e : ex::kExports) {
        char line[256];
        // A row too long for the buffer is cut at 255 characters, not written past its end.
        std::snprintf(line, sizeof line, "%3u  %-14s %-10s %s\n", e.ordinal, e.name,
                      ex::kind_name(e.result), ex::argument_text(e).c_str());
        std::cout << line;
    }
}

} // namespace

void add_frame_commands(CLI::App &app, Context &ctx) {
    auto *exports = app.add_subcommand("exports", "List the export table");
    exports->callback([&ctx] {
        run_exports();
        ctx.status = kSuccess;
    });

    auto *call = app.add_subcommand(
        "call", "Call one export: strings take C escapes (\\t \\\\ \\\" \\xNN \\0), integers "
                "are 16-bit, an array is given as --element values");
    // The options keep references to these objects and the callback runs after this function has
    // returned, so they are shared and the callback holds a copy of each pointer.
    auto key = std::make_shared<std::string>();
    auto args = std::make_shared<std::vector<std::string>>();
    auto elements = std::make_shared<std::vector<std::string>>();
    auto lower = std::make_shared<int>(0);
    call->add_option("export", *key, "Export name or ordinal")->required();
    call->add_option("args", *args, "Arguments, in declared order (the array excepted)");
    // Each --element takes exactly one value. Without the setting below, a vector option would go
    // on to swallow the positional arguments that follow it.
    call->add_option("--element", *elements, "An element of the array argument, in order")
        ->allow_extra_args(false);
    call->add_option("--lower-bound", *lower, "The array's lower bound (default 0)")
        ->check(CLI::Range(-32768, 32767));
    // Lets options stand after the positional arguments, as in `call NAME ARG --element x`.
    call->positionals_at_end(false);
    call->callback([&ctx, key, args, elements, lower] {
        ctx.status = run_call(*key, *args, *elements, *lower);
    });
}

} // namespace tarnock::cli
