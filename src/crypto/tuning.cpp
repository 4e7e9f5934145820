#include "crypto/tuning.hpp"

#include <algorithm>

#include "crypto/bcrypt.hpp"
#include "platform/processor.hpp"

#if defined(__x86_64__)
#include "crypto/blowfish_x86_64.hpp"
#endif

namespace tavric::crypto {
namespace {

// By processor family: the lane count that gave the most hashes per second
// and, for each lane count, the rounds that took the fewest cycles, measured
// with bench/bcrypt_lanes.sh (hashes per second on one thread as ratios to
// libxcrypt's crypt_r, the shortest of many calls each, by turns; then
// time-stamp counter cycles per round and lane). Families not measured take
// five lanes and the byte moves.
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
// virtual machine, counter at 2600 MHz), on a quiet machine, 2026-12-14: six
// lanes gave the most at every cost (bench/bcrypt_lanes.sh 200 5 8). By
// turns with builds whose table sent one to five lanes to the shifts, or
// one to three to bextr (bench/bcrypt_lanes.sh 60 8 8), the shifts took the
// fewest cycles up to four lanes (a high byte's read waits longer here, and
// Intel's bextr is two operations), the byte moves at five:
//
//   cycles at cost 8  1 lane  2      3      4      5
//   shifts             8.06   3.81   2.64   2.46   2.17
//   bextr              8.15   4.26   3.07      -      -
//   byte moves            -      -      -   2.49   2.14   (crypt_r 7.90 to 7.92)
//
// With this table, bench/bcrypt_lanes.sh 100 5 8:
//
//   cost  1 lane  2      3      4      5      6      7      8
//      5   1.03   2.17   3.14   3.35   3.86   4.22   3.68   3.54
//      8   0.98   2.08   2.99   3.21   3.68   4.01   3.50   3.38
//      5   8.01   3.79   2.62   2.45   2.13   1.95   2.24   2.32   cycles (crypt_r 8.23)
//      8   8.08   3.80   2.64   2.46   2.15   1.97   2.26   2.34   cycles (crypt_r 7.90)
struct MeasuredFamily {
    platform::ProcessorFamily family;
    KernelTuning tuning;
};
using enum Rounds;
constexpr MeasuredFamily measured_families[] = {
    {{platform::ProcessorVendor::amd, 25}, {5, {bit_field, bit_field, bit_field, bit_field, bit_field, byte_moves}}},
    {{platform::ProcessorVendor::intel, 6}, {6, {shifts, shifts, shifts, shifts, byte_moves, byte_moves}}},
};
constexpr KernelTuning unmeasured_family{5, {}};
static_assert(unmeasured_family.lanes <= max_preferred_bcrypt_lanes);
static_assert(std::ranges::all_of(measured_families, [](const auto& measured) {
    return measured.tuning.lanes <= max_preferred_bcrypt_lanes;
}));
#if defined(__x86_64__)
// A form the assembly does not have for a lane count would be passed over.
static_assert(std::ranges::all_of(measured_families, [](const auto& measured) {
    for (std::size_t lanes = 1; lanes <= blowfish::x86_64::max_lanes; ++lanes)
        if (lanes > blowfish::x86_64::max_lanes_of(measured.tuning.rounds_for(lanes))) return false;
    return true;
}));
#endif

KernelTuning tuning_for(platform::ProcessorFamily family, bool has_bmi1) noexcept
{
    KernelTuning tuning = unmeasured_family;
    for (const auto& measured : measured_families)
        if (measured.family == family) tuning = measured.tuning;
    // A virtual machine may hide BMI1 from a processor that has it.
    if (!has_bmi1) std::ranges::replace(tuning.rounds, bit_field, byte_moves);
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
