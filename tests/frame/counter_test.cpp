// The usage counter across processes: each probe is a fresh process that has
// the library loaded and changes the counter on command.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

extern char **environ;

namespace {

// A unique counter instance for each test, so that parallel tests never share.
std::string fresh_instance() {
    static std::atomic<int> serial{0};
    const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
    return std::string("t") + std::to_string(getpid()) + "-" + info->name() + "-" +
           std::to_string(serial++);
}

// A process with the library loaded, driven through two pipes (or FIFOs).
// Every answer is awaited for at most kPatience, so that a process that hangs
// fails the test instead of stopping it.
class Probe {
  public:
    static constexpr int kPatience = 20000; // milliseconds

    struct Options {
        std::string runtime_dir;             // XDG_RUNTIME_DIR, if set
        std::string program = COUNTER_PROBE; // the probe to run
        uid_t uid = static_cast<uid_t>(-1);  // run as this user, if set
        bool closed_error = false;           // start with descriptor 2 closed
    };

    Probe(const std::string &instance, const Options &options) {
        int in[2], out[2];
        // Close-on-exec, so that no other probe inherits this one's pipes.
        if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe");
        std::vector<std::string> env;
        for (char **e = environ; *e != nullptr; ++e) {
            std::string entry(*e);
            if (entry.rfind("TARNOCK_INSTANCE=", 0) != 0 &&
                (options.runtime_dir.empty() || entry.rfind("XDG_RUNTIME_DIR=", 0) != 0))
                env.push_back(entry);
        }
        env.push_back("TARNOCK_INSTANCE=" + instance);
        if (!options.runtime_dir.empty()) env.push_back("XDG_RUNTIME_DIR=" + options.runtime_dir);
        std::vector<char *> envp;
        for (auto &e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        std::string path = options.program;
        char *argv[] = {path.data(), nullptr};
        pid_ = fork();
        if (pid_ < 0) throw std::runtime_error("fork");
        if (pid_ == 0) {
            dup2(in[0], 0);
            dup2(out[1], 1);
            if (options.closed_error) close(2);
            if (options.uid != static_cast<uid_t>(-1) &&
                (setgroups(0, nullptr) != 0 || setgid(options.uid) != 0 ||
                 setuid(options.uid) != 0))
                _exit(126);
            execve(path.c_str(), argv, envp.data());
            _exit(127);
        }
        close(in[0]);
        close(out[1]);
        to_ = in[1];
        from_ = out[0];
        ready();
    }
    explicit Probe(const std::string &instance) : Probe(instance, Options{}) {}

    // A child of a probe's, forked without exec: it answers on two FIFOs.
    Probe split() {
        std::string in = fifo("in"), out = fifo("out");
        send("split " + in + " " + out);
        Probe child;
        child.to_ = open(in.c_str(), O_WRONLY | O_CLOEXEC);
        child.from_ = open(out.c_str(), O_RDONLY | O_CLOEXEC);
        unlink(in.c_str());
        unlink(out.c_str());
        child.ready();
        EXPECT_EQ(line().rfind("forked ", 0), 0u);
        return child;
    }

    Probe(Probe &&other) noexcept
        : pid_(std::exchange(other.pid_, 0)), to_(std::exchange(other.to_, -1)),
          from_(std::exchange(other.from_, -1)), buffer_(std::move(other.buffer_)),
          load_us_(other.load_us_) {}

    ~Probe() {
        if (to_ >= 0) close(to_);
        if (from_ >= 0) close(from_);
        if (pid_ > 0) waitpid(pid_, nullptr, 0);
    }

    void send(const std::string &command) {
        std::string text = command + "\n";
        ASSERT_EQ(write(to_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    }

    std::string line() {
        for (;;) {
            size_t end = buffer_.find('\n');
            if (end != std::string::npos) {
                std::string s = buffer_.substr(0, end);
                buffer_.erase(0, end + 1);
                return s;
            }
            struct pollfd p = {from_, POLLIN, 0};
            if (poll(&p, 1, kPatience) != 1) return "<timeout>";
            char chunk[256];
            ssize_t got = read(from_, chunk, sizeof chunk);
            if (got <= 0) return "<eof>";
            buffer_.append(chunk, static_cast<size_t>(got));
        }
    }

    // One SETUSERCOUNT call: "result variable-after".
    std::string add(int change) {
        send("add " + std::to_string(change));
        return line();
    }

    // How long loading the library took, in microseconds.
    long load_us() const { return load_us_; }

    // Ends the process normally (the library unloads); returns how long the
    // unload took, in microseconds, or -1 when the process did not unload.
    long finish() {
        close(to_);
        to_ = -1;
        std::string answer = line();
        long unload_us = answer.rfind("unloaded ", 0) == 0 ? std::stol(answer.substr(9)) : -1;
        EXPECT_EQ(line(), "<eof>"); // the process has exited
        if (pid_ > 0) {
            int status = 0;
            waitpid(pid_, &status, 0);
            pid_ = 0;
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        }
        return unload_us;
    }

    void kill_hard() {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = 0;
    }

  private:
    Probe() = default;

    void ready() {
        std::string answer = line();
        ASSERT_EQ(answer.rfind("ready ", 0), 0u) << answer;
        load_us_ = std::stol(answer.substr(6));
    }

    static std::string fifo(const char *what) {
        static std::atomic<int> serial{0};
        std::string path =
            (std::filesystem::temp_directory_path() / ("tarnock-probe-" + std::to_string(getpid()) +
                                                       "-" + std::to_string(serial++) + "-" + what))
                .string();
        if (mkfifo(path.c_str(), 0600) != 0) throw std::runtime_error("mkfifo");
        return path;
    }

    pid_t pid_ = 0;
    int to_ = -1;
    int from_ = -1;
    std::string buffer_;
    long load_us_ = 0;
};

// A new process never waits on others for long to load or unload.
constexpr long kMaxWaitUs = 100000;

struct Step {
    int change;
    const char *answer; // result, then the change variable after the call
};

void run_sequence(const std::vector<Step> &steps) {
    Probe p(fresh_instance());
    for (const Step &s : steps)
        EXPECT_EQ(p.add(s.change), s.answer) << "change " << s.change;
    EXPECT_GE(p.finish(), 0);
}

TEST(UsageCounter, StartsAtZeroAndLeavesTheChangeVariableAlone) {
    run_sequence({{0, "0 0"}});
    run_sequence({{1, "1 1"}, {1, "2 1"}, {-2, "0 -2"}, {5, "5 5"}, {0, "5 0"}});
}

TEST(UsageCounter, WrapsModulo65536) {
    run_sequence(
        {{5, "5 5"}, {32767, "-32764 32767"}, {1, "-32763 1"}, {-32768, "5 -32768"}, {-3, "2 -3"}});
}

TEST(UsageCounter, TwoProcessesShareOneCounter) {
    std::string instance = fresh_instance();
    {
        Probe a(instance), b(instance);
        EXPECT_EQ(a.add(1), "1 1");
        EXPECT_EQ(b.add(1), "2 1");
        EXPECT_EQ(a.add(0), "2 0");
        EXPECT_GE(b.finish(), 0);
        EXPECT_EQ(a.add(3), "5 3"); // the counter outlives a process that unloads
        EXPECT_GE(a.finish(), 0);
    }
    Probe later(instance);
    EXPECT_EQ(later.add(0), "0 0"); // loaded after all others had unloaded
}

TEST(UsageCounter, AForkedChildThatExitsLeavesTheInstanceToItsParent) {
    std::string instance = fresh_instance();
    Probe a(instance);
    EXPECT_EQ(a.add(1), "1 1");
    a.send("fork 2");
    EXPECT_EQ(a.line(), "3"); // the child shares its parent's counter
    EXPECT_EQ(a.add(0), "3 0");
    Probe b(instance); // and the instance is still there for the next process
    EXPECT_EQ(b.add(1), "4 1");
}

// A child forked without exec is a holder of its own: when its parent unloads
// first, the instance stays with the child, and no process is kept waiting.
TEST(UsageCounter, AForkedChildKeepsTheInstanceAfterItsParentExits) {
    std::string instance = fresh_instance();
    {
        Probe parent(instance);
        EXPECT_EQ(parent.add(1), "1 1");
        Probe other(instance); // a holder that is no kin of the parent's
        Probe child = parent.split();
        EXPECT_EQ(child.add(1), "2 1");
        const long parent_unload = parent.finish();
        EXPECT_GE(parent_unload, 0);
        EXPECT_LT(parent_unload, kMaxWaitUs);

        Probe newcomer(instance);
        EXPECT_LT(newcomer.load_us(), kMaxWaitUs);
        EXPECT_EQ(newcomer.add(1), "3 1"); // the total the child still holds
        const long newcomer_unload = newcomer.finish();
        EXPECT_GE(newcomer_unload, 0);
        EXPECT_LT(newcomer_unload, kMaxWaitUs);
        const long other_unload = other.finish();
        EXPECT_GE(other_unload, 0);
        EXPECT_LT(other_unload, kMaxWaitUs);

        EXPECT_EQ(child.add(0), "3 0");
        const long child_unload = child.finish();
        EXPECT_GE(child_unload, 0);
        EXPECT_LT(child_unload, kMaxWaitUs);
    }
    Probe later(instance);
    EXPECT_EQ(later.add(0), "0 0");
}

TEST(UsageCounter, AForkedChildThatExitsFirstLeavesTheInstanceToItsParent) {
    std::string instance = fresh_instance();
    {
        Probe parent(instance);
        EXPECT_EQ(parent.add(1), "1 1");
        Probe child = parent.split();
        Probe grandchild = child.split(); // a child's child is a holder too
        EXPECT_EQ(grandchild.add(1), "2 1");
        EXPECT_EQ(child.add(2), "4 2");
        const long child_unload = child.finish();
        EXPECT_GE(child_unload, 0);
        EXPECT_LT(child_unload, kMaxWaitUs);

        Probe newcomer(instance);
        EXPECT_LT(newcomer.load_us(), kMaxWaitUs);
        EXPECT_EQ(newcomer.add(1), "5 1");
        EXPECT_LT(newcomer.finish(), kMaxWaitUs);

        EXPECT_EQ(parent.add(0), "5 0");
        EXPECT_LT(parent.finish(), kMaxWaitUs);
        EXPECT_EQ(grandchild.add(1), "6 1"); // the last holder still counts on
        EXPECT_LT(grandchild.finish(), kMaxWaitUs);
    }
    Probe later(instance);
    EXPECT_EQ(later.add(0), "0 0");
}

// A set-user-ID program run by another user reads neither XDG_RUNTIME_DIR nor
// TARNOCK_INSTANCE, so that the user cannot pick where it makes files.
TEST(UsageCounter, APrivilegedProcessIgnoresTheCallersSettings) {
    if (geteuid() != 0) GTEST_SKIP() << "making a set-user-ID root copy of a host needs root";
    namespace fs = std::filesystem;
    char bin_pattern[] = "/tmp/tarnock-setuid-XXXXXX";
    char dir_pattern[] = "/tmp/tarnock-rootdir-XXXXXX";
    ASSERT_NE(mkdtemp(bin_pattern), nullptr);
    ASSERT_NE(mkdtemp(dir_pattern), nullptr);
    const fs::path bin(bin_pattern), root_dir(dir_pattern); // root_dir: root's, mode 0700
    ASSERT_EQ(chmod(bin_pattern, 0755), 0);
    const fs::path copy = bin / "probe";
    fs::copy_file(COUNTER_PROBE, copy);
    ASSERT_EQ(chown(copy.c_str(), 0, 0), 0);
    ASSERT_EQ(chmod(copy.c_str(), 04755), 0);
    const std::string instance = fresh_instance();
    const fs::path chosen = root_dir / ("tarnock-" + instance + ".counter");
    const fs::path fallback = fs::path("/tmp/tarnock-0") / ("tarnock-" + instance + ".counter");
    {
        // Run by root itself, the program follows the settings.
        Probe plain(instance, {.runtime_dir = root_dir.string(), .program = copy.string()});
        EXPECT_EQ(plain.add(1), "1 1");
        EXPECT_TRUE(fs::exists(chosen));
    }
    EXPECT_TRUE(fs::is_empty(root_dir));
    {
        const uid_t nobody = 65534;
        Probe privileged(
            instance, {.runtime_dir = root_dir.string(), .program = copy.string(), .uid = nobody});
        privileged.send("ids");
        const std::string ids = privileged.line();
        if (ids != "65534 0 1") {
            fs::remove_all(bin);
            fs::remove_all(root_dir);
            GTEST_SKIP() << "the set-user-ID bit has no effect here (ids " << ids << ")";
        }
        EXPECT_NE(privileged.add(1), "<timeout>");
        EXPECT_TRUE(fs::is_empty(root_dir)); // not the directory the caller named
        EXPECT_FALSE(fs::exists(fallback));  // nor the instance the caller named
        EXPECT_GE(privileged.finish(), 0);
    }
    fs::remove_all(bin);
    fs::remove_all(root_dir);
}

// A private runtime directory, removed with everything in it.
class RuntimeDir {
  public:
    RuntimeDir() {
        char pattern[] = "/tmp/tarnock-runtime-XXXXXX";
        if (mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp");
        path_ = pattern;
    }
    ~RuntimeDir() { std::filesystem::remove_all(path_); }
    const std::string &path() const { return path_; }

  private:
    std::string path_;
};

// A process started with standard error closed: the library's files never
// take descriptor 2, neither at load nor when it opens them again for a fork.
TEST(UsageCounter, TheLibraryLeavesAClosedStandardDescriptorClosed) {
    Probe a(fresh_instance(), {.runtime_dir = {}, .closed_error = true});
    EXPECT_EQ(a.add(1), "1 1");
    a.send("fork 2");
    EXPECT_EQ(a.line(), "3");
    a.send("stderr");
    EXPECT_EQ(a.line(), "closed");
    EXPECT_GE(a.finish(), 0);
}

// A forked child that closes every descriptor and opens files of its own
// under the library's numbers, then exits: the library neither locks nor
// removes anything through them, so the parent keeps the instance, and a
// third process that holds a lock on those files keeps no one waiting.
TEST(UsageCounter, ADaemonChildLeavesTheDescriptorsItReopenedAlone) {
    RuntimeDir scratch;
    const std::string theirs = scratch.path() + "/daemon-file";
    for (bool locked_elsewhere : {false, true}) {
        SCOPED_TRACE(locked_elsewhere ? "with their file locked elsewhere" : "alone");
        std::string instance = fresh_instance();
        Probe parent(instance);
        EXPECT_EQ(parent.add(5), "5 5");
        std::vector<int> held; // this process is the third one
        for (int i = 0; i < 8 && locked_elsewhere; ++i) {
            const std::string file = theirs + "." + std::to_string(i);
            held.push_back(open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
            ASSERT_GE(held.back(), 0);
            ASSERT_EQ(flock(held.back(), LOCK_EX), 0);
        }
        parent.send("daemon " + theirs);
        EXPECT_EQ(parent.line(), "exited 0");
        for (int fd : held)
            close(fd);
        Probe newcomer(instance);
        EXPECT_EQ(newcomer.add(1), "6 1"); // the instance is still the parent's
        EXPECT_EQ(parent.add(0), "6 0");
    }
}

// Someone truncates or overwrites the counter file: the processes loaded go
// on with their total, and those loaded after it count anew, on their own.
TEST(UsageCounter, ADamagedCounterFileKillsNoHolder) {
    RuntimeDir dir;
    for (bool truncated : {true, false}) {
        SCOPED_TRACE(truncated ? "truncated" : "overwritten");
        const std::string instance = fresh_instance();
        const std::string file = dir.path() + "/tarnock-" + instance + ".counter";
        Probe a(instance, {.runtime_dir = dir.path()}), b(instance, {.runtime_dir = dir.path()});
        EXPECT_EQ(a.add(5), "5 5");
        if (truncated) {
            ASSERT_EQ(truncate(file.c_str(), 0), 0);
        } else {
            const std::string junk(4096, 'x');
            const int fd = open(file.c_str(), O_WRONLY | O_CLOEXEC);
            ASSERT_GE(fd, 0);
            EXPECT_EQ(write(fd, junk.data(), junk.size()), static_cast<ssize_t>(junk.size()));
            close(fd);
        }
        EXPECT_EQ(a.add(1), "6 1");
        EXPECT_EQ(b.add(1), "7 1");
        Probe c(instance, {.runtime_dir = dir.path()}), d(instance, {.runtime_dir = dir.path()});
        EXPECT_EQ(c.add(1), "1 1");
        EXPECT_EQ(d.add(1), "2 1"); // shared among the newcomers
        EXPECT_EQ(a.add(0), "7 0");
        for (Probe *p : {&a, &b, &c, &d})
            EXPECT_GE(p->finish(), 0);
        EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
    }
}

#ifdef TARNOCK_CLI
struct ToolRun {
    int status = -1;
    std::string out, err;
};

// The tarnock command, with descriptor `closed` (0 to 2) closed, or none.
ToolRun run_tool(const std::string &instance, int closed) {
    int out[2], err[2];
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    std::string setting = "TARNOCK_INSTANCE=" + instance;
    std::vector<std::string> env;
    for (char **e = environ; *e != nullptr; ++e)
        if (std::string(*e).rfind("TARNOCK_INSTANCE=", 0) != 0) env.push_back(*e);
    env.push_back(setting);
    std::vector<char *> envp;
    for (auto &e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string tool = TARNOCK_CLI, find = "find", count = "-c", word = "Dim",
                examples = TARNOCK_EXAMPLES;
    char *argv[] = {tool.data(), find.data(), count.data(), word.data(), examples.data(), nullptr};
    const pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork");
    if (pid == 0) {
        dup2(out[1], 1);
        dup2(err[1], 2);
        if (closed >= 0) close(closed);
        execve(tool.c_str(), argv, envp.data());
        _exit(127);
    }
    close(out[1]);
    close(err[1]);
    ToolRun run;
    for (auto [fd, text] : {std::pair{out[0], &run.out}, std::pair{err[0], &run.err}}) {
        char chunk[4096];
        for (ssize_t got; (got = read(fd, chunk, sizeof chunk)) > 0;)
            text->append(chunk, static_cast<size_t>(got));
        close(fd);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return run;
}

// The command started with a standard descriptor closed: its output goes
// into no file, a closed output is a write error, and the counter that other
// processes share is left as it was.
TEST(UsageCounter, TheCommandWithAStandardDescriptorClosed) {
    const std::string instance = fresh_instance();
    Probe holder(instance);
    EXPECT_EQ(holder.add(5), "5 5");
    const ToolRun plain = run_tool(instance, -1);
    ASSERT_EQ(plain.status, 0) << plain.err;
    ASSERT_NE(plain.out, "");
    struct Case {
        int closed;
        int status;
        const char *err;
        bool output;
    };
    for (const Case &c : {Case{1, 2, "tarnock: write error: Bad file descriptor\n", false},
                          Case{2, 0, "", true}, Case{0, 0, "", true}}) {
        SCOPED_TRACE("descriptor " + std::to_string(c.closed) + " closed");
        const ToolRun run = run_tool(instance, c.closed);
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.err, c.err);
        EXPECT_EQ(run.out, c.output ? plain.out : "");
        EXPECT_EQ(holder.add(0), "5 0");
        Probe newcomer(instance);
        EXPECT_EQ(newcomer.add(0), "5 0");
    }
}
#endif

TEST(UsageCounter, InstancesAreSeparate) {
    std::string one = fresh_instance(), two = fresh_instance();
    Probe a(one), b(two);
    EXPECT_EQ(a.add(7), "7 7");
    EXPECT_EQ(b.add(1), "1 1");
}

TEST(UsageCounter, ConcurrentAddsLoseNothing) {
    std::string instance = fresh_instance();
    constexpr int kProcesses = 8, kCalls = 500;
    std::vector<std::unique_ptr<Probe>> probes;
    for (int i = 0; i < kProcesses; ++i)
        probes.push_back(std::make_unique<Probe>(instance));
    for (auto &p : probes)
        p->send("add 1 " + std::to_string(kCalls));
    std::vector<int> seen;
    for (auto &p : probes)
        for (int i = 0; i < kCalls; ++i)
            seen.push_back(std::stoi(p->line()));
    std::sort(seen.begin(), seen.end());
    ASSERT_EQ(seen.size(), size_t{kProcesses * kCalls});
    for (int i = 0; i < kProcesses * kCalls; ++i)
        ASSERT_EQ(seen[i], i + 1) << "at " << i;
}

TEST(UsageCounter, KilledProcessesDoNotKeepTheInstance) {
    std::string instance = fresh_instance();
    {
        Probe a(instance), b(instance);
        EXPECT_EQ(a.add(5), "5 5");
        EXPECT_EQ(b.add(1), "6 1");
        a.kill_hard();
        EXPECT_EQ(b.add(0), "6 0");
        EXPECT_GE(b.finish(), 0);
    }
    {
        Probe c(instance);
        EXPECT_EQ(c.add(2), "2 2");
        c.kill_hard(); // the last process dies without unloading
    }
    Probe d(instance);
    EXPECT_EQ(d.add(0), "0 0");
}

TEST(UsageCounter, FilesArePrivateToTheUser) {
    char pattern[] = "/tmp/tarnock-runtime-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    std::filesystem::path dir(pattern);
    std::string instance = fresh_instance();
    {
        Probe a(instance, {.runtime_dir = dir.string()});
        EXPECT_EQ(a.add(4), "4 4");
        size_t files = 0;
        for (const auto &entry : std::filesystem::directory_iterator(dir)) {
            struct stat st;
            ASSERT_EQ(lstat(entry.path().c_str(), &st), 0);
            EXPECT_TRUE(S_ISREG(st.st_mode)) << entry.path();
            EXPECT_EQ(st.st_mode & 0777, 0600u) << entry.path();
            EXPECT_EQ(st.st_uid, geteuid());
            ++files;
        }
        EXPECT_EQ(files, 2u); // the counter and the load gate: nothing more
        EXPECT_GE(a.finish(), 0);
    }
    // The last process to unload leaves nothing behind.
    EXPECT_TRUE(std::filesystem::is_empty(dir));
    {
        Probe b(instance, {.runtime_dir = dir.string()});
        EXPECT_EQ(b.add(0), "0 0");
        b.kill_hard(); // a killed process leaves the files; the next load reuses them
    }
    {
        Probe c(instance, {.runtime_dir = dir.string()});
        EXPECT_EQ(c.add(0), "0 0");
    }
    EXPECT_TRUE(std::filesystem::is_empty(dir));
    std::filesystem::remove_all(dir);
}

TEST(UsageCounter, RuntimeDirectoryOpenToOthersIsNotUsed) {
    char pattern[] = "/tmp/tarnock-runtime-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    ASSERT_EQ(chmod(pattern, 0777), 0);
    std::string instance = fresh_instance();
    {
        Probe a(instance, {.runtime_dir = pattern}), b(instance, {.runtime_dir = pattern});
        EXPECT_EQ(a.add(1), "1 1");
        EXPECT_EQ(b.add(1), "2 1"); // still shared, through the fallback directory
    }
    EXPECT_TRUE(std::filesystem::is_empty(pattern));
    std::filesystem::remove_all(pattern);
}

} // namespace
