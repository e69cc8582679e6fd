// MemoryHost: a host program's side of the library's host boundary, in
// memory. It owns strings of 0 to 65535 bytes (NUL and bytes 0x80-0xFF are
// ordinary), hands out handles, keeps the temporary strings the library makes
// until its owner reclaims them, and holds string arrays with any lower bound.
//
// A variant may be derived with the protected constructor: its strings laid
// out guarded (every view ends at a page boundary before an inaccessible
// page, so that a read past its end faults at once), and a hook called after
// each service call.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tarnock.h"
#include "tarnock/bytes.hpp"

namespace tarnock {

class MemoryHost {
  public:
    MemoryHost();
    virtual ~MemoryHost();
    MemoryHost(const MemoryHost &) = delete;
    MemoryHost &operator=(const MemoryHost &) = delete;

    // The entry point handed to tarnock_bind_host, with this host as its
    // context.
    static uintptr_t entry(void *host, uint16_t service, uintptr_t a1, uintptr_t a2, uintptr_t a3);
    // Binds this host process-wide; unbinds at destruction if still bound.
    void bind();
    static void unbind();

    // A string owned by the host program. Returns 0 (and records an error)
    // for more than 65535 bytes.
    HostString make(std::string_view bytes);
    // The bytes of a string; the null handle reads as empty; nullopt for a
    // handle this host never gave out or has reclaimed (and not handed out again).
    std::optional<std::string> read(HostString s) const;
    bool is_temporary(HostString s) const;
    // Frees a string of the host program's own once it is done with it.
    void release(HostString s);
    // Frees every temporary string made by the library so far.
    void reclaim_temporaries();
    size_t live_strings() const;

    // An array of strings with elements lower .. lower + size - 1.
    HostArray make_array(int16_t lower, const std::vector<std::string> &elements);
    std::optional<std::string> element(HostArray a, int32_t index) const;
    int16_t lower_bound(HostArray a) const;
    size_t size(HostArray a) const;

    // Errors the host recorded while serving the library, oldest first, e.g.
    // "Subscript out of range"; taking them clears the list.
    std::vector<std::string> take_errors();
    bool has_errors() const { return !errors_.empty(); }

  protected:
    enum class Layout { plain, guarded };
    // `hooked`: served() is called after each service call.
    MemoryHost(Layout layout, bool hooked);
    // Hook for variants: each service call, after it has been served.
    virtual void served(uint16_t service, uintptr_t a1, uintptr_t a2, uintptr_t a3,
                        uintptr_t result);

  private:
    struct Buffer;
    struct Slot;
    struct Array;
    class Arena;

    uintptr_t serve(uint16_t service, uintptr_t a1, uintptr_t a2, uintptr_t a3);
    Slot *find(HostString s);
    const Slot *find(HostString s) const;
    const uint8_t *view(HostString s, uint16_t *length_out, bool terminated);
    const uint8_t *view_rest(HostString s, uint16_t *length_out, bool terminated);
    // A new string of n bytes copied from `bytes`, or unset when it is null.
    HostString add(const uint8_t *bytes, size_t n, bool temporary);
    void fill(Slot &slot, const uint8_t *bytes, size_t n);
    HostString create_temp(const uint8_t *bytes, uintptr_t n);
    HostString array_element(uintptr_t a, uintptr_t dimensions, const int16_t *index);
    void assign(const HostString *variable, const uint8_t *bytes, uintptr_t n);
    void error(std::string message);
    uintptr_t unknown(uint16_t service);

    Layout layout_;
    bool hooked_;
    std::vector<Slot> slots_;                    // handle h is slots_[h - 1]
    std::vector<HostString> temporaries_;        // the live temporary strings
    std::unique_ptr<Arena> arena_;               // the bytes of plain temporaries
    std::vector<std::unique_ptr<Array>> arrays_; // handle kArrayBase + i
    std::vector<Slot> replaced_;                 // assigned-over bytes, freed on reclaim
    std::vector<std::string> errors_;
};

} // namespace tarnock
