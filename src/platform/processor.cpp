/*
 * Reads the processor's vendor, family and BMI1 flag through cpuid on x86-64; other architectures
 * get fixed answers.
 */
#include "platform/processor.hpp"

#include <cstring>

#if defined(__x86_64__)
#include <cpuid.h>
#endif

namespace tavric::platform {

#if defined(__x86_64__)

ProcessorFamily processor_family() noexcept
{
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    // Without leaf 0 nothing is known: vendor other, family 0.
    if (!__get_cpuid(0, &eax, &ebx, &ecx, &edx)) return {ProcessorVendor::other, 0};
    // The vendor text is in ebx, edx, ecx, in that order.
    char vendor[12];
    std::memcpy(vendor, &ebx, 4);
    std::memcpy(vendor + 4, &edx, 4);
    std::memcpy(vendor + 8, &ecx, 4);
    ProcessorVendor maker = ProcessorVendor::other;
    if (std::memcmp(vendor, "AuthenticAMD", 12) == 0) maker = ProcessorVendor::amd;
    if (std::memcmp(vendor, "GenuineIntel", 12) == 0) maker = ProcessorVendor::intel;
    // A vendor without leaf 1 keeps its maker but reports family 0.
    if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return {maker, 0};
    const unsigned base = (eax >> 8) & 0xf, extended = (eax >> 20) & 0xff;
    // The base family is bits 8 to 11 and the extended family bits 20 to 27; for example base 0xf
    // with extended 0xa gives 15 + 10 = 25.
    return {maker, base == 0xf ? base + extended : base};
}

bool processor_has_bmi1() noexcept
{
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    // Leaf 7, subleaf 0: structured extended features; BMI1 is bit 3 of ebx.
    return __get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) && (ebx & (1u << 3)) != 0;
}

#else

ProcessorFamily processor_family() noexcept { return {ProcessorVendor::other, 0}; }
bool processor_has_bmi1() noexcept { return false; }

#endif

}  // namespace tavric::platform
