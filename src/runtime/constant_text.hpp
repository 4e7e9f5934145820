// Texts made at compile time from named constants, for the places that need
// a C string fixed before any code runs: a function's text signature names
// its defaults, which are written once elsewhere.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tavric::runtime {

template <std::size_t Length>
struct ConstantText {
    char text[Length + 1]{};  // zero-terminated

    constexpr const char* c_str() const noexcept { return text; }
    constexpr std::string_view view() const noexcept { return {text, Length}; }
};

constexpr std::size_t decimal_length(std::uint64_t value) noexcept
{
    std::size_t length = 1;
    for (; value >= 10; value /= 10) ++length;
    return length;
}

template <std::uint64_t Value>
constexpr ConstantText<decimal_length(Value)> decimal_text() noexcept
{
    ConstantText<decimal_length(Value)> result;
    std::uint64_t rest = Value;
    for (std::size_t at = decimal_length(Value); at-- > 0; rest /= 10) result.text[at] = char('0' + rest % 10);
    return result;
}

// The decimal form of `Value`, with static storage, so that it can be one of
// join's parts.
template <std::uint64_t Value>
inline constexpr auto decimal_storage = decimal_text<Value>();
template <std::uint64_t Value>
inline constexpr std::string_view decimal_view = decimal_storage<Value>.view();

// The parts one after the other. Parts are named by reference because a
// string_view cannot be a template argument by value.
template <const std::string_view&... Parts>
constexpr ConstantText<(Parts.size() + ... + 0)> join() noexcept
{
    ConstantText<(Parts.size() + ... + 0)> result;
    std::size_t at = 0;
    for (const std::string_view part : {Parts...})
        for (const char c : part) result.text[at++] = c;
    return result;
}

}  // namespace tavric::runtime
