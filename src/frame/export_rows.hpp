// Rows of the export table, one list per subsystem; the frame merges them in
// ordinal order.
#pragma once

#include <span>

#include "tarnock.h"

namespace tarnock::frame {

template <typename F> constexpr TarnockProc proc(F *f) { return reinterpret_cast<TarnockProc>(f); }

std::span<const TarnockExport> frame_export_rows();
std::span<const TarnockExport> basic_export_rows();
std::span<const TarnockExport> util_export_rows();

} // namespace tarnock::frame
