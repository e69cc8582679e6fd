// The shared usage counter on POSIX systems.
//
// The counter lives in a one-page file mapped MAP_SHARED in a directory that
// only this user can enter. Each process that has the library loaded holds a
// shared flock on that file; the first process to load it (the one that can
// take the lock exclusively) sets the counter to 0. The kernel drops a dead
// process's locks, so a process killed without unloading does not keep a
// stale counter alive. A second file, the gate, serialises loads and unloads
// so that the "am I first" test and the taking of the shared lock are one
// step; the last process to unload removes both files.
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <fcntl.h>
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
pid_t g_loader = 0; // the process that attached; a forked child shares its locks

bool private_directory(const struct stat &st) {
    return S_ISDIR(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 077) == 0;
}

// $XDG_RUNTIME_DIR when it is an absolute path to a private directory of this
// user's; otherwise /tmp/tarnock-UID, made mode 0700 and checked to be ours.
bool runtime_directory(std::string &out) {
    struct stat st;
    const char *xdg = std::getenv("XDG_RUNTIME_DIR");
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

void release() {
    if (g_map != nullptr) munmap(g_map, kPage);
    if (g_data >= 0) close(g_data);
    if (g_gate >= 0) close(g_gate);
    g_map = nullptr;
    g_data = g_gate = -1;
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
        close(g_gate);
        g_gate = -1;
    }
    return false;
}

bool attach_shared() {
    std::string dir;
    if (!runtime_directory(dir)) return false;
    std::string base =
        dir + "/tarnock-" + std::string(instance_name(std::getenv("TARNOCK_INSTANCE")));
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

} // namespace

void attach_instance() {
    g_loader = getpid();
    if (!attach_shared()) release();
}

void detach_instance() {
    // A forked child holds its parent's locks through the same open files: it
    // only closes its copies, which leaves the parent's locks in place.
    if (getpid() == g_loader && g_gate >= 0 && lock(g_gate, LOCK_EX) == 0 && g_data >= 0 &&
        lock(g_data, LOCK_EX | LOCK_NB) == 0) {
        // The last process to unload removes the instance's files.
        unlink(g_data_path);
        unlink(g_gate_path);
    }
    release(); // closing the files drops this process's locks
}

int16_t counter_add(int16_t change) {
    uint16_t total =
        std::atomic_ref<uint16_t>(*g_counter).fetch_add(static_cast<uint16_t>(change)) +
        static_cast<uint16_t>(change);
    return static_cast<int16_t>(total);
}

bool instance_shared() { return g_counter != &g_local; }

} // namespace tarnock::frame
