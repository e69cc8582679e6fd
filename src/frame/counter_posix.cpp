// The shared usage counter on POSIX systems.
//
// The counter lives in a System V shared memory segment of this user's, mode
// 0600, marked for removal as soon as it is made: the kernel keeps it while
// any process has it attached and frees it when the last one detaches or
// dies, and, unlike a mapped file, nobody can shrink it under its holders. A
// counter file, in a directory that only this user can enter, names the
// segment and is the instance's rendezvous: each process that has the library
// loaded holds a shared flock on that file through an open file description
// of its own; the first process to load it (the one that can take the lock
// exclusively) makes a new segment with the counter at 0. The kernel drops a
// dead process's locks, so a process killed without unloading does not keep a
// stale counter alive. A second file, the gate, serialises loads and unloads
// so that the "am I first" test and the taking of the shared lock are one
// step; the last process to unload removes both files. A counter file that no
// longer names a live segment of the instance (it was truncated or written
// over) gets a new segment, so processes loaded after that count anew, while
// those already loaded go on with theirs.
//
// The library never takes descriptors 0, 1 and 2, so that a process started
// with one of them closed does not write its output into the library's files,
// and it keeps each descriptor it opened by identity: the number, the file's
// device and inode, and the process that holds it. A descriptor that no
// longer names that file in that process (the program closed it, and perhaps
// opened something else under the number, or this is a child made without
// the fork handlers) is left alone: never locked, closed or used to remove a
// file. Such a process has given up its hold; it goes on counting on the
// segment it has attached, and its exit removes nothing.
//
// flock locks belong to open file descriptions, which fork() shares. So that a
// child that goes on without exec is a holder of its own, and never keeps a
// lock that its parent's unload must drop, the parent opens both files anew
// just before fork and takes a shared lock on the new counter description;
// the child keeps those descriptions and closes the ones it inherited without
// unlocking them, the parent closes its copies of the new ones. The instance
// is thus held without a gap by the parent and by the child, and the segment
// stays attached in both.
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/shm.h>
#include <sys/stat.h>
#include <unistd.h>

#include "frame/counter.hpp"

namespace tarnock::frame {
namespace {

static_assert(std::atomic_ref<uint16_t>::is_always_lock_free);

// The shared segment: which counter file it belongs to, then the counter.
struct Segment {
    uint64_t magic;
    uint64_t dev;
    uint64_t ino;
    alignas(std::atomic_ref<uint16_t>::required_alignment) uint16_t counter;
};
constexpr size_t kSegmentSize = 4096;
constexpr uint64_t kSegmentMagic = 0x314b434f4e524154; // "TARNOCK1"
static_assert(sizeof(Segment) <= kSegmentSize);

// What the counter file holds: the segment's id.
struct Record {
    char magic[8];
    int32_t id;
    uint32_t reserved;
};
constexpr char kRecordMagic[8] = {'T', 'A', 'R', 'N', 'O', 'C', 'K', '1'};

// A descriptor of the library's own, by identity.
struct Own {
    int fd = -1;
    dev_t dev = 0;
    ino_t ino = 0;
    pid_t pid = 0;
};

alignas(std::atomic_ref<uint16_t>::required_alignment) uint16_t g_local = 0;
uint16_t *g_counter = &g_local;
Segment *g_segment = nullptr;
Own g_gate;
Own g_data;
// Opened for a child by the fork handlers; unset outside a fork.
Own g_child_gate;
Own g_child_data;

bool private_directory(const struct stat &st) {
    return S_ISDIR(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 077) == 0;
}

// The environment as a privileged process must read it: a set-user-ID or
// set-group-ID process sees none of it, so that its caller cannot choose where
// it creates and removes files.
const char *setting(const char *name) { return secure_getenv(name); }

// $XDG_RUNTIME_DIR when it is an absolute path to a private directory of this
// user's; otherwise /tmp/tarnock-UID, made mode 0700 and checked to be ours.
bool runtime_directory(std::string &out) {
    struct stat st;
    const char *xdg = setting("XDG_RUNTIME_DIR");
    if (xdg != nullptr && xdg[0] == '/' && stat(xdg, &st) == 0 && private_directory(st)) {
        out = xdg;
        return true;
    }
    out = "/tmp/tarnock-" + std::to_string(geteuid());
    if (mkdir(out.c_str(), 0700) != 0 && errno != EEXIST) return false;
    return lstat(out.c_str(), &st) == 0 && private_directory(st);
}

// Whether d still names the file it was opened on (in whichever process).
bool same_file(const Own &d) {
    struct stat st;
    return d.fd >= 0 && fstat(d.fd, &st) == 0 && st.st_dev == d.dev && st.st_ino == d.ino;
}

// Whether d is this process's own descriptor of the file it was opened on.
bool own(const Own &d) { return d.pid == getpid() && same_file(d); }

bool names(const char *path, const Own &d) {
    struct stat st;
    return lstat(path, &st) == 0 && st.st_dev == d.dev && st.st_ino == d.ino;
}

// Opens a regular file of this user's, mode 0600, on a descriptor above 2.
Own open_private_file(const char *path) {
    int fd = open(path, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0 && fd <= 2) {
        // Standard input, output or error was closed: leave it to the program.
        const int high = fcntl(fd, F_DUPFD_CLOEXEC, 3);
        close(fd);
        fd = high;
    }
    if (fd < 0) return {};
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid() ||
        (st.st_mode & 077) != 0) {
        close(fd);
        return {};
    }
    return {fd, st.st_dev, st.st_ino, getpid()};
}

int lock(const Own &d, int op) {
    int rc;
    do
        rc = flock(d.fd, op);
    while (rc != 0 && errno == EINTR);
    return rc;
}

// Only for a descriptor known to be this process's own.
void close_own(Own &d) {
    if (d.fd >= 0) close(d.fd);
    d = {};
}

// Closes the descriptors that are still the library's own and forgets the
// others; detaches the segment.
void release() {
    if (g_segment != nullptr) shmdt(g_segment);
    g_segment = nullptr;
    g_counter = &g_local;
    for (Own *d : {&g_data, &g_gate}) {
        if (own(*d)) close_own(*d);
        *d = {};
    }
}

// Plain arrays, not std::string: unloading runs after static destructors.
char g_gate_path[4096];
char g_data_path[4096];

bool set_path(char (&out)[4096], const std::string &path) {
    if (path.size() >= sizeof out) return false;
    path.copy(out, path.size());
    out[path.size()] = '\0';
    return true;
}

// Opens the gate file and takes it exclusively. A last process that unloads
// removes the files while it holds the gate, so a gate taken on a file that is
// no longer the one at the path is dropped and opened again.
bool take_gate() {
    for (int attempt = 0; attempt < 100; ++attempt) {
        g_gate = open_private_file(g_gate_path);
        if (g_gate.fd < 0) return false;
        if (lock(g_gate, LOCK_EX) == 0 && names(g_gate_path, g_gate)) return true;
        close_own(g_gate);
    }
    return false;
}

// A new segment with the counter at 0, named in the counter file.
Segment *new_segment(const Own &data) {
    const int id = shmget(IPC_PRIVATE, kSegmentSize, IPC_CREAT | 0600);
    if (id < 0) return nullptr;
    void *at = shmat(id, nullptr, 0);
    // Freed by the kernel once no process has it attached; until then the
    // processes that find its id in the counter file can still attach it.
    shmctl(id, IPC_RMID, nullptr);
    if (at == reinterpret_cast<void *>(-1)) return nullptr;
    auto *segment = static_cast<Segment *>(at);
    segment->dev = data.dev;
    segment->ino = data.ino;
    std::atomic_ref<uint16_t>(segment->counter).store(0);
    std::atomic_ref<uint64_t>(segment->magic).store(kSegmentMagic);
    Record record{};
    std::memcpy(record.magic, kRecordMagic, sizeof record.magic);
    record.id = id;
    if (pwrite(data.fd, &record, sizeof record, 0) != static_cast<ssize_t>(sizeof record)) {
        shmdt(at);
        return nullptr;
    }
    return segment;
}

// The segment the counter file names, when it is a live one of this user's
// made for this very file.
Segment *join_segment(const Own &data) {
    Record record;
    if (pread(data.fd, &record, sizeof record, 0) != static_cast<ssize_t>(sizeof record) ||
        std::memcmp(record.magic, kRecordMagic, sizeof record.magic) != 0)
        return nullptr;
    struct shmid_ds ds;
    if (shmctl(record.id, IPC_STAT, &ds) != 0 || ds.shm_perm.uid != geteuid() ||
        ds.shm_perm.cuid != geteuid() || (ds.shm_perm.mode & 0777) != 0600 ||
        ds.shm_segsz != kSegmentSize)
        return nullptr;
    void *at = shmat(record.id, nullptr, 0);
    if (at == reinterpret_cast<void *>(-1)) return nullptr;
    auto *segment = static_cast<Segment *>(at);
    if (std::atomic_ref<uint64_t>(segment->magic).load() != kSegmentMagic ||
        segment->dev != static_cast<uint64_t>(data.dev) ||
        segment->ino != static_cast<uint64_t>(data.ino)) {
        shmdt(at);
        return nullptr;
    }
    return segment;
}

bool attach_shared() {
    std::string dir;
    if (!runtime_directory(dir)) return false;
    std::string base = dir + "/tarnock-" + std::string(instance_name(setting("TARNOCK_INSTANCE")));
    if (!set_path(g_gate_path, base + ".gate") || !set_path(g_data_path, base + ".counter") ||
        !take_gate())
        return false;
    bool ok = false;
    g_data = open_private_file(g_data_path);
    if (g_data.fd >= 0) {
        Segment *segment = nullptr;
        if (lock(g_data, LOCK_EX | LOCK_NB) == 0) {
            // No other process has the library loaded: a new instance.
            segment = new_segment(g_data);
        } else {
            segment = join_segment(g_data);
            // The file no longer names the instance's segment: count anew.
            if (segment == nullptr) segment = new_segment(g_data);
        }
        // Converts an exclusive lock, or joins the processes already loaded.
        if (segment != nullptr && lock(g_data, LOCK_SH) == 0) {
            g_segment = segment;
            g_counter = &segment->counter;
            ok = true;
        } else if (segment != nullptr) {
            shmdt(segment);
        }
    }
    lock(g_gate, LOCK_UN);
    return ok;
}

// Before fork: descriptions of both files for the child, with a shared lock
// on the counter taken now, while this process's own lock keeps the instance.
// The lock cannot wait: no process can hold the counter file exclusively
// while this one holds it shared.
void before_fork() {
    if (g_segment == nullptr) return;
    g_child_gate = open_private_file(g_gate_path);
    g_child_data = open_private_file(g_data_path);
    if (g_child_gate.fd < 0 || g_child_data.fd < 0 ||
        static_cast<uint64_t>(g_child_data.dev) != g_segment->dev ||
        static_cast<uint64_t>(g_child_data.ino) != g_segment->ino ||
        lock(g_child_data, LOCK_SH | LOCK_NB) != 0) {
        close_own(g_child_gate);
        close_own(g_child_data);
    }
}

// In the parent the child's descriptions are closed; the child's copies keep
// them, and the child's lock, alive.
void after_fork_parent() {
    close_own(g_child_gate);
    close_own(g_child_data);
}

// In the child: only close the inherited descriptions, never unlock them,
// since the parent's locks live on them; and only while they are still the
// library's files, since the parent may have closed them and opened others.
void after_fork_child() {
    if (g_segment == nullptr) return;
    for (Own *d : {&g_gate, &g_data})
        if (same_file(*d)) close(d->fd);
    g_gate = std::exchange(g_child_gate, Own{});
    g_data = std::exchange(g_child_data, Own{});
    g_gate.pid = g_data.pid = getpid();
    if (g_data.fd < 0) {
        // No description of its own could be had: the child goes on counting
        // alone, from the total it saw.
        g_local = std::atomic_ref<uint16_t>(*g_counter).load();
        release();
    }
}

} // namespace

void attach_instance() {
    if (!attach_shared()) release();
    static bool handlers = false;
    if (!handlers) handlers = pthread_atfork(before_fork, after_fork_parent, after_fork_child) == 0;
}

void detach_instance() {
    // Only through descriptors that are still this process's own.
    const bool gate = own(g_gate), data = own(g_data);
    if (gate && lock(g_gate, LOCK_EX) == 0 && data && lock(g_data, LOCK_EX | LOCK_NB) == 0) {
        // The last process to unload removes the instance's files.
        if (names(g_data_path, g_data)) unlink(g_data_path);
        if (names(g_gate_path, g_gate)) unlink(g_gate_path);
    }
    // Dropped explicitly, so that no copy of these descriptions elsewhere can
    // keep them held.
    if (data) lock(g_data, LOCK_UN);
    if (gate) lock(g_gate, LOCK_UN);
    release();
}

int16_t counter_add(int16_t change) {
    uint16_t total =
        std::atomic_ref<uint16_t>(*g_counter).fetch_add(static_cast<uint16_t>(change)) +
        static_cast<uint16_t>(change);
    return static_cast<int16_t>(total);
}

} // namespace tarnock::frame
