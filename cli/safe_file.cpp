#include "safe_file.hpp"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <pthread.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarnock::cli {
namespace {

constexpr size_t kBuffer = 1 << 16;
constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr size_t kNumSignals = sizeof kSignals / sizeof kSignals[0];

// The temporary file of the one SafeFile being written, for the signal
// handler: a path in static storage, and whether it is there to remove.
char temporary_path[4096];
volatile sig_atomic_t armed = 0;
struct sigaction previous[kNumSignals];
bool installed[kNumSignals];

extern "C" void remove_temporary(int sig) {
    if (armed) ::unlink(temporary_path);
    // Then the signal's own action, as if the handler had not been there.
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    ::sigaction(sig, &dfl, nullptr);
    ::raise(sig);
}

// The signals held back while the temporary file is made, put in place or
// removed, so that the handler sees the path and the file agree.
class Held {
  public:
    Held() {
        sigset_t set;
        sigemptyset(&set);
        for (int sig : kSignals)
            sigaddset(&set, sig);
        pthread_sigmask(SIG_BLOCK, &set, &old_);
    }
    ~Held() { pthread_sigmask(SIG_SETMASK, &old_, nullptr); }
    Held(const Held &) = delete;
    Held &operator=(const Held &) = delete;

  private:
    sigset_t old_;
};

// The handlers, for the signals that are not ignored (a signal ignored
// stays so, as under nohup).
void install() {
    for (size_t k = 0; k < kNumSignals; ++k) {
        installed[k] = false;
        if (::sigaction(kSignals[k], nullptr, &previous[k]) != 0 ||
            previous[k].sa_handler == SIG_IGN)
            continue;
        struct sigaction act {};
        act.sa_handler = remove_temporary;
        sigemptyset(&act.sa_mask);
        for (int sig : kSignals)
            sigaddset(&act.sa_mask, sig);
        installed[k] = ::sigaction(kSignals[k], &act, nullptr) == 0;
    }
}

void uninstall() {
    for (size_t k = 0; k < kNumSignals; ++k) {
        if (installed[k]) ::sigaction(kSignals[k], &previous[k], nullptr);
        installed[k] = false;
    }
}

// 12 random letters and digits.
std::string random_suffix() {
    static const char kDigits[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    unsigned char bytes[12];
    if (getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
        // No random source: the clock and the process, the name still made
        // with O_EXCL.
        uint64_t x =
            static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
            (static_cast<uint64_t>(getpid()) << 40);
        for (unsigned char &b : bytes) {
            x = x * 6364136223846793005ull + 1442695040888963407ull;
            b = static_cast<unsigned char>(x >> 56);
        }
    }
    std::string s;
    for (unsigned char b : bytes)
        s += kDigits[b % (sizeof kDigits - 1)];
    return s;
}

} // namespace

SafeFile::~SafeFile() { discard(); }

int SafeFile::open(const std::string &target) {
    discard();
    target_ = target;
    error_ = 0;
    buffer_.clear();
    struct stat st;
    const bool exists = ::lstat(target.c_str(), &st) == 0;
    if (!exists && errno != ENOENT) return errno;
    bool through = false, follow = false;
    if (exists && S_ISLNK(st.st_mode)) {
        // Followed only to a FIFO or a device, and only where the link is the
        // user's own or root's: one planted by someone else is replaced.
        struct stat to;
        follow = through = (st.st_uid == 0 || st.st_uid == ::geteuid()) &&
                           ::stat(target.c_str(), &to) == 0 &&
                           (S_ISFIFO(to.st_mode) || S_ISCHR(to.st_mode));
    } else if (exists && S_ISDIR(st.st_mode)) {
        return EISDIR;
    } else if (exists && !S_ISREG(st.st_mode)) {
        through = true;
    }
    if (through) {
        fd_ = ::open(target.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC | (follow ? 0 : O_NOFOLLOW));
        if (fd_ < 0) return errno;
        struct stat now;
        if (::fstat(fd_, &now) == 0 && !S_ISREG(now.st_mode)) return 0;
        // It became a regular file meanwhile: that one is replaced too.
        ::close(fd_);
        fd_ = -1;
        if (::lstat(target.c_str(), &st) != 0) return errno;
    }
    const bool keep_mode = exists && S_ISREG(st.st_mode);

    if (target.size() + 17 >= sizeof temporary_path) return ENAMETOOLONG;
    int err = 0;
    {
        const Held held;
        install();
        for (int tries = 0; tries < 100; ++tries) {
            std::string name = target + ".tmp" + random_suffix();
            fd_ = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
            if (fd_ >= 0) {
                std::memcpy(temporary_path, name.c_str(), name.size() + 1);
                armed = 1;
                temporary_ = std::move(name);
                break;
            }
            err = errno;
            if (err != EEXIST) break;
        }
        if (fd_ < 0) uninstall();
    }
    if (fd_ < 0) return err;
    if (keep_mode) {
        // The target's group where the user may give it, then its
        // permissions (set-id bits not carried over to a new owner).
        if (st.st_gid != ::getegid() && ::fchown(fd_, static_cast<uid_t>(-1), st.st_gid) != 0) {
            // Not a group of the user's: the file keeps the user's own.
        }
        if (::fchmod(fd_, st.st_mode & 0777) != 0) {
            err = errno;
            discard();
            return err;
        }
    }
    return 0;
}

void SafeFile::write(std::string_view bytes) {
    if (error_ != 0 || fd_ < 0) return;
    if (buffer_.size() + bytes.size() > kBuffer) {
        if (flush() != 0) return;
        if (bytes.size() > kBuffer) {
            buffer_ = bytes;
            flush();
            return;
        }
    }
    buffer_.append(bytes);
}

int SafeFile::flush() {
    size_t at = 0;
    while (error_ == 0 && at < buffer_.size()) {
        const ssize_t n = ::write(fd_, buffer_.data() + at, buffer_.size() - at);
        if (n < 0) {
            if (errno != EINTR) error_ = errno;
            continue;
        }
        at += static_cast<size_t>(n);
    }
    buffer_.clear();
    return error_;
}

int SafeFile::commit() {
    if (fd_ < 0) return error_ != 0 ? error_ : EBADF;
    flush();
    if (::close(fd_) != 0 && error_ == 0) error_ = errno;
    fd_ = -1;
    if (temporary_.empty() || error_ != 0) {
        discard();
        return error_;
    }
    {
        const Held held;
        if (std::rename(temporary_.c_str(), target_.c_str()) != 0) {
            error_ = errno;
            ::unlink(temporary_.c_str());
        }
        armed = 0;
        uninstall();
    }
    temporary_.clear();
    return error_;
}

void SafeFile::discard() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (temporary_.empty()) return;
    const Held held;
    ::unlink(temporary_.c_str());
    armed = 0;
    uninstall();
    temporary_.clear();
}

} // namespace tarnock::cli
