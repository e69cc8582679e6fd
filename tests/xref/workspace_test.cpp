// A workspace changed one file at a time binds every use as a workspace
// loaded anew from the same files: replacements that edit a body, add,
// rename, retype and remove declarations, files added and removed, over the
// examples and over a generated tree of modules, classes and forms that use
// one another's names.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tarnock/vb/workspace.hpp"

namespace {

using namespace tarnock::vb;
using Texts = std::map<std::string, std::string>;

// Every binding of the workspace by file name and place.
std::vector<std::string> bindings(const Workspace &ws) {
    std::vector<std::string> out;
    for (FileId f = 0; f < ws.file_limit(); ++f) {
        if (!ws.has_file(f)) continue;
        const FileModel &m = ws.model(f);
        for (uint32_t u = 0; u < m.uses.size(); ++u) {
            const Target t = ws.binding(f, u);
            std::string s = m.name + ':' + std::to_string(m.uses[u].offset) + ' ' +
                            std::string(m.use_name(m.uses[u])) + " -> " +
                            std::string(target_name(t.kind)) + ' ' + std::string(role_name(t.role));
            if (t.kind == Target::declaration) {
                const Declaration &d = ws.model(t.file).decls[t.decl];
                s += ' ' + ws.model(t.file).name + ':' + std::to_string(d.line) + ':' +
                     std::to_string(d.column) + ' ' + std::string(d.name);
            }
            out.push_back(std::move(s));
        }
    }
    std::sort(out.begin(), out.end());
    return out;
}

void same_as_fresh(const Workspace &ws, const Texts &texts, const std::string &step) {
    Workspace fresh;
    fresh.load({texts.begin(), texts.end()}, 3);
    const std::vector<std::string> a = bindings(ws), b = bindings(fresh);
    ASSERT_EQ(a.size(), b.size()) << step;
    for (size_t k = 0; k < a.size(); ++k)
        ASSERT_EQ(a[k], b[k]) << step;
}

// A tree of modules, classes and forms that use each other's names.
Texts generated(std::mt19937 &rng, int modules) {
    Texts t;
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    for (int k = 0; k < modules; ++k) {
        std::ostringstream s;
        const int other = pick(modules), klass = pick(modules);
        s << "Attribute VB_Name = \"Mod" << k << "\"\r\n"
          << "Public Total" << k << " As Long\r\nPrivate Count As Long\r\n"
          << "Public Acc" << k << " As CItem" << klass << "\r\n"
          << "Public Enum Kind" << k << "\r\n    Kind" << k << "A\r\n    Kind" << k << "B = Kind"
          << k << "A + 1\r\nEnd Enum\r\n"
          << "Private Sub Helper()\r\n    Count = Count + 1\r\nEnd Sub\r\n"
          << "Public Function Calc" << k << "(ByVal n As Long) As Long\r\n"
          << "    Dim Total" << other << " As Long\r\n"
          << "    Helper\r\n    Total" << other << " = n + Total" << k << "\r\n"
          << "    Calc" << k << " = Calc" << other << "(n - 1) + Kind" << other << "B\r\n"
          << "    Acc" << k << ".Value = Acc" << other << ".Owner.Value\r\n"
          << "    With Acc" << other << "\r\n        .Bump\r\n    End With\r\n"
          << "End Function\r\n";
        t["gen/m" + std::to_string(k) + ".bas"] = s.str();
        std::ostringstream c;
        c << "Public Value As Long\r\nPublic Owner As CItem" << pick(modules) << "\r\n"
          << "Public Event Changed()\r\n"
          << "Public Sub Bump()\r\n    Value = Value + 1\r\n    RaiseEvent Changed\r\n"
          << "End Sub\r\n";
        t["gen/CItem" + std::to_string(k) + ".cls"] = c.str();
    }
    std::ostringstream f;
    f << "VERSION 5.00\r\nBegin VB.Form frmMain\r\n   Begin VB.TextBox Text1\r\n   End\r\n"
      << "End\r\nPrivate WithEvents Item As CItem0\r\n"
      << "Private Sub Text1_Change()\r\n    Text1.Text = Calc0(Total1)\r\nEnd Sub\r\n"
      << "Private Sub Item_Changed()\r\n    Item.Bump\r\nEnd Sub\r\n";
    t["gen/frmMain.frm"] = f.str();
    return t;
}

// One edit of a file's text: a body line, a new Public Sub, a name
// renamed, a type changed.
std::string edited(std::string text, std::mt19937 &rng) {
    switch (rng() % 5) {
    case 0: // a body: a local and a call
        return text +
               "Private Sub Extra()\r\n    Dim Count As Long\r\n    Count = 2\r\nEnd Sub\r\n";
    case 1: { // a new Public declaration before the others
        const size_t at = text.find("Public ");
        if (at == std::string::npos) return text;
        return text.insert(at, "Public Fresh" + std::to_string(rng() % 3) + " As Long\r\n");
    }
    case 2: { // a name renamed
        const size_t at = text.find("Total");
        if (at == std::string::npos) return text;
        return text.replace(at, 5, "Tally");
    }
    case 3: { // a type changed
        const size_t at = text.find("As CItem");
        if (at == std::string::npos) return text;
        return text.insert(at + 8, "1");
    }
    default: { // a local added at the top of a procedure
        const size_t at = text.find(")\r\n");
        if (at == std::string::npos) return text;
        return text.insert(at + 3, "    Dim Zed As Long\r\n");
    }
    }
}

Texts examples() {
    Texts t;
    namespace fs = std::filesystem;
    for (const auto &e : fs::recursive_directory_iterator(TARNOCK_EXAMPLES)) {
        if (!e.is_regular_file()) continue;
        const std::string ext = e.path().extension().string();
        static const char *kinds[] = {".bas", ".cls", ".frm", ".ctl", ".vbp", ".vbg", ".bi"};
        if (std::find_if(std::begin(kinds), std::end(kinds),
                         [&](const char *k) { return ext == k; }) == std::end(kinds))
            continue;
        std::ifstream in(e.path(), std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        t[e.path().string()] = s.str();
    }
    return t;
}

void churn(Texts texts, unsigned seed, int steps) {
    std::mt19937 rng(seed);
    Workspace ws;
    ws.load({texts.begin(), texts.end()}, 2);
    same_as_fresh(ws, texts, "load");
    Texts removed;
    for (int step = 0; step < steps; ++step) {
        auto it = texts.begin();
        std::advance(it, static_cast<long>(rng() % texts.size()));
        const std::string name = it->first;
        const unsigned what = rng() % 10;
        std::string label = std::to_string(step) + ": ";
        if (what == 0 && texts.size() > 2) {
            label += "remove " + name;
            EXPECT_TRUE(ws.remove_file(name));
            removed[name] = it->second;
            texts.erase(it);
        } else if (what == 1 && !removed.empty()) {
            const auto back = removed.begin();
            label += "add " + back->first;
            ws.set_file(back->first, back->second);
            texts[back->first] = back->second;
            removed.erase(back);
        } else {
            label += "replace " + name;
            it->second = edited(it->second, rng);
            ws.set_file(name, it->second);
        }
        same_as_fresh(ws, texts, label);
        if (testing::Test::HasFatalFailure()) return;
    }
    EXPECT_FALSE(ws.remove_file("no/such.bas"));
}

TEST(Workspace, ChangesBindAsAFreshLoadOverTheExamples) { churn(examples(), 1, 60); }

TEST(Workspace, ChangesBindAsAFreshLoadOverAGeneratedTree) {
    for (unsigned seed = 1; seed <= 4; ++seed) {
        std::mt19937 rng(seed);
        churn(generated(rng, 12), seed, 40);
        if (HasFatalFailure()) return;
    }
}

// A body's edit binds that one file again; a new Public name, the files that
// use a name of that spelling.
TEST(Workspace, AnEditBindsOnlyWhatItCanChange) {
    std::mt19937 rng(7);
    Texts texts = generated(rng, 10);
    Workspace ws;
    ws.load({texts.begin(), texts.end()});
    std::string &m3 = texts["gen/m3.bas"];
    m3 += "Private Sub Local()\r\n    Dim q As Long\r\n    q = 1\r\nEnd Sub\r\n";
    ws.set_file("gen/m3.bas", m3);
    EXPECT_EQ(ws.last_rebound(), 1u);
    m3 += "Public Sub Calc5()\r\nEnd Sub\r\n";
    ws.set_file("gen/m3.bas", m3);
    EXPECT_GT(ws.last_rebound(), 1u);
    EXPECT_LT(ws.last_rebound(), texts.size());
    same_as_fresh(ws, texts, "after the edits");
}

// Uses released keep their bindings; a change afterwards reads the released
// files again and binds as a fresh load.
TEST(Workspace, ReleasedUsesKeepTheirBindingsAndComeBackOnAChange) {
    std::mt19937 rng(3);
    Texts texts = generated(rng, 8);
    Workspace ws;
    ws.load({texts.begin(), texts.end()}, 2);
    std::vector<std::vector<Target>> before;
    for (FileId f = 0; f < ws.file_limit(); ++f)
        before.emplace_back(ws.bindings(f).begin(), ws.bindings(f).end());
    for (FileId f = 0; f < ws.file_limit(); f += 2)
        ws.release_uses(f);
    for (FileId f = 0; f < ws.file_limit(); ++f) {
        EXPECT_EQ(ws.model(f).uses.empty(), f % 2 == 0) << ws.model(f).name;
        const std::vector<Target> now(ws.bindings(f).begin(), ws.bindings(f).end());
        ASSERT_EQ(now.size(), before[f].size()) << ws.model(f).name;
        for (size_t u = 0; u < now.size(); ++u)
            EXPECT_TRUE(now[u].same(before[f][u]) && now[u].role == before[f][u].role);
    }
    std::string &m1 = texts["gen/m1.bas"];
    m1 += "Private Sub Local()\r\n    Count = Total2\r\nEnd Sub\r\n";
    ws.set_file("gen/m1.bas", m1);
    same_as_fresh(ws, texts, "an edit after the release");
    for (FileId f = 0; f < ws.file_limit(); f += 2)
        ws.release_uses(f);
    EXPECT_TRUE(ws.remove_file("gen/m3.bas"));
    texts.erase("gen/m3.bas");
    same_as_fresh(ws, texts, "a removal after the release");
}

// Bindings released come back on the next change as a fresh load binds,
// whichever file the change is to (one whose bindings were kept or not).
TEST(Workspace, ReleasedBindingsComeBackOnAChange) {
    std::mt19937 rng(5);
    Texts texts = generated(rng, 8);
    Workspace ws;
    ws.load({texts.begin(), texts.end()}, 2);
    const auto release = [&] {
        for (FileId f = 0; f < ws.file_limit(); f += 2) {
            if (!ws.has_file(f)) continue;
            ws.release_uses(f);
            ws.release_bindings(f);
            EXPECT_TRUE(ws.bindings(f).empty()) << ws.model(f).name;
        }
    };
    release();
    std::string &m1 = texts["gen/m1.bas"];
    m1 += "Private Sub Local()\r\n    Count = Total2\r\nEnd Sub\r\n";
    ws.set_file("gen/m1.bas", m1);
    same_as_fresh(ws, texts, "an edit to a kept file after the release");
    release();
    std::string &m0 = texts["gen/m0.bas"];
    m0 += "Public Sub Calc9()\r\nEnd Sub\r\n";
    ws.set_file("gen/m0.bas", m0);
    same_as_fresh(ws, texts, "an edit to a released file after the release");
    release();
    EXPECT_TRUE(ws.remove_file("gen/m3.bas"));
    texts.erase("gen/m3.bas");
    same_as_fresh(ws, texts, "a removal after the release");
}

// Files read apart from the workspace, each on a thread of its own, bind as
// a load of their texts, projects and groups among them, an empty one passed
// over and a file given again replacing its first reading; the workspace
// then changes as a loaded one does.
TEST(Workspace, FilesPreparedApartBindAsALoad) {
    for (const bool gen : {false, true}) {
        std::mt19937 rng(11);
        Texts texts = gen ? generated(rng, 10) : examples();
        std::vector<std::pair<std::string, std::string>> given(texts.begin(), texts.end());
        given.emplace_back(given.front().first, "Public Stale As Long\r\n");
        std::swap(given.front(), given.back()); // the stale text first, then the real one
        std::vector<Workspace::Prepared> prepared(given.size() + 1);
        std::vector<std::thread> threads;
        for (size_t k = 0; k < given.size(); ++k)
            threads.emplace_back([&, k] {
                prepared[k + (k > 0)] = Workspace::prepare(given[k].first, given[k].second);
            });
        for (std::thread &t : threads)
            t.join();
        EXPECT_TRUE(prepared[1].empty());
        EXPECT_FALSE(prepared[0].empty());
        Workspace ws;
        EXPECT_TRUE(ws.load_prepared(std::move(prepared), 2).empty());
        same_as_fresh(ws, texts, gen ? "prepared, generated" : "prepared, examples");
        const std::string name = texts.begin()->first;
        texts[name] = edited(texts[name], rng);
        ws.set_file(name, texts[name]);
        same_as_fresh(ws, texts, "an edit after a prepared load");
        if (HasFatalFailure()) return;
    }
}

} // namespace
