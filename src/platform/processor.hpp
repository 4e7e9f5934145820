// The processor's maker and family, for choices that follow the design of
// its cores and were measured on them (never timed at run time).
#pragma once

namespace tavric::platform {

enum class ProcessorVendor { other, amd, intel };

struct ProcessorFamily {
    ProcessorVendor vendor;
    // cpuid's family as Intel and AMD print it: the base family plus, for
    // base family 15, the extended one (AMD Zen 3 and 4 are 25).
    unsigned family;

    friend constexpr bool operator==(const ProcessorFamily&, const ProcessorFamily&) = default;
};

// As cpuid reports it; {other, 0} off x86-64.
ProcessorFamily processor_family() noexcept;

// Whether cpuid reports BMI1 (bextr among it); false off x86-64.
bool processor_has_bmi1() noexcept;

}  // namespace tavric::platform
