// How the Blowfish kernel runs on this processor: the lanes a group takes
// and the rounds that refill the key schedule, each chosen by the
// processor's family as measured with bench/bcrypt_lanes.sh, never by a
// timing at run time.
#pragma once

#include <array>
#include <cstddef>

namespace tavric::crypto {

// How x86-64 rounds take a half's four bytes apart (crypto/blowfish_x86_64.hpp).
enum class Rounds {
    byte_moves,  // shifts and high-byte moves: fewest operations, any x86-64
    bit_field,   // bextr for byte 2: needs BMI1
    shifts,      // a shift and a low-byte move a byte: more operations, shorter waits
};

// Lane counts whose rounds are chosen: those of the x86-64 assembly.
inline constexpr std::size_t tuned_lane_counts = 6;

struct KernelTuning {
    std::size_t lanes;                               // hashes one group computes at once
    std::array<Rounds, tuned_lane_counts> rounds{};  // rounds[n - 1]: those of n lanes

    constexpr Rounds rounds_for(std::size_t lane_count) const noexcept
    {
        return lane_count - 1 < rounds.size() ? rounds[lane_count - 1] : Rounds::byte_moves;
    }
};

// Read once, by the first caller.
const KernelTuning& kernel_tuning() noexcept;

}  // namespace tavric::crypto
