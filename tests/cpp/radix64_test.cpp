/*
 * Tests the radix-64 codec: encoding of known byte strings, decoding of accepted texts, and the
 * reported failure for each malformed text, meaning its kind, position and symbol. It also
 * round-trips random lengths and checks that a 22-character tail decodes only when its final
 * symbol has no stray bits. Two helpers size their buffers with encoded_length and
 * decode_capacity, then call encode or decode.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "hashstring/radix64.hpp"

namespace tavric::hashstring::radix64 {
namespace {

std::string encoded(const std::vector<std::uint8_t>& bytes)
{
    std::string text(encoded_length(bytes.size()), '\0');
    encode(bytes, text.data());
    return text;
}

// The buffer is prefilled with 0xAA rather than zero, so a byte that decode never writes shows up
// in a comparison. On error the output is emptied, so only a successful decode leaves bytes in it.
Decoded decoded(std::string_view text, std::vector<std::uint8_t>& out)
{
    out.assign(decode_capacity(text.size()), 0xAA);
    Decoded result = decode(text, out.data());
    out.resize(result.error ? 0 : result.length);
    return result;
}

TEST(Radix64, EncodesKnownTexts)
{
    // Output length is the bit count divided by 6, rounded up, with no padding. 3 bytes give 4
    // symbols, 2 give 3, and 1 gives 2.
    EXPECT_EQ(encoded({'a', 'b', 'c'}), "WUHh");
    EXPECT_EQ(encoded({'a', 'b'}), "WUG");
    EXPECT_EQ(encoded({'a'}), "WO");
    EXPECT_EQ(encoded({}), "");
    // 16 bytes are 128 bits, which need 22 symbols (132 bits). 23 bytes are 184 bits, which need
    // 31 symbols (186 bits). The spare low bits of the last symbol are zero, which is why all-0xFF
    // input ends in a different symbol from its run.
    EXPECT_EQ(encoded(std::vector<std::uint8_t>(16, 0)), std::string(22, '.'));
    EXPECT_EQ(encoded(std::vector<std::uint8_t>(16, 0xFF)), std::string(21, '9') + "u");
    EXPECT_EQ(encoded(std::vector<std::uint8_t>(23, 0)), std::string(31, '.'));
    EXPECT_EQ(encoded(std::vector<std::uint8_t>(23, 0xFF)), std::string(30, '9') + "6");
}

TEST(Radix64, DecodesAcceptedTexts)
{
    std::vector<std::uint8_t> out;
    EXPECT_FALSE(decoded("", out).error);
    EXPECT_TRUE(out.empty());

    // The final symbol carries the last byte's low bits, and here it alone makes that byte 0x01.
    ASSERT_FALSE(decoded(std::string(21, '.') + "O", out).error);
    std::vector<std::uint8_t> expected(16, 0);
    expected[15] = 0x01;
    EXPECT_EQ(out, expected);

    ASSERT_FALSE(decoded("WUHh", out).error);
    EXPECT_EQ(out, (std::vector<std::uint8_t>{'a', 'b', 'c'}));
    ASSERT_FALSE(decoded("WUG", out).error);
    EXPECT_EQ(out, (std::vector<std::uint8_t>{'a', 'b'}));
}

struct FailureCase {
    std::string text;
    DecodeError error;
};

class Radix64Failure : public testing::TestWithParam<FailureCase> {};

TEST_P(Radix64Failure, ReportsKindAndPosition)
{
    std::vector<std::uint8_t> out;
    const Decoded result = decoded(GetParam().text, out);
    ASSERT_TRUE(result.error) << GetParam().text;
    EXPECT_EQ(*result.error, GetParam().error) << GetParam().text;
}

const std::string dots20(20, '.');

// Positions count from 0. Padding failures carry neither a position nor a symbol. A 21-symbol text
// is 126 bits, 15 whole bytes plus 6 bits that cannot form a byte, hence lone_final_symbol at 21.
INSTANTIATE_TEST_SUITE_P(
    Cases, Radix64Failure,
    testing::Values(FailureCase{std::string(21, '.') + "/", {Failure::stray_trailing_bits, 21, '/'}},
                    FailureCase{std::string(21, '.') + "9", {Failure::stray_trailing_bits, 21, '9'}},
                    FailureCase{"WUH", {Failure::stray_trailing_bits, 2, 'H'}},
                    FailureCase{std::string(22, '.') + "==", {Failure::padding_present, {}, {}}},
                    FailureCase{"WO==", {Failure::padding_present, {}, {}}},
                    FailureCase{std::string(21, '.'), {Failure::lone_final_symbol, 21, {}}},
                    FailureCase{dots20 + " ", {Failure::bad_symbol, 20, ' '}},
                    FailureCase{"$" + std::string(19, '.') + " ", {Failure::bad_symbol, 20, ' '}},
                    FailureCase{"....=" + std::string(17, '.'), {Failure::bad_symbol, 4, '='}},
                    FailureCase{dots20 + "=.", {Failure::bad_symbol, 20, '='}},
                    FailureCase{dots20 + ".=", {Failure::bad_symbol, 21, '='}},
                    FailureCase{"...+" + std::string(18, '.'), {Failure::bad_symbol, 3, '+'}},
                    FailureCase{"..-" + std::string(19, '.'), {Failure::bad_symbol, 2, '-'}},
                    FailureCase{".\x80" + dots20, {Failure::bad_symbol, 1, '\x80'}},
                    FailureCase{"WU=G", {Failure::bad_symbol, 2, '='}},
                    FailureCase{"WO=", {Failure::padding_present, {}, {}}},
                    FailureCase{"=", {Failure::bad_symbol, 0, '='}},
                    FailureCase{"....W$", {Failure::bad_symbol, 5, '$'}}),
    [](const testing::TestParamInfo<FailureCase>& info) { return "case" + std::to_string(info.index); });

TEST(Radix64, RoundTripsRandomBytes)
{
    std::mt19937 generator(12345);
    // Lengths 0 to 69 cover every remainder modulo 3, so each of the three endings is
    // round-tripped many times.
    for (std::size_t length = 0; length < 70; ++length) {
        std::vector<std::uint8_t> bytes(length);
        for (auto& byte : bytes) byte = static_cast<std::uint8_t>(generator());
        std::vector<std::uint8_t> back;
        const std::string text = encoded(bytes);
        ASSERT_FALSE(decoded(text, back).error) << text;
        EXPECT_EQ(back, bytes);
    }
}

// In a 22-symbol text the last symbol holds 2 data bits and 4 bits that must be zero. So of the 64
// symbols only 2^2 = 4 are accepted, and each must re-encode to the same text.
TEST(Radix64, EveryAccepted22CharacterTailReencodesToItself)
{
    const std::string_view alphabet = "./ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::size_t accepted = 0;
    for (char last : alphabet) {
        const std::string text = "abcdefghijklmnopqrstu" + std::string(1, last);
        std::vector<std::uint8_t> bytes;
        if (decoded(text, bytes).error) continue;
        ++accepted;
        EXPECT_EQ(bytes.size(), 16u);
        EXPECT_EQ(encoded(bytes), text);
        EXPECT_NE(std::string_view(".Oeu").find(last), std::string_view::npos);
    }
    EXPECT_EQ(accepted, 4u);
}

}  // namespace
}  // namespace tavric::hashstring::radix64
