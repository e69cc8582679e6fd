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

size_t Index::FoldedHash::operator()(std::string_view s) const {
    uint64_t h = 14695981039346656037ull;
    for (char c : s)
        h = (h ^ ascii_upper(static_cast<uint8_t>(c))) * 1099511628211ull;
    return static_cast<size_t>(h ^ (h >> 29));
}

bool Index::FoldedEqual::operator()(std::string_view a, std::string_view b) const {
    return vb::same_name(a, b);
}

void Index::begin_file(std::string name) {
    file_ = static_cast<uint32_t>(files_.size());
    files_.push_back(std::move(name));
}

uint32_t Index::intern(std::string_view spelling) {
    if (auto it = ids_.find(spelling); it != ids_.end()) return it->second;
    const std::string_view kept = arena_.copy(spelling);
    const auto id = static_cast<uint32_t>(names_.size());
    names_.push_back(Name{kept});
    ids_.emplace(kept, id);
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
    def.module = arena_.copy(d.module);
    def.parent = arena_.copy(d.parent);
    def.lib = arena_.copy(d.lib);
    def.text = arena_.copy(d.text);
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
            last.member = last.member && u.member;
            return;
        }
    }
    n.last_place = static_cast<uint32_t>(places_.size());
    places_.push_back(Place{id, file_, line, u.member});
}

void Index::finish() {
    std::stable_sort(defs_.begin(), defs_.end(),
                     [](const Def &a, const Def &b) { return a.name < b.name; });
    for (uint32_t k = 0; k < defs_.size(); ++k) {
        Name &n = names_[defs_[k].name];
        if (n.defs++ == 0) n.first_def = k;
    }
    // Places grouped by name by counting, in the order met within a name.
    uint32_t start = 0;
    for (const Place &p : places_)
        ++names_[p.name].places;
    for (Name &n : names_) {
        n.first_place = start;
        start += n.places;
        n.last_place = n.first_place; // the next slot to fill
    }
    order_.resize(places_.size());
    for (uint32_t k = 0; k < places_.size(); ++k)
        order_[names_[places_[k].name].last_place++] = k;
    sorted_.resize(names_.size());
    for (uint32_t k = 0; k < sorted_.size(); ++k)
        sorted_[k] = k;
    std::sort(sorted_.begin(), sorted_.end(), [this](uint32_t a, uint32_t b) {
        const std::string_view x = names_[a].spelling, y = names_[b].spelling;
        const size_t n = std::min(x.size(), y.size());
        for (size_t i = 0; i < n; ++i) {
            const uint8_t p = ascii_upper(static_cast<uint8_t>(x[i]));
            const uint8_t q = ascii_upper(static_cast<uint8_t>(y[i]));
            if (p != q) return p < q;
        }
        return x.size() < y.size();
    });
}

bool Index::shown(const Def &def) const {
    return !(def.kind == Kind::label && !def.spelling.empty() && def.spelling[0] >= '0' &&
             def.spelling[0] <= '9' && names_[def.name].uses == 0);
}

bool Index::find(std::string_view spelling, uint32_t &id) const {
    const auto it = ids_.find(spelling);
    if (it == ids_.end()) return false;
    id = it->second;
    return true;
}

} // namespace tarnock::cli::xref
