#include "xref/index.hpp"

#include <algorithm>
#include <cstring>

#include "tarnock/bytes.hpp"
#include "tarnock/vb.hpp"

namespace tarnock::cli::xref {

std::string_view Arena::copy(std::string_view bytes) {
    if (bytes.empty()) return {};
    if (bytes.size() > left_) {
        const size_t size = std::max(kBlock, bytes.size());
        blocks_.push_back(std::make_unique<char[]>(size));
        at_ = blocks_.back().get();
        left_ = size;
    }
    std::memcpy(at_, bytes.data(), bytes.size());
    const std::string_view out(at_, bytes.size());
    at_ += bytes.size();
    left_ -= bytes.size();
    return out;
}

namespace {

uint64_t folded_hash(std::string_view s) {
    uint64_t h = 14695981039346656037ull;
    for (char c : s)
        h = (h ^ ascii_upper(static_cast<uint8_t>(c))) * 1099511628211ull;
    return h ^ (h >> 32);
}

// Groups items by their name with a counting sort: `order` lists the indexes
// of `items` name by name, each name's own in the order they were taken in;
// a name's run starts at its `first` and holds `count` of them. Names'
// last_place serves as the cursor and is left past the end of the run.
template <typename Items, typename Name>
void group_by_name(const Items &items, std::vector<Name> &names, uint32_t Name::*first,
                   uint32_t Name::*count, std::vector<uint32_t> &order) {
    for (const auto &item : items)
        ++(names[item.name].*count);
    uint32_t start = 0;
    for (Name &n : names) {
        n.*first = start;
        start += n.*count;
        n.last_place = n.*first; // the next slot to fill
    }
    order.resize(items.size());
    for (uint32_t k = 0; k < items.size(); ++k)
        order[names[items[k].name].last_place++] = k;
}

} // namespace

// A slot holds the name's id + 1 in its low half and the high half of its
// hash in the other, so that most probes need not look at the name.
size_t Index::slot(std::string_view spelling, uint64_t hash) const {
    const size_t mask = slots_.size() - 1;
    const auto tag = static_cast<uint32_t>(hash >> 32);
    for (size_t k = hash & mask;; k = (k + 1) & mask) {
        const uint64_t s = slots_[k];
        if (s == 0) return k;
        if (static_cast<uint32_t>(s >> 32) != tag) continue;
        const Name &n = names_[static_cast<uint32_t>(s) - 1];
        if (n.hash == hash && vb::same_name(n.spelling, spelling)) return k;
    }
}

void Index::grow() {
    std::vector<uint64_t> old(slots_.size() * 2);
    old.swap(slots_);
    const size_t mask = slots_.size() - 1;
    for (uint64_t s : old) {
        if (s == 0) continue;
        size_t k = names_[static_cast<uint32_t>(s) - 1].hash & mask;
        while (slots_[k] != 0)
            k = (k + 1) & mask;
        slots_[k] = s;
    }
}

void Index::begin_file(std::string name) {
    file_ = static_cast<uint32_t>(files_.size());
    files_.push_back(std::move(name));
}

uint32_t Index::intern(std::string_view spelling) {
    const uint64_t hash = folded_hash(spelling);
    size_t k = slot(spelling, hash);
    if (slots_[k] != 0) return static_cast<uint32_t>(slots_[k]) - 1;
    if ((names_.size() + 1) * 2 > slots_.size()) {
        grow();
        k = slot(spelling, hash);
    }
    const auto id = static_cast<uint32_t>(names_.size());
    Name n;
    n.spelling = arena_.copy(spelling);
    n.hash = hash;
    for (size_t i = 0; i < 8; ++i)
        n.prefix = n.prefix << 8 |
                   (i < spelling.size() ? ascii_upper(static_cast<uint8_t>(spelling[i])) : 0u);
    names_.push_back(n);
    slots_[k] = (hash >> 32 << 32) | (id + 1u);
    return id;
}

void Index::definition(const Definition &d) {
    Def def;
    def.name = intern(d.name);
    def.file = file_;
    def.line = static_cast<uint32_t>(d.line);
    def.column = static_cast<uint32_t>(d.column);
    def.kind = d.kind;
    def.parent_kind = d.parent_kind;
    def.module_kind = d.module_kind;
    def.access = d.access;
    def.continued = d.continued;
    def.spelling = arena_.copy(d.name);
    // A file's definitions mostly share their module and parent.
    if (d.module != module_) module_ = arena_.copy(d.module);
    if (d.parent != parent_) parent_ = arena_.copy(d.parent);
    def.module = module_;
    def.parent = parent_;
    def.lib = arena_.copy(d.lib);
    if (texts_on_) def.text = arena_.copy(d.text);
    defs_.push_back(def);
}

void Index::use(const Use &u) {
    const uint32_t id = intern(u.name);
    Name &n = names_[id];
    ++n.uses;
    if (!places_on_) return;
    const auto line = static_cast<uint32_t>(u.line);
    if (n.last_place != UINT32_MAX) {
        Place &last = places_[n.last_place];
        if (last.file == file_ && last.line == line) {
            last.member = last.member && u.member ? 1 : 0;
            return;
        }
    }
    n.last_place = static_cast<uint32_t>(places_.size());
    places_.push_back(Place{id, file_, line, u.member ? 1u : 0u});
}

void Index::finish() {
    // Definitions grouped by name, in the order met within a name.
    group_by_name(defs_, names_, &Name::first_def, &Name::defs, def_order_);
    // A name's definitions in the order of their files and places, however
    // they were taken in.
    for (const Name &n : names_) {
        const auto first = def_order_.begin() + n.first_def;
        std::sort(first, first + n.defs, [this](uint32_t a, uint32_t b) {
            const Def &x = defs_[a], &y = defs_[b];
            if (x.file != y.file) return x.file < y.file;
            if (x.line != y.line) return x.line < y.line;
            return x.column != y.column ? x.column < y.column : a < b;
        });
    }
    // Places likewise.
    group_by_name(places_, names_, &Name::first_place, &Name::places, order_);
    // Sorted by the folded first 8 bytes, then by the rest.
    std::vector<std::pair<uint64_t, uint32_t>> keys(names_.size());
    for (uint32_t k = 0; k < keys.size(); ++k)
        keys[k] = {names_[k].prefix, k};
    std::sort(keys.begin(), keys.end(), [this](const auto &a, const auto &b) {
        if (a.first != b.first) return a.first < b.first;
        const std::string_view x = names_[a.second].spelling, y = names_[b.second].spelling;
        const size_t n = std::min(x.size(), y.size());
        for (size_t i = 8; i < n; ++i) {
            const uint8_t p = ascii_upper(static_cast<uint8_t>(x[i]));
            const uint8_t q = ascii_upper(static_cast<uint8_t>(y[i]));
            if (p != q) return p < q;
        }
        return x.size() < y.size();
    });
    sorted_.resize(keys.size());
    for (size_t k = 0; k < keys.size(); ++k)
        sorted_[k] = keys[k].second;
}

bool Index::shown(const Def &def) const {
    return !(def.kind == Kind::label && !def.spelling.empty() && def.spelling[0] >= '0' &&
             def.spelling[0] <= '9' && names_[def.name].uses == 0);
}

bool Index::find(std::string_view spelling, uint32_t &id) const {
    const size_t k = slot(spelling, folded_hash(spelling));
    if (slots_[k] == 0) return false;
    id = static_cast<uint32_t>(slots_[k]) - 1;
    return true;
}

} // namespace tarnock::cli::xref
