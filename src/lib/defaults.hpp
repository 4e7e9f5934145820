// What the module chooses on its callers' behalf, on top of the algorithms'
// own limits: gensalt's defaults and kdf's bounds. The Python layer reads
// them from the batch module, and the text signatures are built from them,
// so each is written here alone.
#pragma once

#include <cstdint>
#include <string_view>

#include "crypto/bcrypt.hpp"
#include "crypto/bcrypt_pbkdf.hpp"

namespace tavric::lib {

// The cost and label of a new setting when the caller names none.
inline constexpr std::uint16_t default_cost = 12;
inline constexpr std::string_view default_prefix = "2b";
static_assert(crypto::bcrypt_cost_in_range(default_cost));

// kdf hands out at most half of what bcrypt_pbkdf would derive, and warns
// below a round count that PBKDF2-like linear rounds make too cheap.
inline constexpr std::uint64_t kdf_max_key_bytes = 512;
inline constexpr std::uint32_t kdf_min_rounds = 1;
inline constexpr std::uint32_t kdf_few_rounds = 50;
static_assert(kdf_max_key_bytes <= crypto::pbkdf_max_output);

}  // namespace tavric::lib
