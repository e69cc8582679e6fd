#include "frame/export_rows.hpp"

namespace tarnock::frame {

std::span<const TarnockExport> util_export_rows() { return {}; }

} // namespace tarnock::frame
