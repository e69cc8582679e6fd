#include "server.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <unordered_map>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "analysis.hpp"
#include "bound.hpp"
#include "model.hpp"
#include "tarnock/vb.hpp"
#include "tarnock/version.hpp"
#include "text.hpp"
#include "transport.hpp"
#include "uri.hpp"
#include "workspace.hpp"

namespace tarnock::lsp {
namespace {

// The most bytes of a file read from disk.
constexpr size_t kMaxFileBytes = size_t{64} << 20;
constexpr size_t kMaxWorkspaceSymbols = 200;

bool class_like(Kind module) { return module != Kind::module; }

int symbol_kind(Kind k, Kind module) {
    switch (k) {
    case Kind::sub:
    case Kind::function:
        return class_like(module) ? 6 : 12;
    case Kind::propget:
    case Kind::proplet:
    case Kind::propset:
        return 7;
    case Kind::declare:
        return 12;
    case Kind::constant:
        return 14;
    case Kind::variable:
        return class_like(module) ? 8 : 13;
    case Kind::type:
        return 23;
    case Kind::field:
        return 8;
    case Kind::enumeration:
        return 10;
    case Kind::enumerator:
        return 22;
    case Kind::event:
        return 24;
    case Kind::module:
        return 2;
    default:
        return 5;
    }
}

json position_json(const Position &p) { return {{"line", p.line}, {"character", p.character}}; }
json range_json(const Range &r) {
    return {{"start", position_json(r.start)}, {"end", position_json(r.end)}};
}

Position position_from(const json &p) {
    return {p.at("line").get<size_t>(), p.at("character").get<size_t>()};
}
Range range_from(const json &r) {
    return {position_from(r.at("start")), position_from(r.at("end"))};
}

json error_response(const json &id, int code, const std::string &message) {
    return {{"jsonrpc", "2.0"}, {"id", id}, {"error", {{"code", code}, {"message", message}}}};
}

json result_response(const json &id, json result) {
    return {{"jsonrpc", "2.0"}, {"id", id}, {"result", std::move(result)}};
}

json notification(const std::string &method, json params) {
    return {{"jsonrpc", "2.0"}, {"method", method}, {"params", std::move(params)}};
}

// The messages the reader thread hands to the main thread.
struct Inbox {
    std::mutex mutex;
    std::condition_variable ready;
    std::deque<Message> messages;
    bool closed = false;
    std::set<std::string> cancelled; // ids, as JSON text
};

void read_messages(std::shared_ptr<Inbox> inbox, std::shared_ptr<Writer> out, int in_fd) {
    FdSource source(in_fd);
    Framer framer(source);
    std::string body;
    for (;;) {
        const Frame frame = framer.next(body);
        if (frame == Frame::end || frame == Frame::truncated) break;
        if (frame != Frame::message) {
            const char *why = frame == Frame::body_too_big ? "message over 64 MB refused"
                              : frame == Frame::header_too_big
                                  ? "message header over 8 KB refused"
                                  : "message header without a valid Content-Length";
            out->send(error_response(nullptr, error_code::invalid_request, why));
            continue;
        }
        Message m = parse_message(body);
        if (m.kind == MessageKind::parse_error) {
            out->send(error_response(nullptr, error_code::parse_error, m.error));
            continue;
        }
        if (m.kind == MessageKind::invalid_request) {
            out->send(error_response(m.id, error_code::invalid_request, m.error));
            continue;
        }
        std::lock_guard lock(inbox->mutex);
        if (m.kind == MessageKind::notification && m.method == "$/cancelRequest") {
            if (m.params.is_object() && m.params.contains("id"))
                inbox->cancelled.insert(m.params["id"].dump());
            continue;
        }
        inbox->messages.push_back(std::move(m));
        inbox->ready.notify_one();
    }
    std::lock_guard lock(inbox->mutex);
    inbox->closed = true;
    inbox->ready.notify_one();
}

struct OpenDoc {
    std::string uri;
    Document doc;
    Analysis analysis;
};

// What the server and its loader share.
struct State {
    Encoding encoding = Encoding::utf16;
    Index index;
    // Every file bound; the loader's threads and the main thread share it.
    Bound bound{std::min(8u, std::max(1u, std::thread::hardware_concurrency()))};
    std::shared_ptr<Writer> out;
    bool progress = false; // the client takes window/workDoneProgress
    std::atomic<bool> stop{false};

    // Files whose last diagnostics were not empty.
    std::mutex diagnosed_mutex;
    std::set<std::string> diagnosed;

    // The requests the server sent, by id, until they are answered.
    std::mutex replies_mutex;
    std::condition_variable replied;
    std::set<long long> awaiting;
    std::atomic<long long> next_id{1};

    void publish(const std::string &uri, const std::string &key, json diagnostics,
                 std::optional<int> version = std::nullopt) {
        {
            std::lock_guard lock(diagnosed_mutex);
            if (diagnostics.empty()) {
                if (!diagnosed.erase(key) && !version) return;
            } else {
                diagnosed.insert(key);
            }
        }
        json params = {{"uri", uri}, {"diagnostics", std::move(diagnostics)}};
        if (version) params["version"] = *version;
        out->send(notification("textDocument/publishDiagnostics", std::move(params)));
    }

    // Sends a request and waits a while for its answer; false without one.
    bool ask(const std::string &method, json params) {
        const long long id = next_id++;
        {
            std::lock_guard lock(replies_mutex);
            awaiting.insert(id);
        }
        out->send({{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", params}});
        std::unique_lock lock(replies_mutex);
        const bool got = replied.wait_for(lock, std::chrono::seconds(5),
                                          [&] { return !awaiting.count(id) || stop.load(); });
        awaiting.erase(id);
        return got && !stop;
    }
    void answered(long long id) {
        std::lock_guard lock(replies_mutex);
        if (awaiting.erase(id)) replied.notify_all();
    }
};

json problems_json(const Analysis &a, const Document &doc, Encoding encoding) {
    json out = json::array();
    for (const Problem &p : a.problems) {
        const Range r{doc.position(p.at.line, p.at.column, encoding),
                      doc.position(p.at.line, p.at.column + p.at.length, encoding)};
        out.push_back({{"range", range_json(r)},
                       {"severity", 1},
                       {"source", "tarnock"},
                       {"message", cp1252_to_utf8(p.message)}});
    }
    return out;
}

// The loader's jobs, done one at a time on its thread.
struct Job {
    enum Kind : uint8_t { load_folder, drop_folder, changed, deleted } kind;
    std::string path;
};

class Loader {
  public:
    explicit Loader(State &state) : state_(state), thread_([this] { run(); }) {}
    ~Loader() {
        {
            std::lock_guard lock(mutex_);
            state_.stop = true;
        }
        ready_.notify_one();
        state_.replied.notify_all();
        thread_.join();
    }
    void add(Job job) {
        std::lock_guard lock(mutex_);
        jobs_.push_back(std::move(job));
        ready_.notify_one();
    }

  private:
    void run();
    void load(const std::string &folder);
    // Reads, indexes and diagnoses a file; its bytes for the bound
    // workspace, or nothing when it cannot be read (and is gone).
    std::optional<std::string> index_file(const std::string &path);
    void publish_projects(const std::vector<std::string> &projects,
                          const std::vector<ProjectProblem> &problems);

    State &state_;
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<Job> jobs_;
    std::set<std::string> folders_;
    std::thread thread_;
};

void Loader::run() {
    for (;;) {
        Job job;
        {
            std::unique_lock lock(mutex_);
            ready_.wait(lock, [&] { return state_.stop || !jobs_.empty(); });
            if (state_.stop) return;
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        try {
            switch (job.kind) {
            case Job::load_folder:
                load(job.path);
                break;
            case Job::drop_folder: {
                folders_.erase(job.path);
                const std::string prefix = job.path + "/";
                std::vector<std::string> gone;
                {
                    std::lock_guard lock(state_.diagnosed_mutex);
                    for (const std::string &d : state_.diagnosed)
                        if (d.starts_with(prefix)) gone.push_back(d);
                }
                for (const std::string &g : gone)
                    state_.publish(path_to_uri(g), g, json::array());
                state_.index.remove_under(prefix);
                state_.bound.remove_under(prefix);
                break;
            }
            case Job::changed:
                if (job.path.ends_with(".vbp") || job.path.ends_with(".vbg") ||
                    job.path.ends_with(".VBP") || job.path.ends_with(".VBG")) {
                    std::vector<std::string> sources;
                    const auto problems = read_project(job.path, sources);
                    publish_projects({job.path}, problems);
                    std::vector<std::pair<std::string, std::string>> files;
                    std::string text;
                    if (read_file(job.path, text, kMaxFileBytes))
                        files.emplace_back(job.path, std::move(text));
                    for (const std::string &s : sources)
                        if (!state_.index.has(s))
                            if (auto bytes = index_file(s))
                                files.emplace_back(s, std::move(*bytes));
                    state_.bound.load(std::move(files));
                } else if (auto bytes = index_file(job.path)) {
                    state_.bound.disk(job.path, std::move(*bytes));
                } else {
                    state_.bound.gone(job.path);
                }
                break;
            case Job::deleted:
                if (!state_.index.is_open(job.path)) {
                    state_.index.remove(job.path);
                    state_.publish(path_to_uri(job.path), job.path, json::array());
                }
                state_.bound.gone(job.path);
                break;
            }
        } catch (const std::exception &) {
            // A file that cannot be read is left out; the rest goes on.
        }
    }
}

std::optional<std::string> Loader::index_file(const std::string &path) {
    std::string bytes;
    if (!read_file(path, bytes, kMaxFileBytes)) {
        if (!state_.index.is_open(path)) {
            state_.index.remove(path);
            state_.publish(path_to_uri(path), path, json::array());
        }
        return std::nullopt;
    }
    Document doc;
    doc.set_file(std::move(bytes));
    if (!state_.index.is_open(path)) {
        const Analysis analysis = analyse(path, doc.bytes());
        state_.index.put(path, make_entry(analysis, doc, state_.encoding), true);
        state_.publish(path_to_uri(path), path, problems_json(analysis, doc, state_.encoding));
    }
    return std::string(doc.bytes());
}

void Loader::publish_projects(const std::vector<std::string> &projects,
                              const std::vector<ProjectProblem> &problems) {
    for (const std::string &p : projects) {
        json list = json::array();
        for (const ProjectProblem &q : problems) {
            if (q.project != p) continue;
            const json at = {{"line", q.line}, {"character", 0}};
            const json end = {{"line", q.line}, {"character", 10000}};
            list.push_back({{"range", {{"start", at}, {"end", end}}},
                            {"severity", 1},
                            {"source", "tarnock"},
                            {"message", cp1252_to_utf8(q.message)}});
        }
        state_.publish(path_to_uri(p), p, std::move(list));
    }
}

void Loader::load(const std::string &folder) {
    if (!folders_.insert(folder).second) return;
    std::string token;
    if (state_.progress) {
        token = "tarnock/load/" + std::to_string(state_.next_id.load());
        if (!state_.ask("window/workDoneProgress/create", {{"token", token}})) token.clear();
    }
    const auto progress = [&](json value) {
        if (!token.empty())
            state_.out->send(notification("$/progress", {{"token", token}, {"value", value}}));
    };
    progress({{"kind", "begin"}, {"title", "Indexing VB sources"}, {"percentage", 0}});
    FolderFiles files = find_files(folder);
    std::vector<std::string> projects = files.projects;
    for (const ProjectProblem &p : files.problems)
        if (std::find(projects.begin(), projects.end(), p.project) == projects.end())
            projects.push_back(p.project);
    publish_projects(projects, files.problems);
    const size_t n = files.sources.size();
    size_t reported = 0;
    std::vector<std::pair<std::string, std::string>> texts;
    for (const std::string &p : files.projects) {
        std::string text;
        if (read_file(p, text, kMaxFileBytes)) texts.emplace_back(p, std::move(text));
    }
    for (size_t i = 0; i < n && !state_.stop; ++i) {
        if (auto bytes = index_file(files.sources[i]))
            texts.emplace_back(files.sources[i], std::move(*bytes));
        const size_t percent = (i + 1) * 100 / n;
        if (percent >= reported + 5) {
            reported = percent;
            progress({{"kind", "report"},
                      {"message", std::to_string(i + 1) + "/" + std::to_string(n) + " files"},
                      {"percentage", percent}});
        }
    }
    progress({{"kind", "report"}, {"message", "binding " + std::to_string(n) + " files"}});
    state_.index.sort();
    // Hover waits for the binding from here on, and then has it: the names'
    // declarations are no longer needed.
    state_.index.forget_declarations();
    state_.bound.load(std::move(texts));
#if defined(__GLIBC__)
    // The reading threads' freed memory back to the system.
    malloc_trim(0);
#endif
    progress({{"kind", "end"}, {"message", std::to_string(n) + " files"}});
}

// Finds a name's declarations by the name: a local of the procedure the
// place is in, then the file's own, then those of other files that are not
// private.
class NameModel : public Model {
  public:
    NameModel(State &state, std::unordered_map<std::string, OpenDoc> &docs)
        : state_(state), docs_(docs) {}

    std::vector<Found> declarations_at(const std::string &path, size_t offset) override {
        std::vector<Found> found;
        const auto it = docs_.find(path);
        if (it == docs_.end()) return found;
        const Document &doc = it->second.doc;
        const size_t line = doc.line_of(offset);
        const Span name = lsp::name_at(doc.line(line), line, offset - doc.line_start(line));
        if (name.length == 0) return found;
        const std::string word(doc.line(line).substr(name.column, name.length));
        const auto range = [&](const Declaration &d) {
            return Range{doc.position(d.at.line, d.at.column, state_.encoding),
                         doc.position(d.at.line, d.at.column + d.at.length, state_.encoding)};
        };
        const std::vector<Declaration> &decls = it->second.analysis.declarations;
        for (int pass = 0; pass < 2; ++pass)
            for (const Declaration &d : decls) {
                if (!vb::same_name(d.name, word) || d.kind == Kind::label) continue;
                const bool local = d.local;
                if (pass == 0 && local && line >= d.scope_first && line <= d.scope_last)
                    found.push_back({path, d, range(d)});
                if (pass == 1 && !local) found.push_back({path, d, range(d)});
            }
        for (Index::Named &n : state_.index.declarations_named(word, path))
            found.push_back({std::move(n.path), std::move(n.declaration), n.range});
        return found;
    }

  private:
    State &state_;
    std::unordered_map<std::string, OpenDoc> &docs_;
};

class Server {
  public:
    Server(int in_fd, int out_fd)
        : inbox_(std::make_shared<Inbox>()), out_(std::make_shared<Writer>(out_fd)) {
        state_.out = out_;
        std::thread(read_messages, inbox_, out_, in_fd).detach();
    }
    int run();

  private:
    // The result of a request, or an error (code, message) to answer.
    using Result = json;
    struct Failure {
        int code;
        std::string message;
    };
    void request(const Message &m);
    void notify(const Message &m);
    Result initialize(const json &params);
    void initialized();
    void open(const json &params);
    void change(const json &params);
    void close(const json &params);
    void watched(const json &params);
    void folders(const json &params);
    Result document_symbols(const json &params);
    Result folding_ranges(const json &params);
    Result hover(const json &params);
    Result workspace_symbols(const json &params);
    Result definition(const json &params);
    Result references(const json &params, bool highlight);
    Result implementation(const json &params);
    Result prepare_rename(const json &params);
    Result rename(const json &params);
    Result completion(const json &params);
    Result signature_help(const json &params);
    // The open documents for the bound workspace's positions.
    OpenDocs open_docs() {
        return [this](const std::string &path) -> const Document * {
            const auto it = docs_.find(path);
            return it == docs_.end() ? nullptr : &it->second.doc;
        };
    }
    json location_json(const std::string &path, const Range &range) {
        std::string uri = path_to_uri(path);
        if (const auto it = docs_.find(path); it != docs_.end()) uri = it->second.uri;
        return {{"uri", uri}, {"range", range_json(range)}};
    }
    void analysed(const std::string &key, OpenDoc &d, std::optional<int> version);
    // The open document of a params' textDocument, read from disk when it
    // is not open (and then kept only for this request).
    OpenDoc *document(const json &params, std::string &key);

    std::shared_ptr<Inbox> inbox_;
    std::shared_ptr<Writer> out_;
    State state_;
    std::unordered_map<std::string, OpenDoc> docs_;
    OpenDoc scratch_;
    NameModel model_{state_, docs_};
    std::unique_ptr<Loader> loader_;
    std::vector<std::string> folders_;
    bool initialized_ = false, shut_down_ = false;
    bool markdown_ = false, hierarchical_ = true, watch_registration_ = false;
    bool prepare_support_ = false;
    std::optional<int> exit_code_;
};

std::string key_of(const std::string &uri) {
    if (auto path = uri_to_path(uri)) return *path;
    return uri;
}

int Server::run() {
    for (;;) {
        Message m;
        {
            std::unique_lock lock(inbox_->mutex);
            inbox_->ready.wait(lock, [&] { return inbox_->closed || !inbox_->messages.empty(); });
            if (inbox_->messages.empty()) break; // the input ended
            m = std::move(inbox_->messages.front());
            inbox_->messages.pop_front();
        }
        if (m.kind == MessageKind::response) {
            if (m.id.is_number_integer()) state_.answered(m.id.get<long long>());
        } else if (m.kind == MessageKind::request) {
            request(m);
        } else {
            notify(m);
        }
        if (exit_code_) break;
        if (out_->failed()) return 1;
    }
    loader_.reset();
    if (exit_code_) return *exit_code_;
    return shut_down_ ? 0 : 1;
}

void Server::request(const Message &m) {
    {
        std::lock_guard lock(inbox_->mutex);
        if (inbox_->cancelled.erase(m.id.dump())) {
            out_->send(error_response(m.id, error_code::request_cancelled, "request cancelled"));
            return;
        }
    }
    if (!initialized_ && m.method != "initialize") {
        out_->send(
            error_response(m.id, error_code::server_not_initialized, "server not initialized"));
        return;
    }
    if (shut_down_) {
        out_->send(error_response(m.id, error_code::invalid_request, "server shut down"));
        return;
    }
    const json params = m.params.is_null() ? json::object() : m.params;
    try {
        Result result;
        if (m.method == "initialize") {
            if (initialized_) {
                out_->send(
                    error_response(m.id, error_code::invalid_request, "initialize sent twice"));
                return;
            }
            result = initialize(params);
        } else if (m.method == "shutdown") {
            shut_down_ = true;
            result = nullptr;
        } else if (m.method == "textDocument/documentSymbol") {
            result = document_symbols(params);
        } else if (m.method == "textDocument/foldingRange") {
            result = folding_ranges(params);
        } else if (m.method == "textDocument/hover") {
            result = hover(params);
        } else if (m.method == "workspace/symbol") {
            result = workspace_symbols(params);
        } else if (m.method == "textDocument/definition" ||
                   m.method == "textDocument/declaration") {
            result = definition(params);
        } else if (m.method == "textDocument/references") {
            result = references(params, false);
        } else if (m.method == "textDocument/documentHighlight") {
            result = references(params, true);
        } else if (m.method == "textDocument/implementation") {
            result = implementation(params);
        } else if (m.method == "textDocument/prepareRename") {
            result = prepare_rename(params);
        } else if (m.method == "textDocument/rename") {
            result = rename(params);
        } else if (m.method == "textDocument/completion") {
            result = completion(params);
        } else if (m.method == "textDocument/signatureHelp") {
            result = signature_help(params);
        } else {
            out_->send(
                error_response(m.id, error_code::method_not_found, "unknown method: " + m.method));
            return;
        }
        out_->send(result_response(m.id, std::move(result)));
    } catch (const Failure &f) {
        out_->send(error_response(m.id, f.code, f.message));
    } catch (const json::exception &e) {
        out_->send(error_response(m.id, error_code::invalid_params, e.what()));
    } catch (const std::exception &e) {
        out_->send(error_response(m.id, error_code::internal_error, e.what()));
    }
}

void Server::notify(const Message &m) {
    if (m.method == "exit") {
        exit_code_ = shut_down_ ? 0 : 1;
        return;
    }
    if (!initialized_ || shut_down_) return;
    const json params = m.params.is_null() ? json::object() : m.params;
    try {
        if (m.method == "initialized")
            initialized();
        else if (m.method == "textDocument/didOpen")
            open(params);
        else if (m.method == "textDocument/didChange")
            change(params);
        else if (m.method == "textDocument/didClose")
            close(params);
        else if (m.method == "workspace/didChangeWatchedFiles")
            watched(params);
        else if (m.method == "workspace/didChangeWorkspaceFolders")
            folders(params);
    } catch (const std::exception &) {
        // A notification has no answer: one that cannot be taken is dropped.
    }
}

Server::Result Server::initialize(const json &params) {
    const json caps = params.value("capabilities", json::object());
    const json general = caps.value("general", json::object());
    for (const json &e : general.value("positionEncodings", json::array()))
        if (e == "utf-8") state_.encoding = Encoding::utf8;
    state_.bound.set_encoding(state_.encoding);
    const json text = caps.value("textDocument", json::object());
    prepare_support_ = text.value("rename", json::object()).value("prepareSupport", false);
    for (const json &f : text.value("hover", json::object()).value("contentFormat", json::array()))
        if (f == "markdown") markdown_ = true;
    hierarchical_ = text.value("documentSymbol", json::object())
                        .value("hierarchicalDocumentSymbolSupport", false);
    state_.progress = caps.value("window", json::object()).value("workDoneProgress", false);
    watch_registration_ = caps.value("workspace", json::object())
                              .value("didChangeWatchedFiles", json::object())
                              .value("dynamicRegistration", false);
    const auto folders = params.find("workspaceFolders");
    if (folders != params.end() && folders->is_array()) {
        for (const json &f : *folders)
            if (auto p = uri_to_path(f.at("uri").get<std::string>())) folders_.push_back(*p);
    } else if (params.contains("rootUri") && params["rootUri"].is_string()) {
        if (auto p = uri_to_path(params["rootUri"].get<std::string>())) folders_.push_back(*p);
    } else if (params.contains("rootPath") && params["rootPath"].is_string()) {
        folders_.push_back(params["rootPath"].get<std::string>());
    }
    initialized_ = true;
    json capabilities = {
        {"positionEncoding", state_.encoding == Encoding::utf8 ? "utf-8" : "utf-16"},
        {"textDocumentSync", {{"openClose", true}, {"change", 2}}},
        {"documentSymbolProvider", true},
        {"workspaceSymbolProvider", true},
        {"foldingRangeProvider", true},
        {"hoverProvider", true},
        {"workspace", {{"workspaceFolders", {{"supported", true}, {"changeNotifications", true}}}}},
    };
    capabilities["definitionProvider"] = true;
    capabilities["declarationProvider"] = true;
    capabilities["referencesProvider"] = true;
    capabilities["documentHighlightProvider"] = true;
    capabilities["implementationProvider"] = true;
    capabilities["renameProvider"] =
        prepare_support_ ? json{{"prepareProvider", true}} : json(true);
    capabilities["completionProvider"] = {{"triggerCharacters", {"."}}};
    capabilities["signatureHelpProvider"] = {{"triggerCharacters", {"(", ","}},
                                             {"retriggerCharacters", {" "}}};
    return {{"capabilities", capabilities},
            {"serverInfo", {{"name", "tarnock"}, {"version", std::string(tarnock::version())}}}};
}

void Server::initialized() {
    loader_ = std::make_unique<Loader>(state_);
    if (watch_registration_) {
        json watchers = json::array();
        for (const char *glob : {"**/*.{bas,cls,frm,ctl,pag,dob,dsr,vb,vbs,bi}",
                                 "**/*.{BAS,CLS,FRM,CTL}", "**/*.{vbp,vbg,VBP,VBG}"})
            watchers.push_back({{"globPattern", glob}});
        out_->send({{"jsonrpc", "2.0"},
                    {"id", "tarnock/watch"},
                    {"method", "client/registerCapability"},
                    {"params",
                     {{"registrations",
                       {{{"id", "tarnock-watch"},
                         {"method", "workspace/didChangeWatchedFiles"},
                         {"registerOptions", {{"watchers", watchers}}}}}}}}});
    }
    for (const std::string &f : folders_)
        loader_->add({Job::load_folder, f});
}

void Server::analysed(const std::string &key, OpenDoc &d, std::optional<int> version) {
    d.analysis = analyse(key, d.doc.bytes());
    state_.index.put(key, make_entry(d.analysis, d.doc, state_.encoding), false);
    state_.publish(d.uri, key, problems_json(d.analysis, d.doc, state_.encoding),
                   version ? version : std::optional<int>(0));
}

void Server::open(const json &params) {
    const json &td = params.at("textDocument");
    const std::string uri = td.at("uri").get<std::string>();
    const std::string key = key_of(uri);
    OpenDoc &d = docs_[key];
    d.uri = uri;
    d.doc.set_utf8(td.at("text").get<std::string>());
    state_.index.set_open(key, true);
    state_.bound.open(key, std::string(d.doc.bytes()));
    analysed(key, d, td.value("version", 0));
}

void Server::change(const json &params) {
    const json &td = params.at("textDocument");
    const std::string key = key_of(td.at("uri").get<std::string>());
    const auto it = docs_.find(key);
    if (it == docs_.end()) return;
    OpenDoc &d = it->second;
    for (const json &c : params.at("contentChanges")) {
        const std::string text = c.at("text").get<std::string>();
        if (c.contains("range"))
            d.doc.apply(range_from(c["range"]), text, state_.encoding);
        else
            d.doc.set_utf8(text);
    }
    state_.bound.open(key, std::string(d.doc.bytes()));
    analysed(key, d, td.value("version", 0));
}

void Server::close(const json &params) {
    const std::string uri = params.at("textDocument").at("uri").get<std::string>();
    const std::string key = key_of(uri);
    if (!docs_.erase(key)) return;
    state_.index.set_open(key, false);
    state_.bound.close(key);
    // The file on disk takes the editor's place; without one, its symbols go.
    if (uri_to_path(uri) && loader_) {
        loader_->add({Job::changed, key});
    } else {
        state_.index.remove(key);
        state_.bound.gone(key);
        state_.publish(uri, key, json::array());
    }
}

void Server::watched(const json &params) {
    if (!loader_) return;
    for (const json &c : params.at("changes")) {
        const auto path = uri_to_path(c.at("uri").get<std::string>());
        if (!path) continue;
        const int type = c.at("type").get<int>();
        const bool known = basic_source(*path) || path->ends_with(".vbp") ||
                           path->ends_with(".vbg") || path->ends_with(".VBP") ||
                           path->ends_with(".VBG");
        if (!known) continue;
        loader_->add({type == 3 ? Job::deleted : Job::changed, *path});
    }
}

void Server::folders(const json &params) {
    if (!loader_) return;
    const json &event = params.at("event");
    for (const json &f : event.value("removed", json::array()))
        if (auto p = uri_to_path(f.at("uri").get<std::string>()))
            loader_->add({Job::drop_folder, *p});
    for (const json &f : event.value("added", json::array()))
        if (auto p = uri_to_path(f.at("uri").get<std::string>()))
            loader_->add({Job::load_folder, *p});
}

OpenDoc *Server::document(const json &params, std::string &key) {
    const std::string uri = params.at("textDocument").at("uri").get<std::string>();
    key = key_of(uri);
    const auto it = docs_.find(key);
    if (it != docs_.end()) return &it->second;
    std::string bytes;
    if (!uri_to_path(uri) || !read_file(key, bytes, kMaxFileBytes)) return nullptr;
    scratch_.uri = uri;
    scratch_.doc.set_file(std::move(bytes));
    scratch_.analysis = analyse(key, scratch_.doc.bytes());
    return &scratch_;
}

json document_symbol(const Symbol &s, const Document &doc, Encoding encoding, Kind module,
                     bool top) {
    const Range name{doc.position(s.name_at.line, s.name_at.column, encoding),
                     doc.position(s.name_at.line, s.name_at.column + s.name_at.length, encoding)};
    Range whole{doc.position(s.first_line, 0, encoding),
                doc.position(s.last_line, SIZE_MAX, encoding)};
    if (top) whole = {{0, 0}, doc.position(doc.bytes().size(), encoding)};
    json out = {{"name", cp1252_to_utf8(s.name)},
                {"kind", top ? symbol_kind(module, module) : symbol_kind(s.kind, module)},
                {"range", range_json(whole)},
                {"selectionRange", range_json(name)}};
    if (!s.detail.empty()) out["detail"] = cp1252_to_utf8(s.detail);
    if (!s.children.empty()) {
        json children = json::array();
        for (const Symbol &c : s.children)
            children.push_back(document_symbol(c, doc, encoding, module, false));
        out["children"] = std::move(children);
    }
    return out;
}

void flat_symbols(const Symbol &s, const std::string &container, const OpenDoc &d,
                  Encoding encoding, Kind module, json &out) {
    for (const Symbol &c : s.children) {
        const json tree = document_symbol(c, d.doc, encoding, module, false);
        out.push_back({{"name", tree["name"]},
                       {"kind", tree["kind"]},
                       {"containerName", container},
                       {"location", {{"uri", d.uri}, {"range", tree["range"]}}}});
        flat_symbols(c, cp1252_to_utf8(c.name), d, encoding, module, out);
    }
}

Server::Result Server::document_symbols(const json &params) {
    std::string key;
    const OpenDoc *d = document(params, key);
    if (!d) return nullptr;
    const Symbol &module = d->analysis.module;
    if (!hierarchical_) {
        json out = json::array();
        flat_symbols(module, cp1252_to_utf8(module.name), *d, state_.encoding, module.kind, out);
        return out;
    }
    return json::array({document_symbol(module, d->doc, state_.encoding, module.kind, true)});
}

Server::Result Server::folding_ranges(const json &params) {
    std::string key;
    const OpenDoc *d = document(params, key);
    if (!d) return nullptr;
    json out = json::array();
    for (const Fold &f : d->analysis.folds) {
        json range = {{"startLine", f.first_line}, {"endLine", f.last_line}};
        if (f.comment) range["kind"] = "comment";
        out.push_back(std::move(range));
    }
    return out;
}

Server::Result Server::hover(const json &params) {
    std::string key;
    OpenDoc *d = document(params, key);
    if (!d) return nullptr;
    const Position at = position_from(params.at("position"));
    // From the binding: the one declaration the name stands for.
    if (const auto h = state_.bound.hover(key, at, open_docs()); h && !h->builtin) {
        const std::string text = cp1252_to_utf8(h->text), scope = cp1252_to_utf8(h->scope);
        std::string value;
        const std::string file = h->path.substr(h->path.rfind('/') + 1);
        if (markdown_) {
            value = "```vb\n" + text + "\n```\n" + scope;
            if (h->path != key) value += " (" + file + ")";
            if (!h->comment.empty()) value += "\n\n---\n\n" + cp1252_to_utf8(h->comment);
        } else {
            value = text + "\n" + scope;
            if (h->path != key) value += " (" + file + ")";
            if (!h->comment.empty()) value += "\n\n" + cp1252_to_utf8(h->comment);
        }
        return {{"contents", {{"kind", markdown_ ? "markdown" : "plaintext"}, {"value", value}}},
                {"range", range_json(h->range)}};
    } else if (h && h->builtin) {
        const std::string name = cp1252_to_utf8(h->text);
        const std::string value =
            markdown_ ? "```vb\n" + name + "\n```\nVB runtime" : name + "\nVB runtime";
        return {{"contents", {{"kind", markdown_ ? "markdown" : "plaintext"}, {"value", value}}},
                {"range", range_json(h->range)}};
    }
    // Not bound (a file the workspace has not read yet): by the name.
    if (d == &scratch_) return nullptr;
    const size_t offset = d->doc.offset(position_from(params.at("position")), state_.encoding);
    const std::vector<Found> found = model_.declarations_at(key, offset);
    if (found.empty()) return nullptr;
    const Found &best = found.front();
    const Declaration &decl = best.declaration;
    std::string value;
    const std::string text = cp1252_to_utf8(decl.text);
    const std::string scope = scope_words(decl);
    if (markdown_) {
        value = "```vb\n" + text + "\n```\n" + cp1252_to_utf8(scope);
        if (best.path != key) value += " (" + best.path.substr(best.path.rfind('/') + 1) + ")";
        if (!decl.comment.empty()) value += "\n\n---\n\n" + cp1252_to_utf8(decl.comment);
    } else {
        value = text + "\n" + cp1252_to_utf8(scope);
        if (!decl.comment.empty()) value += "\n\n" + cp1252_to_utf8(decl.comment);
    }
    if (found.size() > 1)
        value += "\n\n(" + std::to_string(found.size() - 1) + " more of this name)";
    const size_t line = d->doc.line_of(offset);
    const Span name = name_at(d->doc.line(line), line, offset - d->doc.line_start(line));
    const Range range{d->doc.position(line, name.column, state_.encoding),
                      d->doc.position(line, name.column + name.length, state_.encoding)};
    return {{"contents", {{"kind", markdown_ ? "markdown" : "plaintext"}, {"value", value}}},
            {"range", range_json(range)}};
}

std::string text_path(const json &params) {
    return key_of(params.at("textDocument").at("uri").get<std::string>());
}

Server::Result Server::definition(const json &params) {
    const auto loc = state_.bound.definition(text_path(params),
                                             position_from(params.at("position")), open_docs());
    if (!loc) return nullptr;
    return location_json(loc->path, loc->range);
}

Server::Result Server::references(const json &params, bool highlight) {
    const bool declaration =
        params.value("context", json::object()).value("includeDeclaration", highlight);
    const auto refs =
        state_.bound.references(text_path(params), position_from(params.at("position")),
                                highlight || declaration, highlight, open_docs());
    if (!refs) return nullptr;
    json out = json::array();
    for (const Reference &r : *refs) {
        if (highlight)
            out.push_back({{"range", range_json(r.range)}, {"kind", r.write ? 3 : 2}});
        else
            out.push_back(location_json(r.path, r.range));
    }
    return out;
}

Server::Result Server::implementation(const json &params) {
    json out = json::array();
    for (const Location &l : state_.bound.implementations(
             text_path(params), position_from(params.at("position")), open_docs()))
        out.push_back(location_json(l.path, l.range));
    return out;
}

// A request that cannot be done, with the reason for the user.
constexpr int kRequestFailed = -32803;

Server::Result Server::prepare_rename(const json &params) {
    auto r = state_.bound.prepare_rename(text_path(params), position_from(params.at("position")),
                                         open_docs());
    if (auto *why = std::get_if<std::string>(&r)) throw Failure{kRequestFailed, *why};
    const auto &[range, name] = std::get<std::pair<Range, std::string>>(r);
    return {{"range", range_json(range)}, {"placeholder", cp1252_to_utf8(name)}};
}

Server::Result Server::rename(const json &params) {
    // The new name as the file will hold it.
    std::string name;
    std::vector<Replaced> lacking;
    utf8_to_cp1252(params.at("newName").get<std::string>(), name, lacking);
    if (!lacking.empty())
        throw Failure{kRequestFailed, "the new name has a character Windows-1252 lacks"};
    auto r = state_.bound.rename(text_path(params), position_from(params.at("position")), name,
                                 open_docs());
    if (auto *why = std::get_if<std::string>(&r))
        throw Failure{kRequestFailed, cp1252_to_utf8(*why)};
    json changes = json::object();
    for (const auto &[path, list] : std::get<FileEdits>(r)) {
        json edits = json::array();
        for (const auto &[range, text] : list)
            edits.push_back({{"range", range_json(range)}, {"newText", cp1252_to_utf8(text)}});
        changes[location_json(path, {})["uri"].get<std::string>()] = std::move(edits);
    }
    return {{"changes", std::move(changes)}};
}

int completion_kind(Kind k) {
    switch (k) {
    case Kind::sub:
    case Kind::function:
    case Kind::declare:
        return 3; // Function
    case Kind::propget:
    case Kind::proplet:
    case Kind::propset:
        return 10; // Property
    case Kind::constant:
        return 21; // Constant
    case Kind::type:
        return 22; // Struct
    case Kind::field:
        return 5; // Field
    case Kind::enumeration:
        return 13; // Enum
    case Kind::enumerator:
        return 20; // EnumMember
    case Kind::event:
        return 23; // Event
    case Kind::module:
        return 9; // Module
    case Kind::class_module:
    case Kind::form:
    case Kind::usercontrol:
    case Kind::propertypage:
    case Kind::userdocument:
    case Kind::designer:
        return 7; // Class
    default:
        return 6; // Variable
    }
}

Server::Result Server::completion(const json &params) {
    bool complete = true;
    const auto items = state_.bound.completion(
        text_path(params), position_from(params.at("position")), open_docs(), complete);
    json list = json::array();
    for (const CompletionItem &i : items)
        list.push_back({{"label", cp1252_to_utf8(i.label)},
                        {"kind", completion_kind(i.kind)},
                        {"detail", cp1252_to_utf8(i.detail)}});
    return {{"isIncomplete", !complete}, {"items", std::move(list)}};
}

Server::Result Server::signature_help(const json &params) {
    const auto sig = state_.bound.signature(text_path(params), position_from(params.at("position")),
                                            open_docs());
    if (!sig) return nullptr;
    json parameters = json::array();
    for (const auto &[from, to] : sig->parameters)
        parameters.push_back({{"label", {from, to}}});
    return {{"signatures", {{{"label", cp1252_to_utf8(sig->label)}, {"parameters", parameters}}}},
            {"activeSignature", 0},
            {"activeParameter", sig->active}};
}

Server::Result Server::workspace_symbols(const json &params) {
    const std::string query = params.value("query", std::string());
    // The query is UTF-8; names are compared as the index keeps them.
    json out = json::array();
    for (const Index::Hit &h : state_.index.search(query, kMaxWorkspaceSymbols)) {
        std::string uri = path_to_uri(h.path);
        if (const auto it = docs_.find(h.path); it != docs_.end()) uri = it->second.uri;
        out.push_back({{"name", h.symbol.name},
                       {"kind", symbol_kind(h.symbol.kind, Kind::module)},
                       {"containerName", h.symbol.container},
                       {"location", {{"uri", uri}, {"range", range_json(h.symbol.range)}}}});
    }
    return out;
}

} // namespace

int serve(int in_fd, int out_fd) {
    Server server(in_fd, out_fd);
    return server.run();
}

} // namespace tarnock::lsp
