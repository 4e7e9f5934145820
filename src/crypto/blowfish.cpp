/*
 * Copies the fixed initial P-array and S-boxes into a State, the starting point that expand then
 * mixes key and salt into.
 */
#include "crypto/blowfish.hpp"

#include <cstring>

namespace tavric::crypto::blowfish {
namespace {

#include "crypto/blowfish_constants.inc"

}  // namespace

void initialise(State& state) noexcept
{
    static_assert(sizeof initial_p + sizeof initial_s == sizeof state.word);
    std::memcpy(state.word, initial_p, sizeof initial_p);
    // The S-boxes go straight after the 18 P words, the layout State's s() reads them from.
    std::memcpy(state.word + State::p_words, initial_s, sizeof initial_s);
}

}  // namespace tavric::crypto::blowfish
