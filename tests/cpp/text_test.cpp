/*
 * Tests three text helpers against literal expected strings: utf8_lossy for ill-formed byte input,
 * fill for "{}" marks, and the compile-time join and decimal_view builders.
 */
#include <gtest/gtest.h>

#include "runtime/constant_text.hpp"
#include "runtime/text.hpp"

namespace tavric::runtime {
namespace {

TEST(Utf8Lossy, ReplacesMaximalIllFormedSubsequences)
{
    const std::string_view fffd = "\xEF\xBF\xBD";
    struct Case {
        std::string_view in;
        std::string expected;
    };
    // A truncated sequence becomes one replacement sequence. A byte that can never appear in valid
    // input gets its own replacement sequence.
    const Case cases[] = {
        {"plain", "plain"},
        {"\xC3\xA9", "\xC3\xA9"},
        {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
        // An encoded lone surrogate is three ill-formed bytes.
        {"a\xED\xA0\x80z", "a" + std::string(fffd) + std::string(fffd) + std::string(fffd) + "z"},
        {"\xE2\x82", std::string(fffd)},
        {"\xE2\x82z", std::string(fffd) + "z"},
        {"\xFF", std::string(fffd)},
        {"\xC0\xAF", std::string(fffd) + std::string(fffd)},
    };
    // Each case compares the whole output, so stray extra bytes would also fail.
    for (const Case& c : cases) EXPECT_EQ(std::string(utf8_lossy(c.in)), c.expected);
}

TEST(Fill, PutsEachValueAtItsMarkInOrder)
{
    EXPECT_EQ(fill("{}() takes {} positional {} but {} {} given", {"kdf", "5", "arguments", "6", "were"}),
              "kdf() takes 5 positional arguments but 6 were given");
    // A value that looks like a mark is not filled in itself.
    EXPECT_EQ(fill("'{}' and '{}'", {"{}", "b"}), "'{}' and 'b'");
    // Values beyond the number of marks are ignored.
    EXPECT_EQ(fill("no marks", {"unused"}), "no marks");
    // Marks beyond the number of values are left as written.
    EXPECT_EQ(fill("{} then {}", {"only"}), "only then {}");
}

constexpr std::string_view opening = "f(n=";
constexpr std::string_view closing = ")";

TEST(ConstantText, JoinsPartsAndDecimalsAtCompileTime)
{
    static_assert(decimal_view<0> == "0");
    static_assert(decimal_view<9> == "9");
    static_assert(decimal_view<10> == "10");
    static_assert(decimal_view<18446744073709551615u> == "18446744073709551615");
    constexpr auto joined = join<opening, decimal_view<12>, closing>();
    static_assert(joined.view() == "f(n=12)");
    // EXPECT_STREQ reads up to the terminator, so this also checks that c_str ends where view
    // does.
    EXPECT_STREQ(joined.c_str(), "f(n=12)");
}

}  // namespace
}  // namespace tavric::runtime
