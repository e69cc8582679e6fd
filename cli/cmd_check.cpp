// tarnock check: the inspections of tarnock::check over VB sources, printed as
// a compiler prints its diagnostics, as JSON Lines or as SARIF, with the fixes
// made in place or shown as a diff.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

#include "check/check.hpp"
#include "commands.hpp"
#include "line_loop.hpp"
#include "safe_file.hpp"
#include "tarnock/vb/workspace.hpp"
#include "tarnock/version.hpp"
#include "xref/parallel.hpp"
#include "xref/sources.hpp"

namespace tarnock::cli {
namespace {

namespace fs = std::filesystem;
using check::Finding;
using check::Id;
using check::Severity;

enum class Format { text, json, sarif };

// CLI11 fills these fields while it parses, through the references bound in add_check_command;
// run_check reads them once parsing is done. The strings stay as typed until run_check has checked
// them.
struct CheckArgs {
    std::vector<std::string> paths;
    std::string format = "text";
    std::vector<std::string> select, ignore;
    std::string fail_on;
    std::string baseline, write_baseline;
    std::vector<std::string> explain;
    // Tells a bare --explain, which lists the inspections, from no --explain at all: the vector
    // alone cannot show the difference.
    bool explain_given = false;
    bool fix = false, diff = false, no_config = false, text = false;
    xref::SourceOptions sources;
};

// The bytes of a file read as the other commands read it: the byte-order
// mark apart, every line and line end as it stands.
struct Source {
    // The mark is held apart so that offsets in `bytes` start at the first real character; a file
    // that is fixed gets it back in front of its text.
    std::string bom, bytes;
    bool binary = false;
};
// Returns false with `error` set when the file cannot be opened or read to its end. A binary file
// is a success with `binary` set and no bytes, so a caller that passes `text` as false has to test
// that flag before it uses the content. It appends to `src.bytes`, so `src` must come in empty.
bool read_source(const std::string &name, bool text, Source &src, std::string &error) {
    LineReader reader;
    if (!reader.open(name)) {
        error = reader.error();
        return false;
    }
    src.binary = read_as_binary(reader, name, text);
    if (src.binary) return true;
    src.bom = reader.bom();
    // Room for the whole file at once: the workspace keeps the bytes, and a
    // string grown line by line holds up to twice their size.
    std::error_code ec;
    // Standard input has no size to ask for: 0 leaves `ec` clear and reserves nothing. A size that
    // cannot be told, or one of 4 GiB and more, only loses the reservation, and the string grows
    // as it is read.
    const uintmax_t size = name == "-" ? 0 : fs::file_size(name, ec);
    if (!ec && size < (uintmax_t{1} << 32)) src.bytes.reserve(static_cast<size_t>(size));
    Line line;
    while (reader.next(line)) {
        src.bytes.append(line.text);
        // A long line may come in several pieces; its line end belongs after the last of them, or
        // the text would gain line breaks the file does not have.
        if (line.last_piece) src.bytes.append(line.end);
    }
    error = reader.error();
    return error.empty();
}

// tarnock.toml files, found once per directory.
class Configs {
  public:
    explicit Configs(bool off) : off_(off) {}
    // The config that governs `file`, or null; a config that cannot be read
    // is reported once and governs nothing.
    const check::Config *find(const std::string &file, int &status) {
        // With --no-config the null comes before any look at the file system, so a broken
        // tarnock.toml cannot fail the run either.
        if (off_) return nullptr;
        std::error_code ec;
        fs::path dir = fs::absolute(fs::path(file), ec).parent_path();
        if (ec) return nullptr;
        return lookup(dir, status);
    }

  private:
    // Walks up from `dir` until a directory holds a tarnock.toml, and stores the answer for each
    // directory passed, null included. With the one file at /p/tarnock.toml, a lookup of /p/a/b
    // stores the same config under /p, /p/a and /p/a/b, and a later file in /p/a is answered from
    // the map. The nearest file wins alone; nothing is merged with those above it.
    const check::Config *lookup(const fs::path &dir, int &status) {
        const auto it = cache_.find(dir.native());
        if (it != cache_.end()) return it->second.get();
        std::shared_ptr<check::Config> found;
        const fs::path candidate = dir / "tarnock.toml";
        std::error_code ec;
        if (fs::is_regular_file(candidate, ec)) {
            Source src;
            std::string error;
            if (!read_source(candidate.native(), true, src, error)) {
                error_line(candidate.native() + ": " + error);
                // `found` stays null and is cached below, so the message comes once for the
                // directory, and the search does not go on to a config further up.
                status = kError;
            } else {
                check::ConfigResult r = check::read_config(src.bytes, dir.native());
                if (!r.error.empty()) {
                    error_line(candidate.native() + ":" + r.error);
                    status = kError;
                } else {
                    found = std::make_shared<check::Config>(std::move(r.config));
                }
            }
        } else if (dir.has_parent_path() && dir.parent_path() != dir) {
            // The recursion ends at the root, whose parent is itself. Its result is taken from the
            // cache rather than from the returned pointer, because the shared_ptr there lets both
            // entries own the one config.
            lookup(dir.parent_path(), status);
            found = cache_[dir.parent_path().native()];
        }
        cache_[dir.native()] = found;
        return found.get();
    }
    bool off_;
    std::map<std::string, std::shared_ptr<check::Config>> cache_;
};

// The position in kSeverityNames is the enum's value, so the two have to keep the same order. An
// unknown word gives nullopt, which the caller turns into an error.
std::optional<Severity> parse_severity(std::string_view s) {
    for (size_t k = 0; k < check::kSeverityNames.size(); ++k)
        if (vb::same_name(s, check::kSeverityNames[k])) return static_cast<Severity>(k);
    return std::nullopt;
}

// Suggestions and hints both become "note"; the exact severity goes into the properties of the
// rule and the result, so the two can still be told apart.
std::string_view sarif_level(Severity s) {
    switch (s) {
    case Severity::error:
        return "error";
    case Severity::warning:
        return "warning";
    default:
        return "note";
    }
}

// A file name as a URI reference: relative names stay relative.
std::string uri(std::string_view name) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out = !name.empty() && name[0] == '/' ? "file://" : "";
    for (char ch : name) {
        // The byte has to be unsigned before it is shifted: where char is signed, a byte from 0x80
        // up would give a negative index into kHex.
        const auto b = static_cast<unsigned char>(ch);
        if ((b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') ||
            b == '-' || b == '.' || b == '_' || b == '~' || b == '/') {
            out += ch;
        } else {
            // Each byte is escaped by itself: a space (0x20) becomes %20, and 0xE9 becomes %E9,
            // from 0xE9 >> 4 = 14 and 0xE9 & 15 = 9.
            out += '%';
            out += kHex[b >> 4];
            out += kHex[b & 15];
        }
    }
    return out;
}

void json_string(std::string_view utf8, std::string &to) {
    // Text that is already UTF-8 (descriptions) goes through json_name.
    json_name(utf8, to);
}

// The message of a finding, made in a buffer of this thread's that the next
// call takes over.
std::string_view message_of(const Finding &f) {
    // One buffer per thread, since findings are printed on several workers at once. The view
    // returned is good only until the same thread asks for another message, so callers copy it
    // into their output straight away.
    thread_local std::string text;
    text.clear();
    f.append_message(text);
    return text;
}

// Output in three steps: begin(), then write() for the findings in order, then end(). finding() is
// apart from these: it is const and only appends to the caller's string, so workers may run it
// side by side, while write() counts results and belongs to the one thread that takes the files in
// order.
class Printer {
  public:
    Printer(Format format, bool utf8) : format_(format), utf8_(utf8) {}
    // For SARIF this writes the head of the document and leaves the results array open, to be
    // closed by end(). The other formats have no head.
    void begin() {
        if (format_ != Format::sarif) return;
        std::string s = "{\"$schema\": \"https://json.schemastore.org/sarif-2.1.0.json\", "
                        "\"version\": \"2.1.0\", \"runs\": [{\"tool\": {\"driver\": {"
                        "\"name\": \"tarnock\", \"version\": ";
        json_string(std::string(tarnock::version()), s);
        s += ", \"informationUri\": \"https://example.invalid/tarnock\", \"rules\": [";
        // The rules go out in the order of kInspections, and finding() gives the inspection's id
        // as ruleIndex, so the table has to stay in the order of the ids.
        for (size_t k = 0; k < check::kCount; ++k) {
            const check::Info &i = check::kInspections[k];
            if (k > 0) s += ", ";
            s += "\n  {\"id\": ";
            json_string(i.name, s);
            s += ", \"shortDescription\": {\"text\": ";
            json_string(i.message, s);
            s += "}, \"fullDescription\": {\"text\": ";
            json_string(i.description, s);
            s += "}, \"defaultConfiguration\": {\"level\": \"";
            s += sarif_level(i.severity);
            s += "\"}, \"properties\": {\"severity\": \"";
            s += check::severity_name(i.severity);
            s += i.fix ? "\", \"fixable\": true}}" : "\", \"fixable\": false}}";
        }
        s += "]}}, \"columnKind\": \"unicodeCodePoints\", \"results\": [";
        out().write(s);
    }
    // A finding as it is printed, appended to `s`; in SARIF, a result after
    // ",\n  " (the first written drops the comma, see write()).
    void finding(std::string &s, const std::string &file, const check::ModuleView &m,
                 const Finding &f, size_t bom_chars) const {
        const check::Info &i = check::info(f.id);
        // Room enough for a 64-bit number, which has 20 digits at most. put_number returns the end
        // of what it wrote, hence the subtraction for the length.
        char digits[24];
        const auto number = [&](size_t n) {
            s.append(digits, static_cast<size_t>(put_number(digits, n) - digits));
        };
        switch (format_) {
        case Format::text:
            s += file;
            s += ':';
            number(f.line);
            s += ':';
            number(f.column);
            s += ": ";
            s += check::severity_name(i.severity);
            s += ": ";
            append_source_text(message_of(f), utf8_, s);
            s += " [";
            s += i.name;
            s += "]\n";
            return;
        case Format::json:
            json_line(file, m, f, s);
            return;
        case Format::sarif:
            break;
        }
        s += ",\n  {\"ruleId\": ";
        json_string(i.name, s);
        s += ", \"ruleIndex\": ";
        number(static_cast<size_t>(f.id));
        s += ", \"level\": \"";
        s += sarif_level(i.severity);
        s += "\", \"message\": {\"text\": ";
        json_text(message_of(f), s);
        s += "}, \"locations\": [{\"physicalLocation\": {\"artifactLocation\": {\"uri\": ";
        // The bounds of the encoded file name are kept so that the fixes further down can repeat
        // it without encoding it a second time.
        const size_t uri_begin = s.size();
        json_string(uri(file), s);
        const size_t uri_end = s.size();
        s += "}, \"region\": {\"startLine\": ";
        number(f.line);
        s += ", \"startColumn\": ";
        number(f.column);
        s += ", \"endLine\": ";
        number(f.end_line);
        s += ", \"endColumn\": ";
        number(f.end_column);
        s += "}}}]";
        // The fingerprint is the text of the line and not its number, so it stays the same when
        // lines are added above it.
        s += ", \"partialFingerprints\": {\"lineText/v1\": ";
        json_text(check::trimmed(m.physical(f.line)), s);
        s += "}";
        if (!f.edits.empty()) {
            const std::string loc = s.substr(uri_begin, uri_end - uri_begin);
            s += ", \"fixes\": [{\"description\": {\"text\": ";
            json_string(std::string("Fix ") + std::string(i.name), s);
            s += "}, \"artifactChanges\": [{\"artifactLocation\": {\"uri\": ";
            s += loc;
            s += "}, \"replacements\": [";
            for (size_t k = 0; k < f.edits.size(); ++k) {
                const check::Edit &e = f.edits[k];
                if (k > 0) s += ", ";
                s += "{\"deletedRegion\": {\"charOffset\": ";
                // Edits count from the start of the text without its byte-order mark. For a file
                // that had one, `bom_chars` is 1, and an edit at 10 is written as 11.
                number(e.offset + bom_chars);
                s += ", \"charLength\": ";
                number(e.length);
                s += "}, \"insertedContent\": {\"text\": ";
                json_text(e.text, s);
                s += "}}";
            }
            s += "]}]}]";
        }
        s += ", \"properties\": {\"severity\": \"";
        s += check::severity_name(i.severity);
        s += "\"}}";
    }
    // Writes what finding() made of one or more findings, in their order.
    void write(std::string_view made) {
        // A file without findings must not count as a first result: the comma would then be left
        // in front of the real first one.
        if (made.empty()) return;
        // Only the leading comma goes; the line break and indent after it stay. With a baseline,
        // findings come here one at a time and known ones not at all, so the first result is known
        // only at this point.
        if (format_ == Format::sarif && results_++ == 0) made.remove_prefix(1);
        out().write(made);
    }
    void end() {
        // The line break closes the list properly even when no result was written, which leaves an
        // empty array.
        if (format_ == Format::sarif) out().write("\n]}]}\n");
    }
    // One finding as one line of JSON. It is static because --write-baseline saves its findings in
    // this form whatever --format says, so a change to these fields changes the saved baselines
    // too.
    static void json_line(const std::string &file, const check::ModuleView &m, const Finding &f,
                          std::string &s) {
        const check::Info &i = check::info(f.id);
        char digits[24];
        const auto number = [&](size_t n) {
            s.append(digits, static_cast<size_t>(put_number(digits, n) - digits));
        };
        s += "{\"file\": ";
        json_name(file, s);
        s += ", \"line\": ";
        number(f.line);
        s += ", \"column\": ";
        number(f.column);
        s += ", \"end_line\": ";
        number(f.end_line);
        s += ", \"end_column\": ";
        number(f.end_column);
        s += ", \"severity\": \"";
        s += check::severity_name(i.severity);
        s += "\", \"inspection\": \"";
        s += i.name;
        s += "\", \"message\": ";
        json_text(message_of(f), s);
        s += ", \"line_text\": ";
        json_text(check::trimmed(m.physical(f.line)), s);
        s += f.edits.empty() ? ", \"fix\": false}\n" : ", \"fix\": true}\n";
    }

  private:
    Format format_;
    bool utf8_;
    size_t results_ = 0;
};

// "Name (severity, fix): message" and the description.
int explain(std::vector<std::string> names) {
    // Empty strings count as no name, so what is left empty after this leads to the list of
    // inspections.
    std::erase(names, std::string());
    if (names.empty()) {
        for (const check::Info &i : check::kInspections) {
            out().write(i.name);
            // Pads to column 34, but by one space at the least: a name of 10 characters gets 24,
            // and one of 33 or more still gets 1.
            out().write(std::string(34 - std::min<size_t>(33, i.name.size()), ' '));
            out().write(check::severity_name(i.severity));
            // A severity name has to be shorter than 12 characters, or the unsigned subtraction
            // wraps round; "suggestion", with 10, leaves 2.
            out().write(std::string(12 - check::severity_name(i.severity).size(), ' '));
            out().write(i.fix ? "fix\n" : "-\n");
        }
        return kSuccess;
    }
    int status = kSuccess;
    for (const std::string &n : names) {
        const auto id = check::find_inspection(n);
        if (!id) {
            error_line("check: no inspection named " + n + " (tarnock check --explain lists them)");
            // A wrong name does not stop the rest from being explained; it only decides the exit
            // status.
            status = kError;
            continue;
        }
        const check::Info &i = check::info(*id);
        out().write(i.name);
        out().write(" (");
        out().write(check::severity_name(i.severity));
        out().write(i.fix ? ", fix)\n  " : ", no fix)\n  ");
        out().write(i.message);
        out().write("\n\n");
        // The description wrapped at 78 columns.
        std::string_view d = i.description;
        while (!d.empty()) {
            size_t cut = d.size();
            if (cut > 76) {
                // The last space at or before position 76 ends the line, so a line has up to 76
                // characters after its indent of two. Text without such a space goes out whole.
                cut = d.rfind(' ', 76);
                if (cut == std::string_view::npos) cut = d.size();
            }
            out().write("  ");
            out().write(d.substr(0, cut));
            out().put('\n');
            // Takes the space at the cut along with the line. On the last line there is none, and
            // min() keeps the prefix within the text: with 50 characters left, `cut` is 50 and 50
            // are removed, not 51.
            d.remove_prefix(std::min(d.size(), cut + 1));
        }
    }
    return status;
}

// Source lines are held as Windows-1252 bytes, and the baseline is matched on UTF-8 text: 0xE9
// becomes the two bytes C3 A9, while ASCII passes as it is.
std::string to_utf8(std::string_view bytes) {
    std::string s;
    for (char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x80)
            s += c;
        else
            cp1252_to_utf8(b, s);
    }
    return s;
}

// Checks the options first, then reads the sources into one workspace, makes fixes in rounds if
// asked, reports, and commits the baseline last. It returns kError if anything could not be read
// or written, else kLeftOut if a finding reaches its file's threshold, else kSuccess.
int run_check(CheckArgs &args) {
    if (args.explain_given) return explain(args.explain);
    Format format = Format::text;
    if (args.format == "json")
        format = Format::json;
    else if (args.format == "sarif")
        format = Format::sarif;
    else if (args.format != "text") {
        error_line("check: --format must be text, json or sarif");
        return kError;
    }
    if (args.fix && args.diff) {
        error_line("check: --fix and --diff do not go together");
        return kError;
    }
    check::Choice cli;
    // `cli.select` is assigned only when --select was given, so that leaving the option out is not
    // the same as choosing nothing.
    if (!args.select.empty()) {
        check::ParseResult p = check::parse_items(args.select);
        if (!p.error.empty()) {
            error_line("check: --select: " + p.error);
            return kError;
        }
        cli.select = p.set;
    }
    {
        check::ParseResult p = check::parse_items(args.ignore);
        if (!p.error.empty()) {
            error_line("check: --ignore: " + p.error);
            return kError;
        }
        cli.ignore = p.set;
    }
    // Stays empty without --fail-on, so that a config's own threshold can apply; given on the
    // command line, it wins over the configs.
    std::optional<Severity> fail_on;
    if (!args.fail_on.empty()) {
        fail_on = parse_severity(args.fail_on);
        if (!fail_on) {
            error_line("check: --fail-on must be error, warning, suggestion or hint");
            return kError;
        }
    }
    check::Baseline baseline;
    bool use_baseline = false;
    if (!args.baseline.empty()) {
        Source src;
        std::string error;
        if (!read_source(args.baseline, true, src, error)) {
            error_line(args.baseline + ": " + error);
            return kError;
        }
        error = baseline.read(src.bytes);
        if (!error.empty()) {
            error_line(args.baseline + ": " + error);
            return kError;
        }
        use_baseline = true;
    }
    SafeFile baseline_out;
    if (!args.write_baseline.empty()) {
        // Opened before any source is read, so that a path that cannot be written ends the run at
        // once and not after all the work. The content counts only with the commit at the end.
        if (const int e = baseline_out.open(args.write_baseline)) {
            error_line(args.write_baseline + ": " + std::strerror(e));
            return kError;
        }
    }

    std::vector<std::string> files;
    int status = xref::collect_sources(args.paths, files, args.sources);
    // kLeftOut is also what this command returns for findings at or above the threshold, so it
    // must not be carried over from the collecting of files.
    if (status == kLeftOut) status = kSuccess; // a listed file not of its kind is only said
    Configs configs(args.no_config);

    // Every file read into one workspace, with the projects named on the
    // command line (their Type= tells what a project exposes). The bytes stay
    // there, the byte-order marks here.
    struct File {
        std::string name, bom;
        check::Set on;
        // A finding of this severity or a graver one makes the run fail. It is held per file,
        // since files in different directories may have different configs.
        Severity threshold = Severity::warning;
    };
    // The index into `sources` is how a file is known from here on. Its text goes into the
    // workspace and is found again by name.
    std::vector<File> sources;
    std::vector<std::pair<std::string, std::string>> texts;
    // The files are read on the workers, a few ahead of the one taken here,
    // in their order, with what is said of it.
    struct Read {
        Source src;
        std::string error;
        bool ok = false;
    };
    // Four slots for each worker, which bounds the files that are held in memory before they are
    // taken.
    std::vector<Read> reads(size_t{worker_threads(files.size(), 16)} * 4);
    in_order(
        files.size(), worker_threads(files.size(), 16), reads,
        [&](size_t i, Read &r) {
            // The slot was used by an earlier file, and read_source appends: without the reset,
            // what was left of that file would come before this one.
            r.src = Source{};
            r.error.clear();
            r.ok = read_source(files[i], args.text, r.src, r.error);
        },
        [&](size_t i, Read &r) {
            // This part runs on the calling thread, one file after another, so the config cache,
            // `status` and the two vectors need no lock, and messages come in the order of the
            // files.
            const std::string &file = files[i];
            Source &src = r.src;
            if (!r.ok) {
                error_line(file + ": " + r.error);
                status = kError;
                return;
            }
            if (src.binary) {
                report_binary(file);
                return;
            }
            File f{file, std::move(src.bom), check::all_inspections(), Severity::warning};
            const check::Config *config = configs.find(file, status);
            std::optional<Severity> file_fail_on;
            if (config != nullptr) {
                std::error_code ec;
                // The config's rules see the path as it lies below the directory of the
                // tarnock.toml, whatever directory the command was started in.
                const fs::path rel =
                    fs::absolute(fs::path(file), ec).lexically_relative(config->directory);
                f.on = check::configured(*config, f.on, rel.native());
                file_fail_on = config->fail_on;
            }
            // Applied after the config, so that --select and --ignore have the last word over what
            // the config turned on or off.
            f.on = check::apply_choice(f.on, cli);
            f.threshold = fail_on ? *fail_on : file_fail_on.value_or(Severity::warning);
            sources.push_back(std::move(f));
            texts.emplace_back(file, std::move(src.bytes));
        });
    // Projects are loaded so that the binding can see them, but they get no entry in `sources` and
    // so are not inspected themselves. The size test asks for a name in front of the extension.
    for (const std::string &p : args.paths) {
        if (p.size() <= 4 || !vb::same_name(p.substr(p.size() - 4), ".vbp")) continue;
        Source src;
        std::string error;
        if (read_source(p, true, src, error)) texts.emplace_back(p, std::move(src.bytes));
    }
    vb::Workspace ws;
    // Used for the first load and again for the texts changed by each round of fixes. An error
    // without a line number is printed with the file name alone.
    const auto load = [&](std::vector<std::pair<std::string, std::string>> t) {
        const unsigned threads = worker_threads(t.size(), 16);
        for (const vb::Error &e : ws.load(std::move(t), threads))
            error_line(e.file + (e.line ? ":" + std::to_string(e.line) : "") + ": " + e.message);
    };
    load(std::move(texts));
    // What the uses do with each declaration, gathered only when an
    // inspection on the bindings is on for some file.
    check::Set bound;
    for (const check::Info &i : check::kInspections)
        if (i.needs == check::Needs::bindings) bound.set(static_cast<size_t>(i.id));
    bool binding = false;
    for (const File &f : sources)
        binding = binding || (f.on & bound).any();
    // Without it, the inspections get a null pointer for their bindings. It is built from the
    // workspace as it stands, so it has to be made again after each load.
    std::optional<check::Usage> usage;
    if (binding) usage.emplace(ws, worker_threads(SIZE_MAX, 1));

    Printer printer(format, out().utf8());
    printer.begin();
    // Indexed by the value of Severity, from error at 0 to hint at 3.
    size_t counts[4] = {}, fixable = 0, fixed = 0, failing = 0;
    const size_t checked = sources.size();
    // Each file's view, its findings and, when fixing, its fixed text are
    // made on the workers, and so is the output of the findings; they are
    // taken here in the order of the files, so that what is written is what
    // one thread writes. A slot is taken over, with the memory of its view,
    // by the file a window further on: the views held at once stay a few per
    // thread, and are allocated once.
    struct Slot {
        check::ModuleView view;
        std::vector<Finding> findings;
        check::Applied applied;
        std::string printed;      // the findings as printed
        std::vector<size_t> ends; // with a baseline: where each finding's output ends
        std::string saved;        // their lines for --write-baseline
    };
    // Fills the slot's text and touches nothing shared, so it may run on a worker. The lines for
    // --write-baseline take in all the findings, also those an old baseline knows, so that the new
    // file can replace the old one.
    const auto print = [&](const File &f, Slot &slot) {
        slot.printed.clear();
        slot.ends.clear();
        slot.saved.clear();
        for (const Finding &x : slot.findings) {
            if (!args.write_baseline.empty()) Printer::json_line(f.name, slot.view, x, slot.saved);
            if (!args.diff)
                printer.finding(slot.printed, f.name, slot.view, x, f.bom.empty() ? 0 : 1);
            // With --diff nothing is printed and each end is 0; report() then cuts empty pieces,
            // which write() ignores.
            if (use_baseline) slot.ends.push_back(slot.printed.size());
        }
    };
    // Runs on the calling thread in file order, since it asks the baseline, adds to the counts and
    // writes the output. A finding that the baseline knows is neither printed nor counted, and
    // cannot make the run fail.
    const auto report = [&](const File &f, const Slot &slot) {
        if (!args.write_baseline.empty()) baseline_out.write(slot.saved);
        size_t from = 0;
        for (size_t k = 0; k < slot.findings.size(); ++k) {
            const Finding &x = slot.findings[k];
            const check::Info &i = check::info(x.id);
            if (use_baseline) {
                const size_t to = slot.ends[k];
                const std::string_view text = slot.view.physical(x.line);
                const bool known = baseline.take(f.name, x.id, to_utf8(check::trimmed(text)));
                if (!known) printer.write(std::string_view(slot.printed).substr(from, to - from));
                // Moves on past known findings too. With ends of 120 and 250, the second finding
                // is bytes 120 to 250, whether or not the first was written.
                from = to;
                if (known) continue;
            }
            ++counts[static_cast<size_t>(i.severity)];
            if (!x.edits.empty()) ++fixable;
            // A lower value is graver: with the threshold at warning (1), errors (0) and warnings
            // (1) fail the run, and suggestions (2) do not.
            if (i.severity <= f.threshold) ++failing;
        }
        if (!use_baseline) printer.write(slot.printed);
    };
    const auto each_file = [&](const std::vector<std::pair<size_t, vb::FileId>> &todo, bool fix,
                               const auto &take) {
        const unsigned threads = worker_threads(todo.size(), 4);
        std::vector<Slot> slots(size_t{threads} * 4);
        // With one worker, the findings are printed by this thread while the
        // worker goes on with the next files.
        const bool here = threads == 1;
        in_order(
            todo.size(), threads, slots,
            [&](size_t i, Slot &slot) {
                const auto [k, id] = todo[i];
                const File &f = sources[k];
                // A reference into the workspace, not a copy: nothing may be loaded there while
                // the workers run, which is why fixed texts are gathered and loaded between
                // rounds.
                const std::string &bytes = ws.model(id).text;
                slot.view.read(f.name, bytes);
                slot.findings.clear();
                if (usage) {
                    const check::Bindings b{ws, *usage, id};
                    check::inspect({slot.view, &b}, f.on, slot.findings);
                } else {
                    check::inspect({slot.view, nullptr}, f.on, slot.findings);
                }
                if (fix)
                    slot.applied = check::apply_fixes(bytes, slot.findings);
                else if (!here)
                    print(f, slot);
            },
            [&](size_t i, Slot &slot) {
                // The counterpart of the print() on the worker: a slot that is not being fixed is
                // printed in exactly one of the two places before `take` sees it.
                if (!fix && here) print(sources[todo[i].first], slot);
                take(todo[i].first, todo[i].second, slot);
            });
    };
    const bool fixing = args.fix || args.diff;
    // Fixes in rounds: a declaration removed may leave another unused, which
    // the next round removes; each round binds the changed files again.
    std::map<size_t, std::string> original; // the files changed, as they were
    std::vector<std::pair<size_t, vb::FileId>> todo;
    const auto in_workspace = [&](const std::vector<size_t> &ks) {
        std::vector<std::pair<size_t, vb::FileId>> t;
        for (size_t k : ks)
            if (const std::optional<vb::FileId> id = ws.find_file(sources[k].name))
                t.emplace_back(k, *id);
        return t;
    };
    std::vector<size_t> every(sources.size());
    for (size_t k = 0; k < every.size(); ++k)
        every[k] = k;
    todo = in_workspace(every);
    // Eight rounds at most, so fixes that keep making way for others cannot go on without end.
    // Without --fix or --diff the first round reports the findings and nothing is changed, so the
    // loop ends there.
    for (int round = 0; round < 8 && !todo.empty(); ++round) {
        std::vector<std::pair<std::string, std::string>> changed;
        std::vector<size_t> next;
        each_file(todo, fixing, [&](size_t k, vb::FileId id, Slot &slot) {
            const File &f = sources[k];
            const check::ModuleView &view = slot.view;
            // Only in the first round, which sees each file; later rounds and the closing report
            // would say the same lines again.
            if (round == 0)
                for (size_t n : view.long_lines())
                    report_long_line(f.name, n);
            if (!fixing) {
                report(f, slot);
                return;
            }
            if (slot.applied.fixes == 0) return;
            fixed += slot.applied.fixes;
            // Keeps the text from before the first fix: for a file changed in rounds 0 and 1, the
            // second call finds the key and does nothing. It has to come before the load below,
            // which puts the fixed text in the workspace.
            original.try_emplace(k, ws.model(id).text);
            changed.emplace_back(f.name, std::move(slot.applied.bytes));
            next.push_back(k);
        });
        if (changed.empty()) break;
        // Dropped before the load, because it describes the texts that are about to be replaced.
        usage.reset();
        load(std::move(changed));
        if (binding) usage.emplace(ws, worker_threads(SIZE_MAX, 1));
        // Only the files changed in this round are looked at in the next, with their ids asked for
        // again after the load.
        todo = in_workspace(next);
    }
    // The map is ordered by index, so diffs and messages follow the order of the files. Files are
    // written only now, once the rounds are over, and so once each however many rounds changed
    // them.
    for (const auto &[k, before] : original) {
        const File &f = sources[k];
        const std::string &after = ws.model(*ws.find_file(f.name)).text;
        if (args.diff) {
            out().write(check::unified_diff(f.name, before, after));
            continue;
        }
        SafeFile w;
        int e = w.open(f.name);
        if (e == 0) {
            // The mark taken off on reading goes back first; the workspace text does not have it.
            w.write(f.bom);
            w.write(after);
            e = w.commit();
        }
        // One file that cannot be written does not keep the others from being written, but the run
        // ends with kError.
        if (e != 0) {
            error_line(f.name + ": " + std::strerror(e));
            status = kError;
        }
    }
    if (fixing) {
        // What is left once the fixes are made.
        each_file(in_workspace(every), false,
                  [&](size_t k, vb::FileId, Slot &slot) { report(sources[k], slot); });
    }
    printer.end();
    if (!args.write_baseline.empty()) {
        if (const int e = baseline_out.commit()) {
            error_line(args.write_baseline + ": " + std::strerror(e));
            status = kError;
        }
    }
    // The summary is for a person at a terminal; output sent to a file or a pipe holds the
    // findings alone.
    if (format == Format::text && !args.diff && isatty(1)) {
        const size_t total = counts[0] + counts[1] + counts[2] + counts[3];
        std::string s = std::to_string(total) + (total == 1 ? " finding" : " findings");
        s += " in " + std::to_string(checked) + (checked == 1 ? " file" : " files");
        s += ": " + std::to_string(counts[0]) + " errors, " + std::to_string(counts[1]) +
             " warnings, " + std::to_string(counts[2]) + " suggestions, " +
             std::to_string(counts[3]) + " hints";
        if (fixed > 0) s += "; " + std::to_string(fixed) + " fixed";
        if (fixable > 0) s += "; " + std::to_string(fixable) + " can be fixed with --fix";
        out().write(s);
        out().put('\n');
    }
    // An error outweighs findings: a run that could not read or write all it was given must not
    // look like a mere list of findings.
    if (status == kError) return kError;
    return failing > 0 ? kLeftOut : kSuccess;
}

} // namespace

void add_check_command(CLI::App &app, Context &ctx) {
    auto *cmd = app.add_subcommand(
        "check", "Inspections of VB6 sources: FILE:LINE:COLUMN: SEVERITY: MESSAGE [Inspection], "
                 "JSON Lines or SARIF; --fix makes the fixes that keep what the program does");
    // Shared with the callback below, which keeps it alive: the options hold references to its
    // fields, and parsing happens after this function has returned.
    auto args = std::make_shared<CheckArgs>();
    cmd->add_option("paths", args->paths,
                    "Files, directories (walked for BASIC sources) and projects (.vbp .vbg); "
                    "none: standard input");
    cmd->add_option("--format", args->format, "text, json (JSON Lines) or sarif (SARIF 2.1.0)")
        ->capture_default_str();
    // An option bound to a vector would otherwise take the words after it as well, and in
    // "--select X a.bas" the path would be read as another inspection. One value for each use
    // leaves the paths alone.
    cmd->add_option("--select", args->select,
                    "Only these inspections or severities (comma-separated, or repeated)")
        ->allow_extra_args(false);
    cmd->add_option("--ignore", args->ignore, "Not these inspections or severities")
        ->allow_extra_args(false);
    cmd->add_option("--fail-on", args->fail_on,
                    "Exit 1 for findings of this severity or above (default: warning)");
    cmd->add_option("--baseline", args->baseline,
                    "Report only findings that are not in this saved run");
    cmd->add_option("--write-baseline", args->write_baseline,
                    "Save the findings of this run to FILE (JSON Lines)");
    // Takes no value or one, so that it can stand alone; its count, read in the callback, then
    // shows that it was given.
    auto *ex = cmd->add_option("--explain", args->explain,
                               "What the inspection looks for and why; alone, the list of them")
                   ->expected(0, 1);
    cmd->add_flag("--fix", args->fix, "Make the fixes in the files");
    cmd->add_flag("--diff", args->diff, "Print the fixes as a unified diff instead");
    cmd->add_flag("--no-config", args->no_config, "Read no tarnock.toml");
    cmd->add_flag("-a,--text", args->text, "Read binary files as text");
    cmd->add_flag("--strict-paths", args->sources.strict_paths, xref::kStrictPathsHelp);
    add_jobs_option(cmd);
    // Runs once the subcommand is parsed. `ctx` is held by reference and so has to outlive the
    // parsing.
    cmd->callback([&ctx, args, ex] {
        args->explain_given = ex->count() > 0;
        ctx.status = run_check(*args);
    });
}

} // namespace tarnock::cli
