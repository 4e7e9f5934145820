// The calling thread's stack, printed for a fault report.
#pragma once

namespace tavric::platform {

// Writes the stack to standard error under a "stack backtrace:" heading, or
// says there that this platform cannot.
void write_backtrace() noexcept;

}  // namespace tavric::platform
