// Reading the sources of xref and tags on several threads: each file is read
// and its definitions and uses recorded on a worker, and the records are
// handed to the index on the calling thread in the order of the files, with
// each file's messages, so that the result is that of reading one by one.
// Output made in parts on several threads and written in order.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "lines.hpp"
#include "output.hpp"
#include "xref/index.hpp"
#include "xref/reader.hpp"

namespace tarnock::cli::xref {

// Reads every file into the index as read_sources does one file after the
// other (file k as the index's file number k, named in advance), on up to
// `threads` workers; calls progress(done) as each file is taken into the
// index. Returns the worst status of the files.
int read_files_parallel(const std::vector<std::string> &files, const ReadOptions &read,
                        ReaderOptions options, Index &index, unsigned threads,
                        const std::function<void(size_t done)> &progress);

// Writes parts 0 to n - 1 on standard output, in order, each made by
// make(part, to) into an empty buffer on one of up to `threads` workers, a
// few parts ahead of the one written.
void write_parts(size_t n, unsigned threads,
                 const std::function<void(size_t part, Buffer &to)> &make);

} // namespace tarnock::cli::xref
