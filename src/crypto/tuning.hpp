// How the Blowfish kernel runs on this processor: the lanes a group takes
// and the rounds that refill the key schedule, each chosen by the
// processor's family as measured with bench/bcrypt_lanes.sh, never by a
// timing at run time.
#pragma once

#include <cstddef>

namespace tavric::crypto {

struct KernelTuning {
    std::size_t lanes;            // hashes one group computes at once
    std::size_t bit_field_lanes;  // bextr rounds up to this many lanes (x86-64 with BMI1 only), 0 for none
};

// Read once, by the first caller.
const KernelTuning& kernel_tuning() noexcept;

}  // namespace tavric::crypto
