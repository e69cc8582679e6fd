/*
 * Keeps strings and arrays in process memory and answers the library's host services on them.
 * bind() registers entry() with the host as its context; a call then runs through serve(), which
 * does the work, and served(), a hook that RecordingHost overrides to log it. Strings are named by
 * handles into slots_, arrays by handles above kArrayBase into arrays_. Temporaries, and buffers
 * replaced by an assignment, are kept for reclaim_temporaries() to free, so that must run only
 * when their views are no longer in use.
 */
#include "tarnock/memory_host.hpp"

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

// Array handles are this base plus a position counted from 1: the first array is 0x40000001, and
// the base itself names none.
constexpr uint32_t kArrayBase = 0x40000000u;
// Bytes of a string made with no source: visible if a routine fails to fill it.
constexpr uint8_t kUnsetByte = 0xCD;

// The host bound last. The destructor compares against it, so destroying a host that has since
// been replaced leaves the newer binding alone.
MemoryHost *g_bound = nullptr;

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
    // The length is a whole number of pages, guard page included, and its page count selects the
    // spare list: with 4096-byte pages, 8192 bytes come from list 2. A reused mapping still holds
    // its earlier bytes, so the caller has to write what it needs.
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

    // The length must be the one given to take(), since it selects the list and is what munmap
    // releases. A mapping that would push the total over kKeptBytes goes back to the system.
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
        // MEM_RELEASE requires a size of 0 and frees the whole reservation.
        VirtualFree(map, 0, MEM_RELEASE);
#else
        munmap(map, length);
#endif
    }

  private:
    // 256 MiB, counted in whole mappings with their guard pages, not in string bytes.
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

// The bytes of one string. Plain buffers live on the heap with a NUL after
// the last byte. Guarded buffers end exactly at the start of an inaccessible
// page; with `terminated` the NUL is the last accessible byte.
struct MemoryHost::Buffer {
    // Points into heap or into map and owns nothing itself.
    uint8_t *data = nullptr;
    // Does not count the NUL, which may be absent in a guarded buffer.
    size_t size = 0;
    std::vector<uint8_t> heap;
    // Stays null in a plain buffer, which is how the destructor knows there is nothing to give
    // back.
    void *map = nullptr;
    size_t map_length = 0;

    Buffer() = default;
    Buffer(const Buffer &) = delete;
    Buffer &operator=(const Buffer &) = delete;

    static std::unique_ptr<Buffer> plain(const uint8_t *bytes, size_t n) {
        auto b = std::make_unique<Buffer>();
        // The extra byte is the NUL, and it also gives an empty string a real address.
        b->heap.resize(n + 1, 0);
        if (bytes != nullptr && n != 0)
            std::memcpy(b->heap.data(), bytes, n);
        else if (n != 0)
            std::memset(b->heap.data(), kUnsetByte, n);
        b->data = b->heap.data();
        b->size = n;
        return b;
    }

    // With 4096-byte pages, 10 bytes and a NUL make used 11 and pages 1. The mapping is 8192
    // bytes, data starts at offset 4085, the NUL sits at 4095 and the guard page begins at 4096.
    // An empty string without a NUL needs no accessible page, so its data is the start of the
    // guard page and reading even one byte faults.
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

    std::string_view bytes() const { return {reinterpret_cast<const char *>(data), size}; }
};

// A released string leaves a null pointer in slots_, not a Slot without a buffer.
struct MemoryHost::Slot {
    std::unique_ptr<Buffer> buffer;
    std::unique_ptr<Buffer> terminated; // guarded: the NUL-terminated copy, made once
    bool temporary = false;
};

struct MemoryHost::Array {
    int16_t lower = 0;
    // Handles of strings made with make(), so reclaim_temporaries() does not free them.
    std::vector<HostString> elements;
};

MemoryHost::MemoryHost() : MemoryHost(Layout::plain) {}
MemoryHost::MemoryHost(Layout layout) : layout_(layout) {}

MemoryHost::~MemoryHost() {
    if (g_bound == this) unbind();
}

// The hook runs after serve(), so it sees the result and the state the call left behind.
uintptr_t MemoryHost::entry(void *host, uint16_t service, uintptr_t a1, uintptr_t a2,
                            uintptr_t a3) {
    auto *self = static_cast<MemoryHost *>(host);
    uintptr_t result = self->serve(service, a1, a2, a3);
    self->served(service, a1, a2, a3, result);
    return result;
}

void MemoryHost::bind() {
    g_bound = this;
    tarnock_bind_host(&MemoryHost::entry, this);
}

// Clears the binding whichever host holds it, hence the check in the destructor.
void MemoryHost::unbind() {
    g_bound = nullptr;
    tarnock_bind_host(nullptr, nullptr);
}

void MemoryHost::served(uint16_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t) {}

void MemoryHost::error(std::string message) { errors_.push_back(std::move(message)); }

std::vector<std::string> MemoryHost::take_errors() { return std::exchange(errors_, {}); }

// Handles count from 1. Null covers 0, numbers past the end and released strings; callers that
// take 0 as the empty string must test for it first.
MemoryHost::Slot *MemoryHost::find(HostString s) {
    if (s == 0 || s > slots_.size()) return nullptr;
    return slots_[s - 1].get();
}

const MemoryHost::Slot *MemoryHost::find(HostString s) const {
    return const_cast<MemoryHost *>(this)->find(s);
}

// Appends a slot, and the new size is the handle. A string that is too long is reported and yields
// 0, which reads back as the empty string.
HostString MemoryHost::add(std::string_view bytes, bool temporary) {
    if (bytes.size() > kMaxLength) {
        error("Out of string space");
        return 0;
    }
    auto slot = std::make_unique<Slot>();
    const auto *p = reinterpret_cast<const uint8_t *>(bytes.data());
    slot->buffer = layout_ == Layout::guarded ? Buffer::guarded(p, bytes.size(), false)
                                              : Buffer::plain(p, bytes.size());
    slot->temporary = temporary;
    slots_.push_back(std::move(slot));
    auto handle = static_cast<HostString>(slots_.size());
    if (temporary) temporaries_.push_back(handle);
    return handle;
}

HostString MemoryHost::make(std::string_view bytes) { return add(bytes, false); }

// Handle 0 gives an empty string, while an unknown or released handle gives no value.
std::optional<std::string> MemoryHost::read(HostString s) const {
    if (s == 0) return std::string();
    const Slot *slot = find(s);
    if (slot == nullptr) return std::nullopt;
    return std::string(slot->buffer->bytes());
}

bool MemoryHost::is_temporary(HostString s) const {
    const Slot *slot = find(s);
    return slot != nullptr && slot->temporary;
}

void MemoryHost::release(HostString s) {
    if (find(s) == nullptr) return;
    // The slot is emptied, not erased, because handles are positions. With 1, 2 and 3 live,
    // releasing 2 leaves a gap; releasing 3 then trims both, and the next string becomes 2.
    slots_[s - 1].reset();
    while (!slots_.empty() && !slots_.back())
        slots_.pop_back();
}

void MemoryHost::reclaim_temporaries() {
    for (HostString s : temporaries_)
        slots_[s - 1].reset();
    temporaries_.clear();
    // Handles at the end that are free again are handed out anew.
    while (!slots_.empty() && !slots_.back())
        slots_.pop_back();
    // Frees the buffers that assignments replaced, which ends the views still pointing into them.
    views_.clear();
}

// Array elements and temporaries count too, since they occupy slots like other strings.
size_t MemoryHost::live_strings() const {
    size_t n = 0;
    for (const auto &slot : slots_)
        n += slot != nullptr;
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

// An unknown handle gives 0, which is also a possible lower bound.
int16_t MemoryHost::lower_bound(HostArray a) const {
    if (a <= kArrayBase || a - kArrayBase > arrays_.size()) return 0;
    return arrays_[a - kArrayBase - 1]->lower;
}

size_t MemoryHost::size(HostArray a) const {
    if (a <= kArrayBase || a - kArrayBase > arrays_.size()) return 0;
    return arrays_[a - kArrayBase - 1]->elements.size();
}

// An unknown handle is reported and then treated as the empty string, so the caller still gets a
// pointer and a length of 0.
const uint8_t *MemoryHost::view(HostString s, uint16_t *length_out, bool terminated) {
    static const uint8_t empty[1] = {0};
    const Buffer *buffer = nullptr;
    if (s != 0) {
        Slot *slot = find(s);
        if (slot == nullptr)
            error("Invalid string handle");
        else
            buffer = slot->buffer.get();
    }
    size_t n = buffer != nullptr ? buffer->size : 0;
    if (length_out != nullptr) *length_out = static_cast<uint16_t>(n);
    // Plain buffers always carry a NUL, so both kinds of view are the same pointer.
    if (layout_ == Layout::plain) return buffer != nullptr ? buffer->data : empty;
    // Guarded: the string's own buffer already ends at the guard page; a
    // terminated view is a guarded copy whose NUL is the last readable byte.
    if (buffer == nullptr) {
        static const auto none = Buffer::guarded(nullptr, 0, false);
        static const auto none_z = Buffer::guarded(nullptr, 0, true);
        return terminated ? none_z->data : none->data;
    }
    if (!terminated) return buffer->data;
    // Cannot be null here, because the buffer came from this same slot.
    Slot *slot = find(s);
    if (!slot->terminated) slot->terminated = Buffer::guarded(buffer->data, n, true);
    return slot->terminated->data;
}

// Failures are recorded through error() and answered with 0.
uintptr_t MemoryHost::serve(uint16_t service, uintptr_t a1, uintptr_t a2, uintptr_t a3) {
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
    case TARNOCK_STR_CREATE_TEMP: {
        // Checked here because the path without a source adds an empty string first, so add()
        // would not see the real length.
        if (a2 > kMaxLength) {
            error("Out of string space");
            return 0;
        }
        auto *p = reinterpret_cast<const char *>(a1);
        if (p != nullptr) return add(std::string_view(p, a2), true);
        // Adding an empty string first lets add() register the handle as a temporary; the buffer
        // is then swapped for one of a2 unset bytes.
        HostString s = add(std::string_view(), true);
        Slot *slot = find(s);
        slot->buffer = layout_ == Layout::guarded ? Buffer::guarded(nullptr, a2, false)
                                                  : Buffer::plain(nullptr, a2);
        return s;
    }
    case TARNOCK_ARRAY_ELEMENT: {
        if (a1 <= kArrayBase || a1 - kArrayBase > arrays_.size()) {
            error("Invalid array handle");
            return 0;
        }
        if (a2 != 1 || a3 == 0) {
            error("Wrong number of dimensions");
            return 0;
        }
        const Array &array = *arrays_[a1 - kArrayBase - 1];
        // With a lower bound of 1, index 3 gives offset 2.
        int32_t offset = int32_t{*reinterpret_cast<const int16_t *>(a3)} - array.lower;
        if (offset < 0 || static_cast<size_t>(offset) >= array.elements.size()) {
            error("Subscript out of range");
            return 0;
        }
        return array.elements[static_cast<size_t>(offset)];
    }
    case TARNOCK_STR_ASSIGN: {
        auto *variable = reinterpret_cast<const HostString *>(a1);
        if (variable == nullptr || *variable == 0) return 0;
        Slot *slot = find(*variable);
        if (slot == nullptr) {
            error("Invalid string handle");
            return 0;
        }
        if (a3 > kMaxLength) {
            error("Out of string space");
            return 0;
        }
        auto *p = reinterpret_cast<const uint8_t *>(a2);
        // Built before the old buffer is moved away, so the source may lie inside the string being
        // assigned. The handle stays the same and the variable need not be written.
        auto fresh =
            layout_ == Layout::guarded ? Buffer::guarded(p, a3, false) : Buffer::plain(p, a3);
        // The old bytes stay readable until the call's views are reclaimed.
        views_.push_back(std::exchange(slot->buffer, std::move(fresh)));
        // Moving the copy out leaves it null, so the next terminated view is made from the new
        // bytes.
        if (slot->terminated) views_.push_back(std::move(slot->terminated));
        return 0;
    }
    default:
        error("Unknown service " + std::to_string(service));
        return 0;
    }
}

// For an assignment a1 is the address of the variable, so the handle is read through it; for a new
// temporary the handle is the result. Calls that failed are recorded as well.
void RecordingHost::served(uint16_t service, uintptr_t a1, uintptr_t, uintptr_t a3,
                           uintptr_t result) {
    Call call{service, static_cast<uint32_t>(a1)};
    switch (service) {
    case TARNOCK_STR_CREATE_TEMP:
        call.handle = static_cast<uint32_t>(result);
        break;
    case TARNOCK_STR_ASSIGN:
        call.handle = a1 != 0 ? *reinterpret_cast<const HostString *>(a1) : 0;
        break;
    case TARNOCK_ARRAY_ELEMENT:
        call.index = a3 != 0 ? *reinterpret_cast<const int16_t *>(a3) : 0;
        break;
    default:
        break;
    }
    calls_.push_back(call);
}

} // namespace tarnock
