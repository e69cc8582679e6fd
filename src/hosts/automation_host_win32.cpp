// The automation host, as VB6 and VBA (32-bit or 64-bit) call a Declare'd
// routine. A handle is as wide as a pointer on either Windows, so that it can
// be a BSTR or an address itself:
//
// - A HostString is a BSTR holding ANSI bytes, the copy VB passes for a
//   ByVal String argument: SysStringByteLen is its length, a NUL follows its
//   bytes, and a null BSTR (vbNullString) is the empty string. A string of
//   more than 65535 bytes is seen as its first 65535.
// - StrCreateTemp makes an ANSI BSTR with SysAllocStringByteLen. Every
//   temporary string an export makes is its result, which the caller converts
//   and frees; an export that would answer with its argument's own BSTR is
//   handed a copy instead (argument_result in services.hpp).
// - A HostArray is the address of the caller's array variable, which holds a
//   SAFEARRAY * of BSTR (ByRef a() As String), with its own lower bound.
// - ArrayElement answers a small handle, 1 to 65535, which no BSTR can equal
//   since Windows maps nothing in the first 64 KB of a process, 32-bit or
//   64-bit. Handle h designates the
//   element at index base + h - 1 (modulo 2^16) of the array of the current
//   export call, base being the first index asked for in that call. The array
//   and base are kept per thread and forgotten when the next export call
//   begins, so every handle holds for the whole call that obtained it.
#include "hosts/automation_host_win32.hpp"

#include <windows.h>

#include <oleauto.h>

#include <algorithm>
#include <cstdint>

#include "host_calls/services.hpp"
#include "tarnock.h"
#include "tarnock/bytes.hpp"

namespace tarnock::hosts::automation {
namespace {

// A handle holds a BSTR or the address of an array variable.
static_assert(sizeof(HostString) == sizeof(BSTR) && sizeof(HostArray) == sizeof(SAFEARRAY **));

// No valid address lies below this on Windows; element handles do.
constexpr uintptr_t kFirstAddress = 0x10000;

// Per thread: the SAFEARRAY of the current export call (null until its first
// ArrayElement) and the index of its element handle 1.
DWORD g_array_slot = TLS_OUT_OF_INDEXES;
DWORD g_base_slot = TLS_OUT_OF_INDEXES;

struct CallArray {
    SAFEARRAY *array;
    int16_t base;
};

CallArray current() {
    return {static_cast<SAFEARRAY *>(TlsGetValue(g_array_slot)),
            static_cast<int16_t>(reinterpret_cast<intptr_t>(TlsGetValue(g_base_slot)))};
}

void begin_call(void *) {
    if (g_array_slot != TLS_OUT_OF_INDEXES) TlsSetValue(g_array_slot, nullptr);
}

bool is_element(uintptr_t s) { return s != 0 && s < kFirstAddress; }

// A one-dimensional array of BSTR, as VB makes for a String array.
bool is_string_vector(const SAFEARRAY *a) {
    return a != nullptr && a->cDims == 1 && (a->fFeatures & FADF_BSTR) != 0 &&
           a->cbElements == sizeof(BSTR) && a->pvData != nullptr;
}

// The element at `index` of the array, or null outside its bounds.
BSTR *slot(SAFEARRAY *a, int16_t index) {
    const SAFEARRAYBOUND &bound = a->rgsabound[0];
    const LONGLONG offset = LONGLONG{index} - bound.lLbound;
    if (offset < 0 || offset >= LONGLONG{bound.cElements}) return nullptr;
    return static_cast<BSTR *>(a->pvData) + offset;
}

// The element an element handle designates in the current call, or null.
BSTR *element_slot(uintptr_t handle) {
    const CallArray c = current();
    if (c.array == nullptr) return nullptr;
    return slot(c.array, static_cast<int16_t>(c.base + static_cast<uint16_t>(handle - 1)));
}

// The BSTR a HostString stands for: itself, or the element's.
BSTR string_of(uintptr_t s) {
    if (!is_element(s)) return reinterpret_cast<BSTR>(s);
    BSTR *e = element_slot(s);
    return e != nullptr ? *e : nullptr;
}

uint16_t length_of(BSTR b) {
    if (b == nullptr) return 0;
    return static_cast<uint16_t>(std::min<UINT>(SysStringByteLen(b), tarnock::kMaxLength));
}

uintptr_t view(uintptr_t s, uintptr_t length_out) {
    static const uint8_t empty[1] = {0};
    const BSTR b = string_of(s);
    *reinterpret_cast<uint16_t *>(length_out) = length_of(b);
    return b != nullptr ? reinterpret_cast<uintptr_t>(b) : reinterpret_cast<uintptr_t>(empty);
}

uintptr_t create_temp(uintptr_t bytes, uintptr_t length) {
    // With null bytes the contents are unset and the export fills them in.
    return reinterpret_cast<uintptr_t>(
        SysAllocStringByteLen(reinterpret_cast<LPCSTR>(bytes), static_cast<uint16_t>(length)));
}

uintptr_t array_element(uintptr_t variable, uintptr_t indexes, uintptr_t index_address) {
    if (indexes != 1 || variable < kFirstAddress || g_array_slot == TLS_OUT_OF_INDEXES) return 0;
    SAFEARRAY *a = *reinterpret_cast<SAFEARRAY *const *>(variable);
    if (!is_string_vector(a)) return 0;
    const int16_t index = *reinterpret_cast<const int16_t *>(index_address);
    if (slot(a, index) == nullptr) return 0; // subscript out of range
    CallArray c = current();
    if (c.array == nullptr) {
        c = {a, index};
        TlsSetValue(g_base_slot, reinterpret_cast<void *>(intptr_t{index}));
        TlsSetValue(g_array_slot, a);
    } else if (c.array != a) {
        return 0; // one array per export call
    }
    const uintptr_t handle = static_cast<uint16_t>(index - c.base) + uintptr_t{1};
    return handle < kFirstAddress ? handle : 0;
}

// Replaces the element the variable's handle designates, freeing the BSTR it
// held. Only elements are assigned: any other string is the caller's own.
void assign(uintptr_t variable, uintptr_t bytes, uintptr_t length) {
    if (variable == 0) return;
    const HostString handle = *reinterpret_cast<const HostString *>(variable);
    if (!is_element(handle)) return;
    BSTR *e = element_slot(handle);
    if (e == nullptr) return;
    const BSTR fresh =
        SysAllocStringByteLen(reinterpret_cast<LPCSTR>(bytes), static_cast<uint16_t>(length));
    if (fresh == nullptr) return; // out of memory: the element keeps its string
    SysFreeString(*e);
    *e = fresh;
}

uintptr_t serve(void *, uint16_t service, uintptr_t a1, uintptr_t a2, uintptr_t a3) {
    switch (service) {
    case TARNOCK_STR_LENGTH:
        return length_of(string_of(a1));
    case TARNOCK_STR_VIEW:
    case TARNOCK_STR_VIEW_Z:
        return view(a1, a2);
    case TARNOCK_STR_CREATE_TEMP:
        return create_temp(a1, a2);
    case TARNOCK_ARRAY_ELEMENT:
        return array_element(a1, a2, a3);
    case TARNOCK_STR_ASSIGN:
        assign(a1, a2, a3);
        return 0;
    default:
        return 0;
    }
}

void free_slots() {
    if (g_array_slot != TLS_OUT_OF_INDEXES) TlsFree(g_array_slot);
    if (g_base_slot != TLS_OUT_OF_INDEXES) TlsFree(g_base_slot);
    g_array_slot = g_base_slot = TLS_OUT_OF_INDEXES;
}

} // namespace

void install() {
    g_array_slot = TlsAlloc();
    g_base_slot = TlsAlloc();
    // Without both slots strings still work and ArrayElement refuses every index.
    if (g_array_slot == TLS_OUT_OF_INDEXES || g_base_slot == TLS_OUT_OF_INDEXES) free_slots();
    host::install_builtin_host({&serve, nullptr, &begin_call, true});
}

void remove() {
    host::remove_builtin_host();
    free_slots();
}

} // namespace tarnock::hosts::automation
