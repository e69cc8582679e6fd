// The usage counter across processes: each probe is a fresh process that has
// the library loaded and changes the counter on command.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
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

class Probe {
  public:
    explicit Probe(const std::string &instance, const std::string &runtime_dir = "") {
        int in[2], out[2];
        // Close-on-exec, so that no other probe inherits this one's pipes.
        if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        std::vector<std::string> env;
        for (char **e = environ; *e != nullptr; ++e) {
            std::string entry(*e);
            if (entry.rfind("TARNOCK_INSTANCE=", 0) != 0 &&
                (runtime_dir.empty() || entry.rfind("XDG_RUNTIME_DIR=", 0) != 0))
                env.push_back(entry);
        }
        env.push_back("TARNOCK_INSTANCE=" + instance);
        if (!runtime_dir.empty()) env.push_back("XDG_RUNTIME_DIR=" + runtime_dir);
        std::vector<char *> envp;
        for (auto &e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        char path[] = COUNTER_PROBE;
        char *argv[] = {path, nullptr};
        if (posix_spawn(&pid_, path, &actions, nullptr, argv, envp.data()) != 0)
            throw std::runtime_error("spawn");
        posix_spawn_file_actions_destroy(&actions);
        close(in[0]);
        close(out[1]);
        to_ = fdopen(in[1], "w");
        from_ = fdopen(out[0], "r");
        EXPECT_EQ(line(), "ready");
    }

    ~Probe() {
        if (to_ != nullptr) fclose(to_);
        if (from_ != nullptr) fclose(from_);
        if (pid_ > 0) waitpid(pid_, nullptr, 0);
    }

    void send(const std::string &command) {
        fputs((command + "\n").c_str(), to_);
        fflush(to_);
    }

    std::string line() {
        char buffer[128];
        if (fgets(buffer, sizeof buffer, from_) == nullptr) return "<eof>";
        std::string s(buffer);
        if (!s.empty() && s.back() == '\n') s.pop_back();
        return s;
    }

    // One SETUSERCOUNT call: "result variable-after".
    std::string add(int change) {
        send("add " + std::to_string(change));
        return line();
    }

    // Ends the process normally (the library unloads) and returns its status.
    int finish() {
        fclose(to_);
        to_ = nullptr;
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = 0;
        return status;
    }

    void kill_hard() {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = 0;
    }

  private:
    pid_t pid_ = 0;
    FILE *to_ = nullptr;
    FILE *from_ = nullptr;
};

struct Step {
    int change;
    const char *answer; // result, then the change variable after the call
};

void run_sequence(const std::vector<Step> &steps) {
    Probe p(fresh_instance());
    for (const Step &s : steps)
        EXPECT_EQ(p.add(s.change), s.answer) << "change " << s.change;
    EXPECT_EQ(p.finish(), 0);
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
        EXPECT_EQ(b.finish(), 0);
        EXPECT_EQ(a.add(3), "5 3"); // the counter outlives a process that unloads
        EXPECT_EQ(a.finish(), 0);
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
        EXPECT_EQ(b.finish(), 0);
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
        Probe a(instance, dir.string());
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
        EXPECT_EQ(a.finish(), 0);
    }
    // The last process to unload leaves nothing behind.
    EXPECT_TRUE(std::filesystem::is_empty(dir));
    {
        Probe b(instance, dir.string());
        EXPECT_EQ(b.add(0), "0 0");
        b.kill_hard(); // a killed process leaves the files; the next load reuses them
    }
    {
        Probe c(instance, dir.string());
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
        Probe a(instance, pattern), b(instance, pattern);
        EXPECT_EQ(a.add(1), "1 1");
        EXPECT_EQ(b.add(1), "2 1"); // still shared, through the fallback directory
    }
    EXPECT_TRUE(std::filesystem::is_empty(pattern));
    std::filesystem::remove_all(pattern);
}

} // namespace
