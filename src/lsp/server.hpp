// tarnock lsp: a Language Server Protocol 3.17 server for VB6 sources.
#pragma once

namespace tarnock::lsp {

// Serves one client on the descriptors: messages are read on a thread of
// their own, answered in order on the calling thread, and the workspace is
// loaded on a third. Returns the exit code: 0 after shutdown and exit (or the
// input's end after shutdown), 1 after exit or the input's end without
// shutdown, or a failed write.
int serve(int in_fd, int out_fd);

} // namespace tarnock::lsp
