// A workspace of VB files, projects and groups in which every use of a name
// is bound to the declaration it names, as VB6 binds it, and kept bound as
// files are added, replaced and removed one at a time.
//
// Binding a plain name looks in the procedure (parameters, locals, labels),
// then the module (every declaration of its own, any access), then the
// Public names of the project's standard modules and the members of Public
// enums, then the project's modules by name, then the projects that this one
// references in its group, then the runtime's names (builtin). Q.X looks in
// what Q is: a module, a Type or Enum, a project, or a declaration whose type
// is one of the workspace's; Me.X in this module; .X in With Q as Q.X.
// Event handlers and Implements members are bound to what they handle.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "tarnock/vb/model.hpp"

namespace tarnock::vb {

using FileId = uint32_t;

// What a use binds to.
struct Target {
    enum Kind : uint8_t {
        declaration, // `file`'s declaration `decl`
        builtin,     // a name of the VB6 runtime or the VBA library
        external,    // a member of an object whose type the workspace does not declare
        unresolved,  // nothing in scope declares it
        none,        // not bound: a #Const name, a designer property
    };
    Kind kind = unresolved;
    // The use's role as binding settles it: a read of a procedure is a
    // call, a write of a function's name inside it its return.
    Role role = Role::read;
    FileId file = kNone;
    uint32_t decl = kNone;
    // The same declaration or answer, whatever the role.
    bool same(const Target &o) const { return kind == o.kind && file == o.file && decl == o.decl; }
};
std::string_view target_name(Target::Kind kind); // "builtin", "external", ...

// The bindings of one file's uses, a Target for each, held in 8 bytes each
// (the declaration, and the file, kind and role in one word): a workspace
// keeps one for every use of its sources. Read as a sequence of Target.
class Bindings {
  public:
    size_t size() const { return packed_.size(); }
    bool empty() const { return packed_.empty(); }
    Target operator[](size_t k) const { return unpack(packed_[k]); }
    void assign(size_t n, const Target &t) { packed_.assign(n, pack(t)); }
    void set(size_t k, const Target &t) { packed_[k] = pack(t); }
    void clear() { packed_ = {}; }
    // Calls fn(Target &) for each binding to a declaration of `file`, and
    // keeps what fn leaves in it.
    template <typename F> void update_bound_to(uint32_t file, F &&fn) {
        const uint64_t mask = uint64_t{kFiles} << 32 | uint64_t{7} << 58;
        const uint64_t want = uint64_t{file} << 32 | uint64_t{Target::declaration} << 58;
        for (uint64_t &v : packed_) {
            if ((v & mask) != want) continue;
            Target t = unpack(v);
            fn(t);
            v = pack(t);
        }
    }

    class iterator {
      public:
        using value_type = Target;
        using difference_type = std::ptrdiff_t;
        iterator() = default;
        explicit iterator(const uint64_t *at) : at_(at) {}
        Target operator*() const { return unpack(*at_); }
        iterator &operator++() {
            ++at_;
            return *this;
        }
        iterator operator++(int) {
            iterator was = *this;
            ++at_;
            return was;
        }
        bool operator==(const iterator &) const = default;

      private:
        const uint64_t *at_ = nullptr;
    };
    iterator begin() const { return iterator(packed_.data()); }
    iterator end() const { return iterator(packed_.data() + packed_.size()); }

    // File ids below this are held as they are; the workspace gives no more.
    static constexpr uint32_t kFiles = (1u << 26) - 1;

  private:
    // decl in the low 32 bits, then the file (26 bits, kFiles for kNone),
    // the kind and the role (3 bits each).
    static uint64_t pack(const Target &t) {
        const uint64_t file = t.file >= kFiles ? kFiles : t.file;
        return uint64_t{t.decl} | file << 32 | uint64_t{t.kind} << 58 |
               uint64_t{static_cast<uint8_t>(t.role)} << 61;
    }
    static Target unpack(uint64_t v) {
        Target t;
        t.decl = static_cast<uint32_t>(v);
        const auto file = static_cast<uint32_t>(v >> 32 & kFiles);
        t.file = file == kFiles ? kNone : file;
        t.kind = static_cast<Target::Kind>(v >> 58 & 7);
        t.role = static_cast<Role>(v >> 61 & 7);
        return t;
    }
    std::vector<uint64_t> packed_;
};

// Whether a name is one of the runtime's (the builtin table), any case.
bool builtin_name(std::string_view name);

class Workspace {
  public:
    Workspace();
    ~Workspace();
    Workspace(const Workspace &) = delete;
    Workspace &operator=(const Workspace &) = delete;

    // One file read apart from any workspace, made by prepare() on any
    // thread and given to load(): a source's model with what binding looks
    // up in it, a project's or group's text.
    class Prepared {
      public:
        Prepared();
        ~Prepared();
        Prepared(Prepared &&) noexcept;
        Prepared &operator=(Prepared &&) noexcept;
        bool empty() const; // made by Prepared(), not by prepare()

      private:
        friend class Workspace;
        struct Data;
        std::unique_ptr<Data> data_;
    };
    // Reads a file for load() as load() reads it; touches no workspace, so
    // that files can be read on any threads as they come.
    static Prepared prepare(std::string name, std::string text);

    // Adds the files, or replaces those of the same name, reading them on up
    // to `threads` threads, and binds them once. A name ending in .vbp is a
    // project, .vbg a group; any other is a BASIC source. The errors of each
    // file, in the order given.
    std::vector<Error> load(std::vector<std::pair<std::string, std::string>> files,
                            unsigned threads = 1);
    // As load(), for files already read by prepare(): only the binding
    // is left to do, on up to `threads` threads. The same files give the
    // same workspace either way. Empty ones are passed over.
    std::vector<Error> load_prepared(std::vector<Prepared> files, unsigned threads = 1);
    // Adds or replaces one file and brings every binding up to date: the file
    // is read again, and only the files whose bindings it can change are
    // bound again.
    std::vector<Error> set_file(std::string name, std::string text);
    // Removes a file; false when there is none of that name.
    bool remove_file(std::string_view name);
    // Frees the uses of a file's model (model(file).uses is empty after it)
    // and keeps their bindings, for a caller that has taken what it needs of
    // them: a listing of a workspace that is bound once. Any change after it
    // reads such files again first. May be called for different files at
    // once; has_file(file).
    void release_uses(FileId file);
    // Frees the bindings of a file (bindings(file) is empty after it), for a
    // caller that has taken what it needs of them. Any change after it binds
    // every file again. May be called for different files at once;
    // has_file(file).
    void release_bindings(FileId file);

    // The files by id; a removed file's id is not given again. At most
    // Bindings::kFiles files are held.
    FileId file_limit() const;
    bool has_file(FileId file) const;          // a source file, loaded and not removed
    const FileModel &model(FileId file) const; // has_file(file)
    std::optional<FileId> find_file(std::string_view name) const;

    // What stands at a place of a file: the declaration whose name covers the
    // place, else the use. Line and column 1-based, the column in bytes.
    struct Hit {
        bool declaration = false;
        uint32_t index = 0; // of the declaration or use in the file's model
    };
    std::optional<Hit> at(FileId file, uint64_t line, uint64_t column) const;
    // The use at a place (an event handler's name is a declaration and a use).
    std::optional<uint32_t> use_at(FileId file, uint64_t line, uint64_t column) const;

    // What a use of a file binds to.
    Target binding(FileId file, uint32_t use) const;
    // The declaration a place names: the declaration there, or what the use
    // there binds to.
    std::optional<Target> target_at(FileId file, uint64_t line, uint64_t column) const;
    // Calls fn(FileId, uint32_t use) for each use bound to the declaration,
    // by file id and then in the order of the file.
    template <typename F> void for_each_use_of(FileId file, uint32_t decl, F &&fn) const {
        const Target want{Target::declaration, Role::read, file, decl};
        for (FileId f = 0; f < file_limit(); ++f) {
            if (!has_file(f)) continue;
            const Bindings &b = bindings(f);
            for (uint32_t u = 0; u < b.size(); ++u)
                if (b[u].same(want)) fn(f, u);
        }
    }
    // The bindings of a file's uses, one for each of model(file).uses.
    const Bindings &bindings(FileId file) const;

    // The Type= of the project that lists the file (Exe, OleDll, OleExe,
    // Control), as written; empty for a file of no project.
    std::string_view project_type(FileId file) const;

    // The number of files bound again by the last change (set_file,
    // remove_file); load() binds all.
    size_t last_rebound() const;

  private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace tarnock::vb
