#include "crypto/tuning.hpp"

#include <algorithm>

#include "crypto/bcrypt.hpp"
#include "platform/processor.hpp"

namespace tavric::crypto {
namespace {

// By processor family: the lane count that gave the most hashes per second
// and the lane counts whose bextr rounds took fewer cycles than the byte
// moves, measured with bench/bcrypt_lanes.sh (hashes per second on one
// thread as ratios to libxcrypt's crypt_r, the shortest of many calls each,
// by turns; then time-stamp counter cycles per round and lane). Families not
// measured take five lanes and the byte moves.
//
// AMD Zen 4 (EPYC, family 25; a 2-vCPU KVM guest, counter at 2596 MHz),
// bench/bcrypt_lanes.sh 100 5 8 on a quiet machine, 2026-12-14: with bextr,
// five lanes gave the most at every cost (before it, with the byte moves,
// six did: 3.75 to 3.92), and bextr took fewer cycles at every lane count it
// serves. Six lanes take the byte moves (bextr's control needs a register
// they do not leave); seven and eight take the portable rounds, and eight
// States (33 KiB) no longer fit the 32 KiB data cache.
//
//   cost  1 lane  2      3      4      5      6      7      8
//      5   1.12   2.16   3.00   3.68   4.09   3.92   3.20   2.52
//      8   1.07   2.07   2.87   3.54   3.92   3.75   3.07   2.41
//      5   7.07   3.68   2.65   2.16   1.94   2.03   2.48   3.15   cycles (crypt_r 7.94)
//      8   7.11   3.69   2.66   2.16   1.95   2.04   2.48   3.17   cycles (crypt_r 7.63)
//   byte moves, the same run:
//      8   7.58   4.13   2.97   2.38   2.11   2.04   2.49   3.17   cycles
//
// Intel Sapphire Rapids or later (Xeon with AMX, family 6; a 2-vCPU
// virtual machine, counter at 2600 MHz), bench/bcrypt_lanes.sh 200 5 8 on a
// quiet machine, 2026-12-14: six lanes gave the most at every cost. bextr
// (bench/bcrypt_lanes.sh 60 5 8, with the table sending every lane count it
// serves to it) took fewer cycles up to three lanes, as many at four, more
// at five: Intel's bextr is two operations, and its cores take byte moves
// without one.
//
//   cost  1 lane  2      3      4      5      6      7      8
//      5   0.92   1.79   2.63   3.33   3.88   4.21   3.67   3.54
//      8   0.88   1.71   2.51   3.18   3.72   4.03   3.50   3.40
//      5   8.93   4.59   3.13   2.47   2.12   1.95   2.24   2.32   cycles (crypt_r 8.21)
//      8   9.00   4.62   3.14   2.48   2.12   1.96   2.25   2.32   cycles (crypt_r 7.89)
//   bextr, the other run:
//      8   8.15   4.25   3.06   2.49   2.21      -      -      -   cycles (crypt_r 7.93)
struct MeasuredFamily {
    platform::ProcessorFamily family;
    KernelTuning tuning;
};
constexpr MeasuredFamily measured_families[] = {
    {{platform::ProcessorVendor::amd, 25}, {5, 5}},
    {{platform::ProcessorVendor::intel, 6}, {6, 3}},
};
constexpr KernelTuning unmeasured_family{5, 0};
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
    if (!has_bmi1) tuning.bit_field_lanes = 0;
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
