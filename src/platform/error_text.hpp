// The C library's message for an errno value.
#pragma once

#include "runtime/memory.hpp"

namespace tavric::platform {

runtime::Text error_text(int code);

}  // namespace tavric::platform
