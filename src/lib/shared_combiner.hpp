// The process's one bcrypt combiner, owned by _tavric, whose hashpw and
// checkpw go through it. The package's other extension module reaches its
// on/off switch, and nothing else of it, through a capsule in the
// interpreter's own dictionary, where no Python code looks.
#pragma once

#include <string_view>

#include "boundary/error.hpp"
#include "crypto/combining.hpp"

namespace tavric::lib {

// Key and capsule name of the combining switch: an std::atomic<bool>.
inline constexpr const char* combining_switch_capsule = "tavric._tavric.combining_switch";

// Made on first use, sized to the CPUs the process may use then, with the
// hooks that keep it whole across fork().
crypto::Combiner& shared_combiner() noexcept;

// Puts the switch's capsule into the interpreter's dictionary.
boundary::Status publish_combiner();

}  // namespace tavric::lib
