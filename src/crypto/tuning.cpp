#include "crypto/tuning.hpp"

#include <algorithm>

#include "crypto/bcrypt.hpp"
#include "platform/processor.hpp"

namespace tavric::crypto {
namespace {

// By processor family: the lane count that gave the most hashes per second
// and the rounds that gave the fewest cycles, measured with
// bench/bcrypt_lanes.sh (hashes per second on one thread as ratios to
// libxcrypt's crypt_r, the shortest of many calls each, by turns; then
// time-stamp counter cycles per round and lane). Families not measured take
// five lanes and the byte moves.
//
// AMD Zen 4 (EPYC, family 25; a 2-vCPU KVM guest, counter at 2596 MHz),
// bench/bcrypt_lanes.sh 100 5 8 on a quiet machine, 2026-12-14: with bextr,
// five lanes gave the most at every cost (before it, with the byte moves,
// six did: 3.75 to 3.92). Six lanes take the byte moves (bextr's control
// needs a register they do not leave); seven and eight take the portable
// rounds, and eight States (33 KiB) no longer fit the 32 KiB data cache.
//
//   cost  1 lane  2      3      4      5      6      7      8
//      5   1.12   2.16   3.00   3.68   4.09   3.92   3.20   2.52
//      8   1.07   2.07   2.87   3.54   3.92   3.75   3.07   2.41
//      5   7.07   3.68   2.65   2.16   1.94   2.03   2.48   3.15   cycles (crypt_r 7.94)
//      8   7.11   3.69   2.66   2.16   1.95   2.04   2.48   3.17   cycles (crypt_r 7.63)
//   byte moves, the same run:
//      8   7.58   4.13   2.97   2.38   2.11   2.04   2.49   3.17   cycles
//
// Intel Sapphire Rapids (a 2-vCPU virtual machine), measured before the
// assembly rounds, with the portable rounds compiled by GCC 12: five lanes
// gave the most at every cost, each lane past five fewer. Its bextr is not
// measured, and Intel's cores since Ivy Bridge take byte moves without an
// operation, so it keeps them.
//
//   cost  1 lane  2      3      4      5      6      7      8
//      6   1.01   1.93   2.63   3.31   3.57   3.40   3.38   3.27
//      7   1.00   1.91   2.59   3.28   3.56   3.38   3.33   3.25
//      8   0.99   1.88   2.56   3.23   3.49   3.31   3.29   3.17
//      9   0.98   1.87   2.57   3.23   3.51   3.30   3.31   3.15
//     10   0.98   1.87   2.53   3.22   3.49   3.29   3.30   3.18
struct MeasuredFamily {
    platform::ProcessorFamily family;
    KernelTuning tuning;
};
constexpr MeasuredFamily measured_families[] = {
    {{platform::ProcessorVendor::amd, 25}, {5, true}},
    {{platform::ProcessorVendor::intel, 6}, {5, false}},
};
constexpr KernelTuning unmeasured_family{5, false};
static_assert(unmeasured_family.lanes <= max_preferred_bcrypt_lanes);
static_assert(std::ranges::all_of(measured_families, [](const auto& measured) {
    return measured.tuning.lanes <= max_preferred_bcrypt_lanes;
}));

KernelTuning tuning_for(platform::ProcessorFamily family, bool has_bmi1) noexcept
{
    KernelTuning tuning = unmeasured_family;
    for (const auto& measured : measured_families)
        if (measured.family == family) tuning = measured.tuning;
    // A virtual machine may hide BMI1 from a processor that has it.
    tuning.bit_field_rounds = tuning.bit_field_rounds && has_bmi1;
    return tuning;
}

}  // namespace

const KernelTuning& kernel_tuning() noexcept
{
    // The guard of a local static makes other first callers wait for this
    // one: cpuid leaves a virtual machine for the hypervisor.
    static const KernelTuning tuning = tuning_for(platform::processor_family(), platform::processor_has_bmi1());
    return tuning;
}

}  // namespace tavric::crypto
