// The shared usage counter on POSIX systems.
//
// The counter lives in a one-page file mapped MAP_SHARED in a directory that
// only this user can enter. Each process that has the library loaded holds a
// shared flock on that file through an open file description of its own; the
// first process to load it (the one that can take the lock exclusively) sets
// the counter to 0. The kernel drops a dead process's locks, so a process
// killed without unloading does not keep a stale counter alive. A second file,
// the gate, serialises loads and unloads so that the "am I first" test and the
// taking of the shared lock are one step; the last process to unload removes
// both files.
//
// flock locks belong to open file descriptions, which fork() shares. So that a
// child that goes on without exec is a holder of its own, and never keeps a
// lock that its parent's unload must drop, the parent opens both files anew
// just before fork and takes a shared lock on the new counter description;
// the child keeps those descriptions and closes the ones it inherited, the
// parent closes its copies of the new ones. The instance is thus held without
// a gap by the parent and by the child.
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>

#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "frame/counter.hpp"

namespace tarnock::frame {
namespace {

constexpr size_t kPage = 4096;

static_assert(std::atomic_ref<uint16_t>::is_always_lock_free);

alignas(std::atomic_ref<uint16_t>::required_alignment) uint16_t g_local = 0;
uint16_t *g_counter = &g_local;
void *g_map = nullptr;
int g_gate = -1;
int g_data = -1;
// Opened for a child by the fork handlers; -1 outside a fork.
int g_child_gate = -1;
int g_child_data = -1;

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

int open_private_file(const char *path) {
    int fd = open(path, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return -1;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid() ||
        (st.st_mode & 077) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

int lock(int fd, int op) {
    int rc;
    do
        rc = flock(fd, op);
    while (rc != 0 && errno == EINTR);
    return rc;
}

void close_fd(int &fd) {
    if (fd >= 0) close(fd);
    fd = -1;
}

void release() {
    if (g_map != nullptr) munmap(g_map, kPage);
    close_fd(g_data);
    close_fd(g_gate);
    g_map = nullptr;
    g_counter = &g_local;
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

bool same_file(int a, int b) {
    struct stat sa, sb;
    return fstat(a, &sa) == 0 && fstat(b, &sb) == 0 && sa.st_ino == sb.st_ino &&
           sa.st_dev == sb.st_dev;
}

// Opens the gate file and takes it exclusively. A last process that unloads
// removes the files while it holds the gate, so a gate taken on a file that is
// no longer the one at the path is dropped and opened again.
bool take_gate() {
    for (int attempt = 0; attempt < 100; ++attempt) {
        g_gate = open_private_file(g_gate_path);
        if (g_gate < 0) return false;
        struct stat held, named;
        if (lock(g_gate, LOCK_EX) == 0 && fstat(g_gate, &held) == 0 &&
            stat(g_gate_path, &named) == 0 && held.st_ino == named.st_ino &&
            held.st_dev == named.st_dev)
            return true;
        close_fd(g_gate);
    }
    return false;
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
    struct stat st;
    if (g_data >= 0 && fstat(g_data, &st) == 0 &&
        (st.st_size >= static_cast<off_t>(kPage) || ftruncate(g_data, kPage) == 0)) {
        void *map = mmap(nullptr, kPage, PROT_READ | PROT_WRITE, MAP_SHARED, g_data, 0);
        if (map != MAP_FAILED) {
            g_map = map;
            auto *counter = static_cast<uint16_t *>(map);
            if (lock(g_data, LOCK_EX | LOCK_NB) == 0) {
                // No other process has the library loaded: a new instance.
                std::atomic_ref<uint16_t>(*counter).store(0);
            }
            // Converts an exclusive lock, or joins the processes already loaded.
            if (lock(g_data, LOCK_SH) == 0) {
                g_counter = counter;
                ok = true;
            }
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
    if (g_counter == &g_local) return;
    g_child_gate = open_private_file(g_gate_path);
    g_child_data = open_private_file(g_data_path);
    if (g_child_gate < 0 || g_child_data < 0 || !same_file(g_child_data, g_data) ||
        lock(g_child_data, LOCK_SH | LOCK_NB) != 0) {
        close_fd(g_child_gate);
        close_fd(g_child_data);
    }
}

// In the parent the child's descriptions are closed; the child's copies keep
// them, and the child's lock, alive.
void after_fork_parent() {
    close_fd(g_child_gate);
    close_fd(g_child_data);
}

// In the child: only close the inherited descriptions, never unlock them,
// since the parent's locks live on them.
void after_fork_child() {
    if (g_counter == &g_local) return;
    close(g_gate);
    close(g_data);
    g_gate = std::exchange(g_child_gate, -1);
    g_data = std::exchange(g_child_data, -1);
    if (g_data < 0) {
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
    if (g_gate >= 0 && lock(g_gate, LOCK_EX) == 0 && g_data >= 0 &&
        lock(g_data, LOCK_EX | LOCK_NB) == 0) {
        // The last process to unload removes the instance's files.
        unlink(g_data_path);
        unlink(g_gate_path);
    }
    // Dropped explicitly, so that no copy of these descriptions elsewhere can
    // keep them held.
    if (g_data >= 0) lock(g_data, LOCK_UN);
    if (g_gate >= 0) lock(g_gate, LOCK_UN);
    release();
}

int16_t counter_add(int16_t change) {
    uint16_t total =
        std::atomic_ref<uint16_t>(*g_counter).fetch_add(static_cast<uint16_t>(change)) +
        static_cast<uint16_t>(change);
    return static_cast<int16_t>(total);
}

} // namespace tarnock::frame
