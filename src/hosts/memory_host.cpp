#include "tarnock/memory_host.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <utility>

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace tarnock {
namespace {

constexpr uint32_t kArrayBase = 0x40000000u;
// Bytes of a string made with no source: visible if a routine fails to fill it.
constexpr uint8_t kUnsetByte = 0xCD;

MemoryHost *g_bound = nullptr;

// Copies n bytes by moves of fixed size, the last one overlapping, for the
// short strings most temporaries are; longer ones go to memcpy. Reads and
// writes only the n bytes.
inline void copy_bytes(uint8_t *dst, const uint8_t *src, size_t n) {
    if (n > 64) {
        std::memcpy(dst, src, n);
    } else if (n >= 16) {
        for (size_t k = 0; k + 16 < n; k += 16)
            std::memcpy(dst + k, src + k, 16);
        std::memcpy(dst + n - 16, src + n - 16, 16);
    } else if (n >= 8) {
        std::memcpy(dst, src, 8);
        std::memcpy(dst + n - 8, src + n - 8, 8);
    } else if (n >= 4) {
        std::memcpy(dst, src, 4);
        std::memcpy(dst + n - 4, src + n - 4, 4);
    } else if (n > 0) {
        dst[0] = src[0];
        dst[n / 2] = src[n / 2];
        dst[n - 1] = src[n - 1];
    }
}

size_t page_size() {
#if defined(_WIN32)
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return info.dwPageSize;
#else
    return static_cast<size_t>(sysconf(_SC_PAGESIZE));
#endif
}

} // namespace

// Guarded mappings: readable and writable pages followed by one inaccessible
// page. Mappings given back are kept for reuse, by size, up to kKeptBytes in
// all, so that a host making many short-lived strings maps each size once and
// then only takes and gives back: the guard page stays in place throughout.
class Mapping {
  public:
    static void *take(size_t length) {
        auto &spare = pool();
        const size_t pages = length / page_size();
        if (pages < spare.size() && !spare[pages].empty()) {
            void *map = spare[pages].back();
            spare[pages].pop_back();
            kept() -= length;
            return map;
        }
        static const size_t page = page_size();
        uint8_t *guard;
#if defined(_WIN32)
        void *map = VirtualAlloc(nullptr, length, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
        if (map == nullptr) throw std::bad_alloc();
        guard = static_cast<uint8_t *>(map) + length - page;
        DWORD old;
        VirtualProtect(guard, page, PAGE_NOACCESS, &old);
#else
        void *map =
            mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (map == MAP_FAILED) throw std::bad_alloc();
        guard = static_cast<uint8_t *>(map) + length - page;
        mprotect(guard, page, PROT_NONE);
#endif
        return map;
    }

    static void give_back(void *map, size_t length) {
        auto &spare = pool();
        const size_t pages = length / page_size();
        if (kept() + length <= kKeptBytes) {
            if (spare.size() <= pages) spare.resize(pages + 1);
            spare[pages].push_back(map);
            kept() += length;
            return;
        }
#if defined(_WIN32)
        VirtualFree(map, 0, MEM_RELEASE);
#else
        munmap(map, length);
#endif
    }

  private:
    static constexpr size_t kKeptBytes = size_t{256} << 20;
    // Never destroyed: buffers of static hosts are given back at exit.
    static std::vector<std::vector<void *>> &pool() {
        static auto *spare = new std::vector<std::vector<void *>>();
        return *spare;
    }
    static size_t &kept() {
        static size_t bytes = 0;
        return bytes;
    }
};

// The bytes of one guarded string: they end exactly at the start of an
// inaccessible page; with `terminated` the NUL is the last accessible byte.
struct MemoryHost::Buffer {
    uint8_t *data = nullptr;
    size_t size = 0;
    void *map = nullptr;
    size_t map_length = 0;

    Buffer() = default;
    Buffer(const Buffer &) = delete;
    Buffer &operator=(const Buffer &) = delete;

    static std::unique_ptr<Buffer> guarded(const uint8_t *bytes, size_t n, bool terminated) {
        static const size_t page = page_size();
        size_t used = n + (terminated ? 1 : 0);
        size_t pages = (used + page - 1) / page;
        auto b = std::make_unique<Buffer>();
        b->map_length = (pages + 1) * page;
        b->map = Mapping::take(b->map_length);
        b->data = static_cast<uint8_t *>(b->map) + pages * page - used;
        b->size = n;
        if (bytes != nullptr && n != 0)
            std::memcpy(b->data, bytes, n);
        else if (n != 0)
            std::memset(b->data, kUnsetByte, n);
        if (terminated) b->data[n] = 0;
        return b;
    }

    ~Buffer() {
        if (map != nullptr) Mapping::give_back(map, map_length);
    }
};

// One handle. A plain string of the host program's own holds its bytes and a
// NUL in one allocation; a plain temporary holds them in the arena. A guarded
// string holds a guarded buffer, and the terminated copy once one is asked for.
struct MemoryHost::Slot {
    const uint8_t *data = nullptr; // null while the handle is free
    uint16_t size = 0;
    bool temporary = false;
    uint8_t owned_class = 0;
    uint8_t *owned = nullptr;
    Buffer *buffer = nullptr;
    Buffer *terminated = nullptr;

    bool live() const { return data != nullptr; }
    std::string_view bytes() const { return {reinterpret_cast<const char *>(data), size}; }
    // Gives back what the slot holds; its handle is free afterwards.
    void clear(Arena &arena);
};

// Bump allocation for the bytes of temporaries, which are reclaimed all
// together: making one is a pointer increment. Chunks are kept for the next
// round, up to a few of them.
class MemoryHost::Arena {
  public:
    uint8_t *take(size_t n) {
        if (n > room_) next_chunk(n);
        uint8_t *p = next_;
        next_ += n;
        room_ -= n;
        return p;
    }

    // Storage for a string of the host program's own of n bytes and a NUL:
    // a block of a power-of-two size, given back ones first.
    uint8_t *own(size_t n, uint8_t &size_class) {
        size_class = static_cast<uint8_t>(std::bit_width(std::max<size_t>(n, 16) - 1));
        auto &spare = spare_[size_class];
        if (spare.empty()) return new uint8_t[size_t{1} << size_class];
        uint8_t *p = spare.back();
        spare.pop_back();
        return p;
    }
    // Keeps up to about 1 MB of each size for reuse.
    void give_back(uint8_t *p, uint8_t size_class) {
        auto &spare = spare_[size_class];
        if (spare.size() < std::max<size_t>(8, (size_t{1} << 20) >> size_class))
            spare.push_back(p);
        else
            delete[] p;
    }

    ~Arena() {
        for (auto &spare : spare_)
            for (uint8_t *p : spare)
                delete[] p;
    }

    void reset() {
        if (chunks_.size() > kKept) chunks_.resize(kKept);
        current_ = 0;
        next_ = chunks_.empty() ? nullptr : chunks_[0].bytes.get();
        room_ = chunks_.empty() ? 0 : chunks_[0].size;
    }

  private:
    static constexpr size_t kChunk = 256 * 1024;
    static constexpr size_t kKept = 8;
    struct Chunk {
        std::unique_ptr<uint8_t[]> bytes;
        size_t size;
    };

    void next_chunk(size_t n) {
        size_t at = chunks_.empty() ? 0 : current_ + 1;
        if (at == chunks_.size() || chunks_[at].size < n) {
            const size_t size = std::max(kChunk, n);
            chunks_.insert(chunks_.begin() + static_cast<ptrdiff_t>(at),
                           Chunk{std::unique_ptr<uint8_t[]>(new uint8_t[size]), size});
        }
        current_ = at;
        next_ = chunks_[at].bytes.get();
        room_ = chunks_[at].size;
    }

    std::vector<Chunk> chunks_;
    std::array<std::vector<uint8_t *>, 18> spare_; // by size class, 16 to 128 KB
    size_t current_ = 0;
    uint8_t *next_ = nullptr;
    size_t room_ = 0;
};

void MemoryHost::Slot::clear(Arena &arena) {
    if (owned != nullptr) arena.give_back(owned, owned_class);
    delete buffer;
    delete terminated;
    *this = Slot{};
}

struct MemoryHost::Array {
    int16_t lower = 0;
    std::vector<HostString> elements;
};

MemoryHost::MemoryHost() : MemoryHost(Layout::plain, false) {}
MemoryHost::MemoryHost(Layout layout, bool hooked)
    : layout_(layout), hooked_(hooked), arena_(std::make_unique<Arena>()) {}

MemoryHost::~MemoryHost() {
    if (g_bound == this) unbind();
    for (Slot &slot : slots_)
        slot.clear(*arena_);
    for (Slot &slot : replaced_)
        slot.clear(*arena_);
}

void MemoryHost::bind() {
    g_bound = this;
    tarnock_bind_host(&MemoryHost::entry, this);
}

void MemoryHost::unbind() {
    g_bound = nullptr;
    tarnock_bind_host(nullptr, nullptr);
}

void MemoryHost::served(uint16_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t) {}

void MemoryHost::error(std::string message) { errors_.push_back(std::move(message)); }

std::vector<std::string> MemoryHost::take_errors() { return std::exchange(errors_, {}); }

inline MemoryHost::Slot *MemoryHost::find(HostString s) {
    if (s == 0 || s > slots_.size() || !slots_[s - 1].live()) return nullptr;
    return &slots_[s - 1];
}

const MemoryHost::Slot *MemoryHost::find(HostString s) const {
    return const_cast<MemoryHost *>(this)->find(s);
}

// Gives `slot` a copy of n bytes (unset bytes when `bytes` is null): in a
// guarded buffer, in the arena for a temporary, else in one allocation.
inline void MemoryHost::fill(Slot &slot, const uint8_t *bytes, size_t n) {
    slot.size = static_cast<uint16_t>(n);
    if (layout_ == Layout::guarded) {
        slot.buffer = Buffer::guarded(bytes, n, false).release();
        slot.data = slot.buffer->data;
        return;
    }
    uint8_t *data;
    if (slot.temporary) {
        data = arena_->take(n + 1);
    } else {
        slot.owned = arena_->own(n + 1, slot.owned_class);
        data = slot.owned;
    }
    if (bytes != nullptr)
        std::memcpy(data, bytes, n);
    else
        std::memset(data, kUnsetByte, n);
    data[n] = 0;
    slot.data = data;
}

inline HostString MemoryHost::add(const uint8_t *bytes, size_t n, bool temporary) {
    if (n > kMaxLength) {
        error("Out of string space");
        return 0;
    }
    Slot &slot = slots_.emplace_back();
    slot.temporary = temporary;
    fill(slot, bytes, n);
    auto handle = static_cast<HostString>(slots_.size());
    if (temporary) temporaries_.push_back(handle);
    return handle;
}

HostString MemoryHost::make(std::string_view bytes) {
    return add(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size(), false);
}

std::optional<std::string> MemoryHost::read(HostString s) const {
    if (s == 0) return std::string();
    const Slot *slot = find(s);
    if (slot == nullptr) return std::nullopt;
    return std::string(slot->bytes());
}

bool MemoryHost::is_temporary(HostString s) const {
    const Slot *slot = find(s);
    return slot != nullptr && slot->temporary;
}

void MemoryHost::release(HostString s) {
    if (find(s) == nullptr) return;
    slots_[s - 1].clear(*arena_);
    while (!slots_.empty() && !slots_.back().live())
        slots_.pop_back();
}

void MemoryHost::reclaim_temporaries() {
    const size_t n = slots_.size();
    for (HostString s : temporaries_) {
        // A released temporary's handle may have been handed out again.
        if (s > n || !slots_[s - 1].temporary) continue;
        Slot &slot = slots_[s - 1];
        if (slot.owned != nullptr || slot.buffer != nullptr || slot.terminated != nullptr)
            slot.clear(*arena_);
        else
            slot = Slot{}; // bytes in the arena
    }
    temporaries_.clear();
    // Handles at the end that are free again are handed out anew.
    size_t live = n;
    while (live > 0 && !slots_[live - 1].live())
        --live;
    slots_.resize(live);
    for (Slot &slot : replaced_)
        slot.clear(*arena_);
    replaced_.clear();
    arena_->reset();
}

size_t MemoryHost::live_strings() const {
    size_t n = 0;
    for (const auto &slot : slots_)
        n += slot.live();
    return n;
}

HostArray MemoryHost::make_array(int16_t lower, const std::vector<std::string> &elements) {
    auto array = std::make_unique<Array>();
    array->lower = lower;
    for (const auto &e : elements)
        array->elements.push_back(make(e));
    arrays_.push_back(std::move(array));
    return kArrayBase + static_cast<HostArray>(arrays_.size());
}

std::optional<std::string> MemoryHost::element(HostArray a, int32_t index) const {
    if (a <= kArrayBase || a - kArrayBase > arrays_.size()) return std::nullopt;
    const Array &array = *arrays_[a - kArrayBase - 1];
    int32_t offset = index - array.lower;
    if (offset < 0 || static_cast<size_t>(offset) >= array.elements.size()) return std::nullopt;
    return read(array.elements[static_cast<size_t>(offset)]);
}

int16_t MemoryHost::lower_bound(HostArray a) const {
    if (a <= kArrayBase || a - kArrayBase > arrays_.size()) return 0;
    return arrays_[a - kArrayBase - 1]->lower;
}

size_t MemoryHost::size(HostArray a) const {
    if (a <= kArrayBase || a - kArrayBase > arrays_.size()) return 0;
    return arrays_[a - kArrayBase - 1]->elements.size();
}

inline const uint8_t *MemoryHost::view(HostString s, uint16_t *length_out, bool terminated) {
    // Plain strings always have their NUL after the last byte.
    const Slot *slot = layout_ == Layout::plain ? find(s) : nullptr;
    if (slot == nullptr) return view_rest(s, length_out, terminated);
    if (length_out != nullptr) *length_out = slot->size;
    return slot->data;
}

// The null handle, an unknown one, and guarded views.
const uint8_t *MemoryHost::view_rest(HostString s, uint16_t *length_out, bool terminated) {
    static const uint8_t empty[1] = {0};
    Slot *slot = s != 0 ? find(s) : nullptr;
    if (s != 0 && slot == nullptr) error("Invalid string handle");
    if (length_out != nullptr) *length_out = slot != nullptr ? slot->size : 0;
    if (layout_ == Layout::plain) return slot != nullptr ? slot->data : empty;
    // Guarded: the string's own buffer already ends at the guard page; a
    // terminated view is a guarded copy whose NUL is the last readable byte.
    if (slot == nullptr) {
        static const auto none = Buffer::guarded(nullptr, 0, false);
        static const auto none_z = Buffer::guarded(nullptr, 0, true);
        return terminated ? none_z->data : none->data;
    }
    if (!terminated) return slot->data;
    if (!slot->terminated)
        slot->terminated = Buffer::guarded(slot->data, slot->size, true).release();
    return slot->terminated->data;
}

inline HostString MemoryHost::create_temp(const uint8_t *bytes, uintptr_t n) {
    if (n > kMaxLength) {
        error("Out of string space");
        return 0;
    }
    if (layout_ == Layout::guarded || bytes == nullptr) return add(bytes, n, true);
    // The common case in one step: the bytes and a NUL bumped off the arena.
    uint8_t *data = arena_->take(n + 1);
    copy_bytes(data, bytes, n);
    data[n] = 0;
    slots_.push_back(Slot{data, static_cast<uint16_t>(n), true});
    const auto handle = static_cast<HostString>(slots_.size());
    temporaries_.push_back(handle);
    return handle;
}

HostString MemoryHost::array_element(uintptr_t a, uintptr_t dimensions, const int16_t *index) {
    if (a <= kArrayBase || a - kArrayBase > arrays_.size()) {
        error("Invalid array handle");
        return 0;
    }
    if (dimensions != 1 || index == nullptr) {
        error("Wrong number of dimensions");
        return 0;
    }
    const Array &array = *arrays_[a - kArrayBase - 1];
    int32_t offset = int32_t{*index} - array.lower;
    if (offset < 0 || static_cast<size_t>(offset) >= array.elements.size()) {
        error("Subscript out of range");
        return 0;
    }
    return array.elements[static_cast<size_t>(offset)];
}

void MemoryHost::assign(const HostString *variable, const uint8_t *bytes, uintptr_t n) {
    if (variable == nullptr || *variable == 0) return;
    Slot *slot = find(*variable);
    if (slot == nullptr) {
        error("Invalid string handle");
        return;
    }
    if (n > kMaxLength) {
        error("Out of string space");
        return;
    }
    // The old bytes stay readable until the call's views are reclaimed.
    const bool temporary = slot->temporary;
    replaced_.push_back(std::exchange(*slot, Slot{}));
    slot->temporary = temporary;
    fill(*slot, bytes, n);
}

inline uintptr_t MemoryHost::serve(uint16_t service, uintptr_t a1, uintptr_t a2, uintptr_t a3) {
    switch (service) {
    case TARNOCK_STR_LENGTH: {
        uint16_t n = 0;
        view(static_cast<HostString>(a1), &n, false);
        return n;
    }
    case TARNOCK_STR_VIEW:
    case TARNOCK_STR_VIEW_Z:
        return reinterpret_cast<uintptr_t>(view(static_cast<HostString>(a1),
                                                reinterpret_cast<uint16_t *>(a2),
                                                service == TARNOCK_STR_VIEW_Z));
    case TARNOCK_STR_CREATE_TEMP:
        return create_temp(reinterpret_cast<const uint8_t *>(a1), a2);
    case TARNOCK_ARRAY_ELEMENT:
        return array_element(a1, a2, reinterpret_cast<const int16_t *>(a3));
    case TARNOCK_STR_ASSIGN:
        assign(reinterpret_cast<const HostString *>(a1), reinterpret_cast<const uint8_t *>(a2), a3);
        return 0;
    default:
        return unknown(service);
    }
}

uintptr_t MemoryHost::unknown(uint16_t service) {
    error("Unknown service " + std::to_string(service));
    return 0;
}

uintptr_t MemoryHost::entry(void *host, uint16_t service, uintptr_t a1, uintptr_t a2,
                            uintptr_t a3) {
    auto *self = static_cast<MemoryHost *>(host);
    const uintptr_t result = self->serve(service, a1, a2, a3);
    if (self->hooked_) self->served(service, a1, a2, a3, result);
    return result;
}

} // namespace tarnock
