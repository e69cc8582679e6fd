/*
 * TARNOCK, the FENTRALOM Support Library: helper routines for programs that
 * work with BASIC source text.
 *
 * The C ABI. Every string belongs to the host program and reaches the library
 * as a handle; the library reads and makes strings only through the host's
 * service entry point, bound with tarnock_bind_host().
 */
/*
 * The host contract: what the library trusts the bound host to do.
 *
 * - STR_LENGTH answers the string's length, 0 to 65535; the null handle is an
 *   empty string.
 * - STR_VIEW and STR_VIEW_Z answer the address of the string's first byte and
 *   store its length, the same as STR_LENGTH's, through length_out. A view
 *   stays valid and its bytes unchanged until the export returns, also across
 *   the export's later service calls (STR_CREATE_TEMP, ARRAY_ELEMENT,
 *   STR_ASSIGN). The address of a non-empty string is never 0. STR_VIEW_Z has
 *   a NUL byte after the last character (for an empty string, at the address).
 * - STR_CREATE_TEMP makes a new string of exactly the length asked, a copy of
 *   the bytes given; with no bytes (0), the library writes every byte through
 *   STR_VIEW of the new string, which must be a writable view of that length.
 *   Length 0 makes an empty string. The new string is the export's result and
 *   belongs to the host.
 * - ARRAY_ELEMENT answers the element's own handle, or 0 to refuse the index;
 *   STR_ASSIGN makes the string of *variable hold exactly the bytes given.
 * - Every by-reference argument (int16_t *) points at a variable of the
 *   caller's, valid for the call.
 * - The host is not unbound or rebound while an export runs (not from inside
 *   a service).
 *
 * A host that breaks the contract gets undefined behaviour, as any C library
 * handed a bad pointer does. Where a breach is cheap to see the library does
 * not go on: a string made to be filled (EXPANDTABS, ADD_SLASH) whose view is
 * not of the length asked, or that the host did not make (the null handle),
 * gives the null handle, and nothing is written.
 *
 * Threads: the routines keep no state of their own, and SETUSERCOUNT's update
 * is atomic, so the exports may be called from many threads at once when the
 * host's entry point may be (a host with a lock, or one host per thread behind
 * the one entry point). tarnock_bind_host, tarnock_set_disk_query and
 * tarnock_map_drive are set-up steps: make them before the threads call.
 */
#ifndef TARNOCK_H
#define TARNOCK_H

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32) && !defined(_WIN64)
#define TARNOCK_CALL __stdcall
#else
#define TARNOCK_CALL
#endif

#if defined(_WIN32)
#if defined(TARNOCK_BUILDING)
#define TARNOCK_API __declspec(dllexport)
#else
#define TARNOCK_API __declspec(dllimport)
#endif
#elif defined(TARNOCK_BUILDING)
#define TARNOCK_API __attribute__((visibility("default")))
#else
#define TARNOCK_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Handles of host objects: 32 bits on Linux and on 32-bit Windows (there the
 * width of a pointer), pointer-wide on 64-bit Windows, where the DLL's
 * automation host takes a BSTR or the address of an array variable as the
 * handle itself. */
#if defined(_WIN64)
typedef uint64_t HostString; /* handle of a host string; 0 is the null handle */
typedef uint64_t HostArray;  /* handle of a host array of strings */
#else
typedef uint32_t HostString; /* handle of a host string; 0 is the null handle */
typedef uint32_t HostArray;  /* handle of a host array of strings */
#endif

/* The host's service numbers. */
enum {
    TARNOCK_STR_ASSIGN = 21,      /* a1 HostString *variable, a2 bytes, a3 length */
    TARNOCK_STR_VIEW = 23,        /* a1 HostString, a2 uint16_t *length_out -> address */
    TARNOCK_STR_LENGTH = 24,      /* a1 HostString -> length */
    TARNOCK_STR_VIEW_Z = 78,      /* as STR_VIEW, a NUL byte follows the last character */
    TARNOCK_STR_CREATE_TEMP = 79, /* a1 bytes or 0, a2 length -> new HostString */
    TARNOCK_ARRAY_ELEMENT = 80    /* a1 HostArray, a2 1, a3 const int16_t *index */
};

/* The host's single service entry point; the library calls every service
 * through it, by number. */
typedef uintptr_t (*TarnockHostEntry)(void *host, uint16_t service, uintptr_t a1, uintptr_t a2,
                                      uintptr_t a3);

/* Process-wide; NULL unbinds. */
TARNOCK_API void tarnock_bind_host(TarnockHostEntry entry, void *host);

/* The exports, by ordinal. */
TARNOCK_API int16_t TARNOCK_CALL WEP(int16_t reason); /* @1 */
TARNOCK_API void TARNOCK_CALL FINDEXACT(HostArray list, int16_t *start, int16_t *count,
                                        HostString sought);                            /* @2 */
TARNOCK_API int16_t TARNOCK_CALL INSTRB(HostString text, HostString ch);               /* @3 */
TARNOCK_API int16_t TARNOCK_CALL GETSTATEMENTS(HostString line, HostArray statements); /* @4 */
TARNOCK_API int16_t TARNOCK_CALL NSTATEMENTS(HostString line);                         /* @5 */
TARNOCK_API int16_t TARNOCK_CALL HASTOKEN(HostString text, HostString token);          /* @6 */
TARNOCK_API int16_t TARNOCK_CALL RCASE(int16_t code);                                  /* @7 */
TARNOCK_API HostString TARNOCK_CALL NEXTID(int16_t *position, HostString line);        /* @8 */
TARNOCK_API HostString TARNOCK_CALL NO_SLASH(HostString path);                         /* @9 */
TARNOCK_API HostString TARNOCK_CALL ADD_SLASH(HostString path);                        /* @10 */
TARNOCK_API HostString TARNOCK_CALL EXPANDTABS(HostString line, int16_t *width);       /* @11 */
TARNOCK_API HostString TARNOCK_CALL NOCOMMENT(HostString line);                        /* @12 */
TARNOCK_API int16_t TARNOCK_CALL INQUOTES(int16_t *position, HostString line);         /* @13 */
TARNOCK_API int16_t TARNOCK_CALL INCOUNT(HostString text, HostString ch);              /* @14 */
TARNOCK_API int16_t TARNOCK_CALL SETUSERCOUNT(int16_t *change);                        /* @15 */
/* Unsigned byte count, as its 32-bit pattern. */
TARNOCK_API int32_t TARNOCK_CALL DISKROOM(HostString path); /* @16 */
TARNOCK_API HostString TARNOCK_CALL PARSESTRING(int16_t *position, HostString text,
                                                HostString delimiters); /* @17 */

/* The frame. */
typedef void (*TarnockProc)(void);
typedef struct TarnockExport {
    uint16_t ordinal;
    const char *name;
    const char *arguments; /* "KIND name, ..." with KIND int16, int16*, HostString, HostArray */
    const char *result;    /* int16, int32, HostString or void */
    TarnockProc proc;
} TarnockExport;

/* The exports built, in ordinal order. */
TARNOCK_API const TarnockExport *tarnock_exports(size_t *count);
/* Exact, case-sensitive; NULL if none. */
TARNOCK_API TarnockProc tarnock_proc_by_name(const char *name);
/* NULL if none. */
TARNOCK_API TarnockProc tarnock_proc_by_ordinal(uint16_t ordinal);
TARNOCK_API const char *tarnock_module_name(void);        /* "TARNOCK" */
TARNOCK_API const char *tarnock_module_description(void); /* "FENTRALOM Support Library" */

/* The free-space platform layer. */
typedef struct TarnockDiskFreeInfo {
    uint16_t availableClusters, totalClusters, bytesPerSector, sectorsPerCluster;
} TarnockDiskFreeInfo;
/* Drive 0 is the current drive, 1 to 26 are A to Z. A sectorsPerCluster of
 * 0xFFFF marks a drive that does not exist. */
typedef void (*TarnockDiskQuery)(uint8_t drive, TarnockDiskFreeInfo *info);
/* NULL restores the built-in query. */
TARNOCK_API void tarnock_set_disk_query(TarnockDiskQuery query);
/* Maps a drive letter to a directory for the built-in query; NULL unmaps.
 * 0 ok, -1 bad letter. */
TARNOCK_API int tarnock_map_drive(char letter, const char *directory);

#ifdef __cplusplus
}
#endif

#endif /* TARNOCK_H */
