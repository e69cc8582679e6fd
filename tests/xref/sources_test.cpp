// Gathering a program's files from the file system: the files in order, and
// each fault as a value with its file, line, severity and kind.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tarnock/vb/sources.hpp"

namespace {

namespace fs = std::filesystem;
using namespace tarnock::vb;

// Each test works in a directory of its own, made before it and removed with all its contents
// after it, so files and links from one test cannot turn up in another's walk.
class Sources : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp writes the name it chose over the X's, so the pattern has to be a string that
        // can be changed; afterwards it holds the real directory's name.
        std::string pattern = (fs::temp_directory_path() / "tarnock-sources-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        // The closing slash lets tests build paths by plain joining, as in dir_ + "w".
        dir_ = pattern + "/";
    }
    void TearDown() override { fs::remove_all(dir_); }
    // Parent directories are made first because ofstream creates none. Binary mode keeps "\r\n" as
    // given, and the temporary stream closes at the end of its statement, so the bytes are in
    // place before a collector reads them.
    void write(const std::string &name, const std::string &bytes) {
        fs::create_directories(fs::path(dir_ + name).parent_path());
        std::ofstream(dir_ + name, std::ios::binary) << bytes;
    }
    std::string dir_;
};

// The defaulted == compares all five members, so one wrong line number or severity fails a whole
// expected list.
struct Fault {
    std::string file;
    size_t line;
    std::string message;
    Severity severity;
    SourceFault fault;
    bool operator==(const Fault &) const = default;
};

std::vector<Fault> faults(const SourceCollector &c) {
    std::vector<Fault> out;
    for (const SourceError &e : c.errors())
        out.push_back({e.file, e.line, e.message, e.severity, e.fault});
    return out;
}

std::ostream &operator<<(std::ostream &os, const Fault &f) {
    return os << f.file << ':' << f.line << ": " << f.message << " ["
              << static_cast<int>(f.severity) << '/' << static_cast<int>(f.fault) << ']';
}

TEST_F(Sources, ProjectEntriesAndTheirFaults) {
    write("p/A.BAS", "Sub A()\nEnd Sub\n");
    write("p/sub/c.cls", "");
    write("p/notes.txt", "");
    write("p/p.vbp", "Type=Exe\r\n"
                     "Module=A; a.bas\r\n"       // 2: found without regard to case
                     "Class=C; sub\\C.cls\r\n"   // 3
                     "Module=N; notes.txt\r\n"   // 4: skipped
                     "Module=M; missing.bas\r\n" // 5
                     "Form=..\\outside.frm\r\n"  // 6: refused by strict_paths
                     "Module=X; a\x01.bas\r\n"   // 7
                     "RelatedDoc=notes.txt\r\n"  // passed over unsaid
                     "Module=Again; A.bas\r\n"); // the same file once
    SourceCollector c({.once = true, .strict_paths = true});
    c.add(dir_ + "p/p.vbp");
    const std::string p = dir_ + "p/p.vbp";
    // Files carry the spelling found on disk, not the entry's: "a.bas" gives A.BAS, and
    // "sub\\C.cls" gives sub/c.cls.
    EXPECT_EQ(c.files(), (std::vector<std::string>{dir_ + "p/A.BAS", dir_ + "p/sub/c.cls"}));
    EXPECT_EQ(
        faults(c),
        (std::vector<Fault>{
            {p, 4, "notes.txt: not a BASIC source, skipped", Severity::skipped,
             SourceFault::wrong_kind},
            {p, 5, "missing.bas: No such file or directory", Severity::error, SourceFault::missing},
            {p, 6, "..\\outside.frm: outside the project's directory", Severity::error,
             SourceFault::outside},
            {p, 7, "control byte 0x01 in a path", Severity::error, SourceFault::control_byte},
        }));
}

TEST_F(Sources, GroupsAndDirectories) {
    write("g/a.vbg", "Project=b.vbg\nProject=a.vbg\nStartupProject=x.vbp\nProject=m.txt\n");
    write("g/b.vbg", "Project=a.vbg\n");
    write("g/x.vbp", "Module=m; m.bas\n");
    write("g/m.bas", "");
    write("w/z.bas", "");
    write("w/d/a.frm", "");
    write("w/d/a.frx", "");
    SourceCollector c;
    c.add(dir_ + "g/a.vbg");
    // "-" is no file here, yet it is listed as given and without a fault, between the files of the
    // adds around it.
    c.add_name("-");
    c.add(dir_ + "w");
    c.add(dir_ + "w/z.bas"); // taken already
    const std::string a = dir_ + "g/a.vbg", b = dir_ + "g/b.vbg";
    EXPECT_EQ(c.files(), (std::vector<std::string>{dir_ + "g/m.bas", "-", dir_ + "w/d/a.frm",
                                                   dir_ + "w/z.bas"}));
    EXPECT_EQ(faults(c), (std::vector<Fault>{
                             {b, 1, "a.vbg: group within itself, not read again", Severity::error,
                              SourceFault::group_loop},
                             {a, 2, "a.vbg: group within itself, not read again", Severity::error,
                              SourceFault::group_loop},
                             {a, 4, "m.txt: not a VB project, skipped", Severity::skipped,
                              SourceFault::wrong_kind},
                         }));
}

TEST_F(Sources, UnreadableProjectAndNesting) {
    // Groups nested past the limit: g0 names g1, ... each one deeper.
    for (size_t k = 0; k <= kMaxGroupDepth + 1; ++k)
        write("n/g" + std::to_string(k) + ".vbg", "Project=g" + std::to_string(k + 1) + ".vbg\n");
    // The loop's last file, g17, names g18, so with this one every group named exists and only the
    // depth can stop the chain.
    write("n/g" + std::to_string(kMaxGroupDepth + 2) + ".vbg", "");
    SourceCollector c;
    c.add(dir_ + "n/g0.vbg");
    c.add(dir_ + "none.vbp");
    c.add(dir_ + "n"); // a directory of groups only: no sources
    const std::vector<Fault> got = faults(c);
    // An ASSERT, since got[0] and got[1] are read below.
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].fault, SourceFault::too_deep);
    // g0 to g16 are read, and the entry in g16 that names g17 is refused. The 16 and 17 here and
    // in the message are written out, so they must change along with kMaxGroupDepth.
    EXPECT_EQ(got[0].file, dir_ + "n/g16.vbg");
    EXPECT_EQ(got[0].message, "g17.vbg: groups nested more than 16 deep");
    EXPECT_EQ(got[1], (Fault{dir_ + "none.vbp", 0, "No such file or directory", Severity::error,
                             SourceFault::unreadable}));
    EXPECT_TRUE(c.files().empty());
}

// A walk gives its files in byte order of their whole paths, whatever the
// order of each directory ("a-x/" and "a.bas" before "a/", "a.b/" after
// "a.bas"); links to sources are taken, links to directories not followed,
// and no other file is looked at.
TEST_F(Sources, WalkOrderAndLinks) {
    // A.BAS and a.bas are two files only where the file system tells case apart. d.bas is a
    // directory, walked despite its source-like name.
    for (const char *name : {"w/a/b.bas", "w/a.bas", "w/a-x/f.bas", "w/a.b/g.cls", "w/a0/h.frm",
                             "w/A.BAS", "w/z/y/x.ctl", "w/n.frx", "w/n.sql", "w/d.bas/e.bas"})
        write(name, "");
    fs::create_directory_symlink(dir_ + "w/a", dir_ + "w/linked");
    fs::create_symlink(dir_ + "w/a.bas", dir_ + "w/l.bas");
    fs::create_symlink(dir_ + "w/none", dir_ + "w/dangling.bas");
    // A link named like a source but leading to a directory: neither listed nor followed.
    fs::create_symlink(dir_ + "w/a", dir_ + "w/dir.bas");
    SourceCollector c({.once = false});
    c.add(dir_ + "w");
    std::vector<std::string> want;
    // '-', '.', '/' and '0' are the bytes 0x2D to 0x30, which puts a-x/, a.bas, a/ and a0/ in that
    // order. 'A' (0x41) comes before 'a' (0x61).
    for (const char *name : {"A.BAS", "a-x/f.bas", "a.b/g.cls", "a.bas", "a/b.bas", "a0/h.frm",
                             "d.bas/e.bas", "l.bas", "z/y/x.ctl"})
        want.push_back(dir_ + "w/" + name);
    EXPECT_EQ(c.files(), want);
    // The dangling link and the files of other kinds are passed over without a fault, unlike a
    // project's entry for such a file.
    EXPECT_TRUE(c.errors().empty());
}

// With a sink, files and faults come as they are met, each in its place.
TEST_F(Sources, SinkTakesFilesAndFaultsInOrder) {
    write("w1/a.bas", "");
    write("w1/b/c.bas", "");
    write("w2/d.cls", "");
    write("p.vbp", "Module=A; w1\\a.bas\nModule=X; x.bas\nClass=D; w2\\d.cls\n");
    // Files and faults go into one vector, faults marked with "! ", so the comparison also checks
    // how they interleave.
    struct Sink : SourceSink {
        void file(const std::string &name) override { got.push_back(name); }
        void error(const SourceError &e) override {
            got.push_back("! " + e.file + ":" + std::to_string(e.line) + ": " + e.message);
        }
        std::vector<std::string> got;
    } sink;
    // With once off, w1/a.bas and w2/d.cls each arrive twice, from a walk and from p.vbp.
    SourceCollector c({.once = false}, &sink);
    c.add(dir_ + "w1");
    c.add(dir_ + "none.vbp");
    c.add(dir_ + "p.vbp");
    c.add_name("-");
    c.add(dir_ + "w2");
    EXPECT_EQ(sink.got,
              (std::vector<std::string>{dir_ + "w1/a.bas", dir_ + "w1/b/c.bas",
                                        "! " + dir_ + "none.vbp:0: No such file or directory",
                                        dir_ + "w1/a.bas",
                                        "! " + dir_ + "p.vbp:2: x.bas: No such file or directory",
                                        dir_ + "w2/d.cls", "-", dir_ + "w2/d.cls"}));
    // What went to the sink is not also kept in the collector.
    EXPECT_TRUE(c.files().empty());
    EXPECT_TRUE(c.errors().empty());
}

} // namespace
