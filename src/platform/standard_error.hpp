// Writing straight to the process's standard error, past any buffering, so
// that a report is out before the process may abort.
#pragma once

#include <string_view>

namespace tavric::platform {

// Writes all of `bytes`, ignoring failures.
void write_stderr(std::string_view bytes) noexcept;

}  // namespace tavric::platform
