// tarnock xref: the cross-reference of the names (NEXTID) in BASIC sources.
#include <map>
#include <memory>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <io.h>
#define tarnock_isatty _isatty
#else
#include <unistd.h>
#define tarnock_isatty isatty
#endif

#include "commands.hpp"
#include "lines.hpp"
#include "tarnock/basic.hpp"

namespace tarnock::cli {
namespace {

// "FILE:LINE"
std::string place(const std::string &file, size_t line) {
    return file + ':' + std::to_string(line);
}

// Not a name: numbers ("12", ".5", "&H1F") and string literals.
bool is_name(std::string_view word) {
    // The word must not be empty. The caller makes sure of that by leaving its loop when next_word
    // has found nothing.
    const auto first = static_cast<uint8_t>(word[0]);
    if (basic::DigitSet[first] || first == '&' || first == basic::kQuote) return false;
    // A digit has to follow the point for it to be a number: ".5" is refused, while ".Caption" or
    // a single "." counts as a name.
    if (first == '.' && word.size() > 1 && basic::DigitSet[static_cast<uint8_t>(word[1])])
        return false;
    return true;
}

std::string folded(std::string_view word) {
    std::string key(word);
    for (char &c : key)
        c = static_cast<char>(ascii_upper(static_cast<uint8_t>(c)));
    // Serves as the map key, so Total and TOTAL become one entry, and the output is sorted by this
    // form and not by the spelling shown.
    return key;
}

struct Name {
    std::string spelling; // as first met
    // Counts every meeting, unlike places: a name used three times on one line has three uses and
    // one place.
    size_t uses = 0;
    std::vector<std::string> places; // FILE:LINE, each once, in order met
};

// Progress on a terminal, for walks over many files.
class Progress {
  public:
    // Shown only for 50 files or more and only when standard error, descriptor 2, is a terminal,
    // so redirected output gets no control characters.
    explicit Progress(size_t total) : total_(total), on_(total >= kMany && tarnock_isatty(2)) {}
    void file(size_t done) {
        // Redraws at every sixteenth file and at the last one; the carriage return writes over the
        // previous count.
        if (on_ && (done % 16 == 0 || done == total_))
            std::fprintf(stderr, "\rtarnock: xref: %zu/%zu files", done, total_);
    }
    ~Progress() {
        if (on_) std::fputs("\r\033[K", stderr);
    }

  private:
    static constexpr size_t kMany = 50;
    size_t total_;
    bool on_;
};

// The NEXTID walk of each logical line of a file into `names`.
int xref_file(const std::string &file, LineReader &reader, const ReadOptions &read,
              std::map<std::string, Name> &names) {
    return each_logical_line(file, reader, read.physical, [&](const vb::LogicalLine &l) {
        const std::string_view text = l.text();
        uint16_t position = 1;
        do {
            const basic::WordStep step = basic::next_word(text, position);
            if (!step.found) break;
            // Must come before the continue below, which jumps to the loop's condition. If the
            // position were not yet moved on, a number or string would be read again without end.
            position = step.position;
            if (!is_name(step.word)) continue;
            // The word is a view into text, so the difference of the pointers is its offset in the
            // logical line. l.place turns that into the physical line, which matters when a
            // statement is continued over several.
            const std::string where = place(file, l.place(step.word.data() - text.data()).line);
            Name &n = names[folded(step.word)];
            if (n.uses++ == 0) n.spelling = step.word;
            // Comparing with the last place is enough, because a walk meets the words in order and
            // repeats on one line follow each other.
            if (n.places.empty() || n.places.back() != where) n.places.push_back(where);
        } while (position != 0);
    });
}

void write_names(const std::map<std::string, Name> &names, bool json) {
    std::string line;
    if (!json) {
        for (const auto &[key, n] : names) {
            line = n.spelling + ' ' + std::to_string(n.uses);
            for (const std::string &p : n.places)
                line += ' ' + p;
            line += '\n';
            out().text(line);
        }
        return;
    }
    out().write("{\"names\": [");
    bool first = true;
    for (const auto &[key, n] : names) {
        line = first ? "\n  " : ",\n  ";
        first = false;
        line += "{\"name\": ";
        json_text(n.spelling, line);
        line += ", \"count\": " + std::to_string(n.uses) + ", \"places\": [";
        for (size_t i = 0; i < n.places.size(); ++i) {
            const std::string &p = n.places[i];
            // The line number holds no colon, so the last one is the separator even when the file
            // name has its own, as in C:\a.bas:12.
            const size_t colon = p.rfind(':');
            line += i ? ", {\"file\": " : "{\"file\": ";
            json_name(std::string_view(p).substr(0, colon), line);
            line += ", \"line\": " + p.substr(colon + 1) + '}';
        }
        line += "]}";
        out().write(line);
    }
    // With no names at all this closes the list on the same line, giving {"names": []}.
    out().write(first ? "]}\n" : "\n]}\n");
}

int run_xref(const LineArgs &args, bool json) {
    std::vector<std::string> files;
    // A path that fails sets the error status but does not stop the run; the files that were found
    // are still read.
    int status = expand_paths(args.files, true, files) ? 0 : kError;
    std::map<std::string, Name> names;
    Progress progress(files.size());
    size_t done = 0;
    // The larger status wins, so a clean pass over the files cannot hide an earlier error from
    // expand_paths.
    status = std::max(status, each_file(files, args.read,
                                        [&](const std::string &file, LineReader &r, bool binary) {
                                            // Counted before the binary test, so files left out
                                            // still move the count and it can reach the total.
                                            progress.file(++done);
                                            if (binary) {
                                                report_binary(file);
                                                return kLeftOut;
                                            }
                                            return xref_file(file, r, args.read, names);
                                        }));
    write_names(names, json);
    return status;
}

} // namespace

void add_basic_commands(CLI::App &app, Context &ctx) {
    auto *xref = app.add_subcommand(
        "xref", "Cross-reference of the names (NEXTID) in files and directories (.bas .cls .frm "
                ".ctl .vb .vbs .bi, recursively): NAME USES FILE:LINE...");
    // The options are written and the callback is run when the command line is parsed, after this
    // function has returned, so both values are shared with the closure. ctx is held by reference
    // and must outlive the app's parsing.
    auto args = std::make_shared<LineArgs>();
    auto json = std::make_shared<bool>(false);
    xref->add_flag("--json", *json, "Print JSON (Windows-1252 bytes as UTF-8)");
    add_line_options(xref, *args);
    xref->callback([&ctx, args, json] {
        out().set_utf8(args->utf8);
        ctx.status = run_xref(*args, *json);
    });
}

} // namespace tarnock::cli
