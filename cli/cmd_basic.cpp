// tarnock strip, statements, words, find, xref: the BASIC line routines on
// source files, through the C ABI on a MemoryHost.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#if defined(_WIN32)
#include <io.h>
#define tarnock_isatty _isatty
#else
#include <unistd.h>
#define tarnock_isatty isatty
#endif

#include "commands.hpp"
#include "input.hpp"
#include "tarnock.h"
#include "tarnock/basic.hpp"
#include "tarnock/memory_host.hpp"

namespace tarnock::cli {
namespace {

namespace fs = std::filesystem;

constexpr int kTooLong = 1; // a line was over 65535 bytes and left out
constexpr int kError = 2;   // a missing or unreadable file, or a bad argument

// "FILE:LINE"
std::string place(const InputFile &file, size_t line) {
    return file.name + ':' + std::to_string(line);
}

// Runs fn(file, number, line) on every line of every file, each line on the
// host for the time of its routines. Returns 0, or kTooLong when a line was
// left out.
template <typename F> int each_line(const std::vector<InputFile> &inputs, MemoryHost &host, F fn) {
    int status = 0;
    for (const InputFile &file : inputs) {
        bool ok = for_each_line(file, [&](size_t number, std::string_view line) {
            LineString s(host, line);
            fn(file, number, line, s.handle);
        });
        if (!ok) status = kTooLong;
    }
    return status;
}

// ---- strip ------------------------------------------------------------------

int run_strip(const std::vector<std::string> &files) {
    std::vector<InputFile> inputs;
    if (!read_inputs(files, inputs)) return kError;
    MemoryHost host;
    host.bind();
    std::string out;
    int status =
        each_line(inputs, host, [&](const InputFile &, size_t, std::string_view, HostString h) {
            out += host.read(NOCOMMENT(h)).value_or("");
            out += '\n';
        });
    std::cout << out;
    return status;
}

// ---- statements ---------------------------------------------------------------

int run_statements(const std::vector<std::string> &files, bool count_only) {
    std::vector<InputFile> inputs;
    if (!read_inputs(files, inputs)) return kError;
    // Every statement ends at a colon, a comment or the end of its line, so
    // the most colons on one line, plus one, is enough elements, up to the
    // highest 16-bit element number.
    size_t most = 0;
    for (const InputFile &file : inputs) {
        size_t colons = 0;
        for (char c : file.bytes) {
            if (c == '\n') colons = 0;
            if (c == ':') most = std::max(most, ++colons);
        }
    }
    MemoryHost host;
    host.bind();
    const size_t elements = std::min<size_t>(most + 1, 32767);
    const HostArray array =
        count_only ? 0 : host.make_array(1, std::vector<std::string>(elements, std::string()));
    std::string out;
    int status = 0;
    auto each = [&](const InputFile &file, size_t number, std::string_view, HostString h) {
        if (count_only) {
            out += place(file, number) + ": " + std::to_string(NSTATEMENTS(h)) + '\n';
            return;
        }
        const int stored = GETSTATEMENTS(h, array);
        for (int k = 1; k <= stored; ++k)
            out += place(file, number) + ':' + std::to_string(k) + ": " +
                   host.element(array, k).value_or("") + '\n';
        // The host refuses element numbers beyond 32767: the statements
        // stored before stand, and the rest of the line is reported.
        if (!host.take_errors().empty()) {
            std::cerr << place(file, number) << ": more than 32767 statements\n";
            status = kTooLong;
        }
    };
    const int lines = each_line(inputs, host, each);
    std::cout << out;
    return std::max(status, lines);
}

// ---- words ------------------------------------------------------------------

// The NEXTID walk of one line: each word and the 1-based column it begins at.
template <typename F> void walk_words(MemoryHost &host, std::string_view line, HostString h, F fn) {
    int16_t position = 1;
    do {
        const size_t from = position == 0 ? 0 : static_cast<uint16_t>(position) - 1u;
        HostString r = NEXTID(&position, h);
        if (r == 0) break;
        const std::string word = host.read(r).value_or("");
        // The word is the first run of its bytes from where the call began:
        // the bytes passed over before it cannot begin a word.
        const size_t at = line.find(word, from);
        fn(word, at == std::string_view::npos ? from + 1 : at + 1);
    } while (position != 0);
}

int run_words(const std::vector<std::string> &files) {
    std::vector<InputFile> inputs;
    if (!read_inputs(files, inputs)) return kError;
    MemoryHost host;
    host.bind();
    std::string out;
    int status = each_line(
        inputs, host,
        [&](const InputFile &file, size_t number, std::string_view line, HostString h) {
            walk_words(host, line, h, [&](const std::string &word, size_t column) {
                out += place(file, number) + ':' + std::to_string(column) + ": " + word + '\n';
            });
        });
    std::cout << out;
    return status;
}

// ---- find -------------------------------------------------------------------

int run_find(const std::string &token, const std::vector<std::string> &files) {
    if (token.size() > MemoryHost::kMaxLength) {
        std::cerr << "tarnock: find: TOKEN: longer than 65535 bytes\n";
        return kError;
    }
    std::vector<InputFile> inputs;
    if (!read_inputs(files, inputs)) return kError;
    MemoryHost host;
    host.bind();
    const HostString t = host.make(token);
    bool found = false;
    std::string out;
    int status =
        each_line(inputs, host,
                  [&](const InputFile &file, size_t number, std::string_view line, HostString h) {
                      if (HASTOKEN(h, t) == 0) return;
                      found = true;
                      out += place(file, number) + ": ";
                      out += line;
                      out += '\n';
                  });
    std::cout << out;
    // A line left out may have held the token: that is an error, not "none".
    if (status != 0) return kError;
    return found ? 0 : 1;
}

// ---- xref -------------------------------------------------------------------

bool basic_source(const fs::path &p) {
    std::string ext = p.extension().string();
    for (char &c : ext)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    for (const char *e : {".bas", ".cls", ".frm", ".ctl", ".vb", ".vbs", ".bi"})
        if (ext == e) return true;
    return false;
}

// The files a PATH stands for: a directory's BASIC sources, recursively, in
// byte order of their paths; anything else as it is given.
bool expand_paths(const std::vector<std::string> &paths, std::vector<std::string> &out) {
    for (const std::string &p : paths) {
        std::error_code ec;
        if (p == "-" || !fs::is_directory(p, ec)) {
            out.push_back(p);
            continue;
        }
        std::vector<std::string> found;
        fs::recursive_directory_iterator it(p, ec), end;
        for (; !ec && it != end; it.increment(ec)) {
            std::error_code type_ec;
            if (it->is_regular_file(type_ec) && basic_source(it->path()))
                found.push_back(it->path().string());
        }
        if (ec) {
            std::cerr << "tarnock: " << p << ": " << ec.message() << '\n';
            return false;
        }
        std::sort(found.begin(), found.end());
        out.insert(out.end(), found.begin(), found.end());
    }
    return true;
}

// Not a name: numbers ("12", ".5", "&H1F") and string literals.
bool is_name(std::string_view word) {
    const auto first = static_cast<uint8_t>(word[0]);
    if (basic::DigitSet[first] || first == '&' || first == basic::kQuote) return false;
    if (first == '.' && word.size() > 1 && basic::DigitSet[static_cast<uint8_t>(word[1])])
        return false;
    return true;
}

std::string folded(std::string_view word) {
    std::string key(word);
    for (char &c : key)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    return key;
}

struct Name {
    std::string spelling; // as first met
    size_t uses = 0;
    std::vector<std::string> places; // FILE:LINE, each once, in order met
};

// Windows-1252 bytes 0x80-0x9F as Unicode; the five it leaves undefined map
// to the C1 control of the same number.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

void utf8(unsigned cp, std::string &out) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// A JSON string of Windows-1252 bytes.
std::string json_string(std::string_view bytes) {
    std::string out = "\"";
    for (char ch : bytes) {
        const auto b = static_cast<uint8_t>(ch);
        if (b == '"' || b == '\\') {
            out += '\\';
            out += ch;
        } else if (b < 0x20 || b == 0x7F) {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\u%04x", b);
            out += esc;
        } else if (b < 0x80) {
            out += ch;
        } else if (b < 0xA0) {
            utf8(kCp1252High[b - 0x80], out);
        } else {
            utf8(b, out);
        }
    }
    return out + '"';
}

// Progress on a terminal, for walks over many files.
class Progress {
  public:
    explicit Progress(size_t total) : total_(total), on_(total >= kMany && tarnock_isatty(2)) {}
    void file(size_t done) {
        if (on_ && (done % 16 == 0 || done == total_))
            std::cerr << "\rtarnock: xref: " << done << '/' << total_ << " files" << std::flush;
    }
    ~Progress() {
        if (on_) std::cerr << "\r\033[K" << std::flush;
    }

  private:
    static constexpr size_t kMany = 50;
    size_t total_;
    bool on_;
};

int run_xref(const std::vector<std::string> &paths, bool json) {
    std::vector<std::string> files;
    if (!expand_paths(paths, files)) return kError;
    // No PATH is standard input; directories without sources are no input.
    std::vector<InputFile> inputs;
    if ((paths.empty() || !files.empty()) && !read_inputs(files, inputs)) return kError;

    std::map<std::string, Name> names;
    MemoryHost host;
    host.bind();
    int status = 0;
    Progress progress(inputs.size());
    for (size_t f = 0; f < inputs.size(); ++f) {
        const InputFile &file = inputs[f];
        bool ok = for_each_line(file, [&](size_t number, std::string_view line) {
            LineString s(host, line);
            const std::string where = place(file, number);
            walk_words(host, line, s.handle, [&](const std::string &word, size_t) {
                if (!is_name(word)) return;
                Name &n = names[folded(word)];
                if (n.uses++ == 0) n.spelling = word;
                if (n.places.empty() || n.places.back() != where) n.places.push_back(where);
            });
        });
        if (!ok) status = kTooLong;
        progress.file(f + 1);
    }

    std::string out;
    if (json) {
        out += "{\"names\": [";
        bool first = true;
        for (const auto &[key, n] : names) {
            out += first ? "\n  " : ",\n  ";
            first = false;
            out += "{\"name\": " + json_string(n.spelling) +
                   ", \"count\": " + std::to_string(n.uses) + ", \"places\": [";
            for (size_t i = 0; i < n.places.size(); ++i) {
                const std::string &p = n.places[i];
                const size_t colon = p.rfind(':');
                out += (i ? ", " : "") + std::string("{\"file\": ") +
                       json_string(std::string_view(p).substr(0, colon)) +
                       ", \"line\": " + p.substr(colon + 1) + '}';
            }
            out += "]}";
        }
        out += first ? "]}\n" : "\n]}\n";
    } else {
        for (const auto &[key, n] : names) {
            out += n.spelling + ' ' + std::to_string(n.uses);
            for (const std::string &p : n.places)
                out += ' ' + p;
            out += '\n';
        }
    }
    std::cout << out;
    return status;
}

} // namespace

void add_basic_commands(CLI::App &app, Context &ctx) {
    const char *files_help = "Input files (\"-\" or none: standard input)";

    auto *strip = app.add_subcommand(
        "strip", "Each line without its comment and the spaces in front of it (NOCOMMENT)");
    auto strip_files = std::make_shared<std::vector<std::string>>();
    strip->add_option("files", *strip_files, files_help);
    strip->callback([&ctx, strip_files] { ctx.status = run_strip(*strip_files); });

    auto *statements = app.add_subcommand(
        "statements", "Each statement of each line as FILE:LINE:N: statement (GETSTATEMENTS)");
    auto st_files = std::make_shared<std::vector<std::string>>();
    auto count = std::make_shared<bool>(false);
    statements->add_flag("--count", *count, "Print FILE:LINE: count (NSTATEMENTS) instead");
    statements->add_option("files", *st_files, files_help);
    statements->callback(
        [&ctx, st_files, count] { ctx.status = run_statements(*st_files, *count); });

    auto *words = app.add_subcommand(
        "words", "The names, numbers and literals of each line as FILE:LINE:COLUMN: word (NEXTID)");
    auto word_files = std::make_shared<std::vector<std::string>>();
    words->add_option("files", *word_files, files_help);
    words->callback([&ctx, word_files] { ctx.status = run_words(*word_files); });

    auto *find = app.add_subcommand(
        "find", "The lines that hold TOKEN where a token can begin, as FILE:LINE: text "
                "(HASTOKEN); exit 0 found, 1 not found, 2 error");
    auto token = std::make_shared<std::string>();
    auto find_files = std::make_shared<std::vector<std::string>>();
    find->add_option("token", *token, "The token; ASCII letters match in either case")->required();
    find->add_option("files", *find_files, files_help);
    find->callback([&ctx, token, find_files] { ctx.status = run_find(*token, *find_files); });

    auto *xref = app.add_subcommand(
        "xref", "Cross-reference of the names (NEXTID) in files and directories (.bas .cls .frm "
                ".ctl .vb .vbs .bi, recursively): NAME USES FILE:LINE...");
    auto paths = std::make_shared<std::vector<std::string>>();
    auto json = std::make_shared<bool>(false);
    xref->add_flag("--json", *json, "Print JSON (Windows-1252 bytes as UTF-8)");
    xref->add_option("paths", *paths, "Files and directories (\"-\" or none: standard input)");
    xref->callback([&ctx, paths, json] { ctx.status = run_xref(*paths, *json); });
}

} // namespace tarnock::cli
