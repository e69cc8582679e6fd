// The workspace over a tree: the time to load and bind it, and to replace
// one module of 5,000 lines and bind again, a body's edit and a new Public
// name; the peak memory against the size of the sources.
//
//   workspace_replace TREE [THREADS]
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tarnock/vb/workspace.hpp"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

static double ms_since(Clock::time_point t) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

// A module of about 5,000 lines that uses the names of the tree's modules.
static std::string module(int lines, int edit) {
    std::ostringstream s;
    s << "Attribute VB_Name = \"modBenchReplace\"\r\nOption Explicit\r\n";
    // Each pass writes ten lines, the blank one included, so 5000 gives 500 functions and, with
    // the two lines on top, 5002 lines. Each function calls the one before it, and Work0 calls
    // itself.
    for (int p = 0; s.tellp() >= 0 && p < lines / 10; ++p) {
        s << "Public Function Work" << p << "(ByVal n As Long) As Long\r\n"
          << "    Dim i As Long, total As Long\r\n    For i = 1 To n\r\n"
          << "        total = total + i * " << (p + edit) << "\r\n    Next i\r\n"
          << "    If total > 100 Then total = Work" << (p ? p - 1 : 0) << "(n - 1)\r\n"
          << "    Debug.Print Len(CStr(total))\r\n    Work" << p << " = total\r\n"
          << "End Function\r\n\r\n";
    }
    return s.str();
}

int main(int argc, char **argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: workspace_replace TREE [THREADS]\n");
        return 2;
    }
    // hardware_concurrency may return 0 when the number is not known, hence the floor of 1.
    const unsigned threads = argc > 2 ? static_cast<unsigned>(std::stoi(argv[2]))
                                      : std::max(1u, std::thread::hardware_concurrency());
    std::vector<std::pair<std::string, std::string>> files;
    size_t bytes = 0;
    for (const auto &e : fs::recursive_directory_iterator(argv[1])) {
        if (!e.is_regular_file()) continue;
        std::string ext = e.path().extension().string();
        for (char &c : ext)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (ext != ".bas" && ext != ".cls" && ext != ".frm" && ext != ".ctl" && ext != ".vbp")
            continue;
        // Binary mode keeps the line ends as they are on disk, so the byte count matches the
        // files.
        std::ifstream in(e.path(), std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        bytes += s.str().size();
        files.emplace_back(e.path().string(), s.str());
    }
    // The module exists in memory only and is not written into the tree. set_file must use this
    // same name to replace it.
    const std::string name = std::string(argv[1]) + "/modBenchReplace.bas";
    files.emplace_back(name, module(5000, 0));
    bytes += files.back().second.size();
    tarnock::vb::Workspace ws;
    const auto t0 = Clock::now();
    ws.load(std::move(files), threads);
    const double load = ms_since(t0);
    std::vector<double> body, header;
    // Starts at 1 because the loaded module was made with edit 0, so even the first replacement
    // brings a changed text.
    for (int k = 1; k <= 21; ++k) {
        auto t = Clock::now();
        ws.set_file(name, module(5000, k));
        body.push_back(ms_since(t));
        // The number in the name makes the added function new to the workspace in every round.
        std::string text = module(5000, k) + "Public Function Added" + std::to_string(k) +
                           "() As Long\r\nEnd Function\r\n";
        t = Clock::now();
        ws.set_file(name, text);
        header.push_back(ms_since(t));
    }
    std::sort(body.begin(), body.end());
    std::sort(header.begin(), header.end());
    // Linux gives ru_maxrss in kilobytes, so dividing by 1024 below yields megabytes. It is the
    // peak of the whole process, the file texts read above included.
    struct rusage ru {};
    getrusage(RUSAGE_SELF, &ru);
    std::printf("load_ms\t%.1f\nreplace_body_ms\t%.2f\nreplace_new_public_ms\t%.2f\n"
                "rebound_files\t%zu\nsource_mb\t%.1f\npeak_mb\t%.1f\n",
                load, body[body.size() / 2], header[header.size() / 2], ws.last_rebound(),
                bytes / 1048576.0, ru.ru_maxrss / 1024.0);
    return 0;
}
