#include "frame/export_rows.hpp"

namespace tarnock::frame {

std::span<const TarnockExport> basic_export_rows() { return {}; }

} // namespace tarnock::frame
