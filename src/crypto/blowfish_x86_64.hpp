// Blowfish encryption and the refill of the key schedule for one to six
// lanes, in x86-64 assembly.
//
// Interleaved lanes leave the core limited by its integer units, and a
// round needs ten of their operations per lane here: a shift and four byte
// moves for the four S-box indices (bytes 2 and 3 are the low and high byte
// of x >> 16, read from a register that has a high byte), two additions and
// two XORs for F, and one XOR for the P entry, which joins the other half
// while the loads are in flight, off the critical path. Compilers reach that
// count only when every half stays in a register, a, b, c or d is free for
// the high bytes and the XORs are not reassociated onto the critical path:
// GCC 12 and zig's clang each missed one or more of these, differently (13 to
// 14 operations a round, and halves spilled from four lanes on), so the
// schedule is written here once for every compiler.
//
// Few lanes leave the core waiting on a round's chain of steps instead, and
// two other forms shorten it with more operations: with BMI1, bextr takes
// byte 2 out in one operation where a shift and a byte move take two; or
// every byte is shifted down and moved from a low byte (a high byte's read
// waits longer on some cores, and a low byte's move may take none). Which
// form each lane count takes on which processors is measured
// (crypto/tuning.cpp).
//
// The lanes' States are side by side and reached from one base register at
// fixed offsets. Up to five lanes take three temporaries, fourteen registers
// in all; six lanes two temporaries (one more move a round) and fifteen,
// every general register but rsp: the files that use this are compiled
// without a frame pointer (CMakeLists.txt).
#pragma once

#include <cstddef>
#include <cstdint>

#include "crypto/tuning.hpp"

namespace tavric::crypto::blowfish::x86_64 {

// Six lanes take fifteen registers; clang cannot find them in code it
// instruments for AddressSanitizer, so those builds (CMakeLists.txt) stop the
// assembly at five and give six lanes the portable rounds.
#ifndef TAVRIC_BF_ASM_MAX_LANES
#define TAVRIC_BF_ASM_MAX_LANES 6
#endif
inline constexpr std::size_t max_lanes = TAVRIC_BF_ASM_MAX_LANES;
static_assert(max_lanes >= 1 && max_lanes <= tuned_lane_counts);

// bextr's control (from bit 16, 8 bits) and the shifts' third temporary take
// a register that six lanes do not leave.
inline constexpr std::size_t max_third_register_lanes = max_lanes < 5 ? max_lanes : 5;
inline constexpr std::uint32_t byte_2_field = 0x0810;

constexpr std::size_t max_lanes_of(Rounds rounds) noexcept
{
    return rounds == Rounds::byte_moves ? max_lanes : max_third_register_lanes;
}

// The State layout the instructions are written for: byte offsets of a lane,
// then of the four S-boxes within one (P is at 0).
template <class State>
constexpr bool layout_matches = sizeof(State) == 4168 && State::p_words == 18 && State::box_words == 256;

// clang-format off
#define TAVRIC_BF_LANE "4168"
#define TAVRIC_BF_S0 "72"
#define TAVRIC_BF_S1 "1096"
#define TAVRIC_BF_S2 "2120"
#define TAVRIC_BF_S3 "3144"

// The operand k*LANE+offset(base ... of lane k; BOX closes it with an index.
#define TAVRIC_BF_AT(k, offset) #k "*" TAVRIC_BF_LANE "+" offset "(%[base]"
#define TAVRIC_BF_BOX(k, box, index) TAVRIC_BF_AT(k, TAVRIC_BF_S##box) ",%q[" index "],4)"

// Half h of lane k ^= P[i].
#define TAVRIC_BF_P(k, h, i) "xorl " TAVRIC_BF_AT(k, "4*" #i) "), %k[" h #k "]\n\t"

// The end of every round, once t holds F's first three terms: byte 0's
// entry added through u, and F joined into half y.
#define TAVRIC_BF_JOIN(k, x, y)                         \
    "movzbl %b[" x #k "], %k[u]\n\t"                    \
    "addl   " TAVRIC_BF_BOX(k, 3, "u") ", %k[t]\n\t"    \
    "xorl   %k[t], %k[" y #k "]\n\t"

// Half y of lane k ^= F(half x) ^ P[i], with three temporaries (t and u
// have a high byte).
#define TAVRIC_BF_ROUND_3(k, x, y, i)                   \
    "movl   %k[" x #k "], %k[t]\n\t"                    \
    "movzbl %h[t], %k[u]\n\t"                           \
    "shrl   $16, %k[t]\n\t"                             \
    "movzbl %b[t], %k[v]\n\t"                           \
    "movzbl %h[t], %k[t]\n\t"                           \
    TAVRIC_BF_P(k, y, i)                                \
    "movl   " TAVRIC_BF_BOX(k, 0, "t") ", %k[t]\n\t"    \
    "addl   " TAVRIC_BF_BOX(k, 1, "v") ", %k[t]\n\t"    \
    "xorl   " TAVRIC_BF_BOX(k, 2, "u") ", %k[t]\n\t"    \
    TAVRIC_BF_JOIN(k, x, y)

// The rest of a round once t holds byte 3 and u byte 2, with two
// temporaries: byte 1 comes from a second copy of x.
#define TAVRIC_BF_ROUND_FROM_BYTE_2(k, x, y, i)         \
    TAVRIC_BF_P(k, y, i)                                \
    "movl   " TAVRIC_BF_BOX(k, 0, "t") ", %k[t]\n\t"    \
    "addl   " TAVRIC_BF_BOX(k, 1, "u") ", %k[t]\n\t"    \
    "movl   %k[" x #k "], %k[u]\n\t"                    \
    "movzbl %h[u], %k[u]\n\t"                           \
    "xorl   " TAVRIC_BF_BOX(k, 2, "u") ", %k[t]\n\t"    \
    TAVRIC_BF_JOIN(k, x, y)

// The same with two temporaries (both have a high byte).
#define TAVRIC_BF_ROUND_2(k, x, y, i)                   \
    "movl   %k[" x #k "], %k[t]\n\t"                    \
    "shrl   $16, %k[t]\n\t"                             \
    "movzbl %b[t], %k[u]\n\t"                           \
    "movzbl %h[t], %k[t]\n\t"                           \
    TAVRIC_BF_ROUND_FROM_BYTE_2(k, x, y, i)

// The same with bextr: two temporaries (u has a high byte) and its control.
#define TAVRIC_BF_ROUND_BITS(k, x, y, i)                \
    "movl   %k[" x #k "], %k[t]\n\t"                    \
    "shrl   $24, %k[t]\n\t"                             \
    "bextrl %k[field], %k[" x #k "], %k[u]\n\t"         \
    TAVRIC_BF_ROUND_FROM_BYTE_2(k, x, y, i)

// The same with a shift and a low-byte move for every byte, with three
// temporaries (v is where a byte moves, so that the move may take no step).
#define TAVRIC_BF_ROUND_SHIFTS(k, x, y, i)              \
    "movl   %k[" x #k "], %k[t]\n\t"                    \
    "shrl   $24, %k[t]\n\t"                             \
    "movl   %k[" x #k "], %k[u]\n\t"                    \
    "shrl   $16, %k[u]\n\t"                             \
    "movzbl %b[u], %k[v]\n\t"                           \
    TAVRIC_BF_P(k, y, i)                                \
    "movl   " TAVRIC_BF_BOX(k, 0, "t") ", %k[t]\n\t"    \
    "addl   " TAVRIC_BF_BOX(k, 1, "v") ", %k[t]\n\t"    \
    "movl   %k[" x #k "], %k[u]\n\t"                    \
    "shrl   $8, %k[u]\n\t"                              \
    "movzbl %b[u], %k[v]\n\t"                           \
    "xorl   " TAVRIC_BF_BOX(k, 2, "v") ", %k[t]\n\t"    \
    TAVRIC_BF_JOIN(k, x, y)

// op(k, ...) for the lanes k = 0 to n - 1.
#define TAVRIC_BF_LANES_1(op, ...) op(0, __VA_ARGS__)
#define TAVRIC_BF_LANES_2(op, ...) TAVRIC_BF_LANES_1(op, __VA_ARGS__) op(1, __VA_ARGS__)
#define TAVRIC_BF_LANES_3(op, ...) TAVRIC_BF_LANES_2(op, __VA_ARGS__) op(2, __VA_ARGS__)
#define TAVRIC_BF_LANES_4(op, ...) TAVRIC_BF_LANES_3(op, __VA_ARGS__) op(3, __VA_ARGS__)
#define TAVRIC_BF_LANES_5(op, ...) TAVRIC_BF_LANES_4(op, __VA_ARGS__) op(4, __VA_ARGS__)
#define TAVRIC_BF_LANES_6(op, ...) TAVRIC_BF_LANES_5(op, __VA_ARGS__) op(5, __VA_ARGS__)

// One encryption in every lane, from halves a (left) and b: P[0] into a,
// rounds 1 to 16, each over every lane before the next, P[17] into b. The
// left halves of the result are then in b, the right ones in a.
#define TAVRIC_BF_ENCRYPT(lanes, round, a, b)                                       \
    lanes(TAVRIC_BF_P, a, 0)                                                        \
    lanes(round, a, b, 1)  lanes(round, b, a, 2)  lanes(round, a, b, 3)             \
    lanes(round, b, a, 4)  lanes(round, a, b, 5)  lanes(round, b, a, 6)             \
    lanes(round, a, b, 7)  lanes(round, b, a, 8)  lanes(round, a, b, 9)             \
    lanes(round, b, a, 10) lanes(round, a, b, 11) lanes(round, b, a, 12)            \
    lanes(round, a, b, 13) lanes(round, b, a, 14) lanes(round, a, b, 15)            \
    lanes(round, b, a, 16)                                                          \
    lanes(TAVRIC_BF_P, b, 17)

// Words t and t + 1 of lane k = halves left and right.
#define TAVRIC_BF_STORE(k, left, right)                             \
    "movl   %k[" left #k "], " TAVRIC_BF_AT(k, "0") ",%q[t],4)\n\t"  \
    "movl   %k[" right #k "], " TAVRIC_BF_AT(k, "4") ",%q[t],4)\n\t"

// The block just encrypted written at the word count in xmm0, which moves
// on by two.
#define TAVRIC_BF_WRITE(lanes, left, right)     \
    "movq   %%xmm0, %q[t]\n\t"                  \
    lanes(TAVRIC_BF_STORE, left, right)         \
    "addq   $2, %q[t]\n\t"                      \
    "movq   %q[t], %%xmm0\n\t"

// Blocks from a zero block on, until 1042 words are written: two blocks a
// turn, the halves trading places, and the way out after the first (521
// blocks in all).
#define TAVRIC_BF_REFILL(lanes, round)                      \
    "pxor   %%xmm0, %%xmm0\n"                               \
    "1:\n\t"                                                \
    TAVRIC_BF_ENCRYPT(lanes, round, "l", "r")               \
    TAVRIC_BF_WRITE(lanes, "r", "l")                        \
    "cmpq   $1042, %q[t]\n\t"                               \
    "je     2f\n\t"                                         \
    TAVRIC_BF_ENCRYPT(lanes, round, "r", "l")               \
    TAVRIC_BF_WRITE(lanes, "l", "r")                        \
    "jmp    1b\n"                                           \
    "2:"

#define TAVRIC_BF_HALVES(k, unused) [l##k] "+r"(l[k]), [r##k] "+r"(r[k]),

// Every round's operands: the halves of n lanes and its temporaries, then
// its inputs.
#define TAVRIC_BF_OPERANDS_3(n) TAVRIC_BF_LANES_##n(TAVRIC_BF_HALVES, ) [t] "=&Q"(t), [u] "=&Q"(u), [v] "=&r"(v)
#define TAVRIC_BF_OPERANDS_2(n) TAVRIC_BF_LANES_##n(TAVRIC_BF_HALVES, ) [t] "=&Q"(t), [u] "=&Q"(u)
#define TAVRIC_BF_OPERANDS_BITS(n) TAVRIC_BF_LANES_##n(TAVRIC_BF_HALVES, ) [t] "=&r"(t), [u] "=&Q"(u)
#define TAVRIC_BF_OPERANDS_SHIFTS(n) TAVRIC_BF_LANES_##n(TAVRIC_BF_HALVES, ) [t] "=&r"(t), [u] "=&r"(u), [v] "=&r"(v)
#define TAVRIC_BF_INPUTS_3 [base] "r"(states)
#define TAVRIC_BF_INPUTS_2 [base] "r"(states)
#define TAVRIC_BF_INPUTS_BITS [base] "r"(states), [field] "r"(byte_2_field)
#define TAVRIC_BF_INPUTS_SHIFTS [base] "r"(states)

// body(TAVRIC_BF_LANES_n, TAVRIC_BF_ROUND_round) with its operands. Not a
// "memory" operand for the States, but a clobber: an operand's address may
// take a register that six lanes do not leave (under AddressSanitizer).
#define TAVRIC_BF_ASM(qualifier, n, round, body, ...)                       \
    asm qualifier(body(TAVRIC_BF_LANES_##n, TAVRIC_BF_ROUND_##round)        \
                  : TAVRIC_BF_OPERANDS_##round(n)                           \
                  : TAVRIC_BF_INPUTS_##round                                \
                  : "cc", "memory" __VA_ARGS__)

// The body for the template's Lanes and the given Rounds.
#define TAVRIC_BF_EACH_COUNT(qualifier, rounds, body, ...)                                                \
    if constexpr (rounds == Rounds::shifts) {                                                         \
        if constexpr (Lanes == 1) TAVRIC_BF_ASM(qualifier, 1, SHIFTS, body, __VA_ARGS__);           \
        if constexpr (Lanes == 2) TAVRIC_BF_ASM(qualifier, 2, SHIFTS, body, __VA_ARGS__);           \
        if constexpr (Lanes == 3) TAVRIC_BF_ASM(qualifier, 3, SHIFTS, body, __VA_ARGS__);           \
        if constexpr (Lanes == 4) TAVRIC_BF_ASM(qualifier, 4, SHIFTS, body, __VA_ARGS__);           \
        if constexpr (Lanes == 5) TAVRIC_BF_ASM(qualifier, 5, SHIFTS, body, __VA_ARGS__);           \
    } else if constexpr (rounds == Rounds::bit_field) {                                               \
        if constexpr (Lanes == 1) TAVRIC_BF_ASM(qualifier, 1, BITS, body, __VA_ARGS__);             \
        if constexpr (Lanes == 2) TAVRIC_BF_ASM(qualifier, 2, BITS, body, __VA_ARGS__);             \
        if constexpr (Lanes == 3) TAVRIC_BF_ASM(qualifier, 3, BITS, body, __VA_ARGS__);             \
        if constexpr (Lanes == 4) TAVRIC_BF_ASM(qualifier, 4, BITS, body, __VA_ARGS__);             \
        if constexpr (Lanes == 5) TAVRIC_BF_ASM(qualifier, 5, BITS, body, __VA_ARGS__);             \
    } else {                                                                                        \
        if constexpr (Lanes == 1) TAVRIC_BF_ASM(qualifier, 1, 3, body, __VA_ARGS__);                \
        if constexpr (Lanes == 2) TAVRIC_BF_ASM(qualifier, 2, 3, body, __VA_ARGS__);                \
        if constexpr (Lanes == 3) TAVRIC_BF_ASM(qualifier, 3, 3, body, __VA_ARGS__);                \
        if constexpr (Lanes == 4) TAVRIC_BF_ASM(qualifier, 4, 3, body, __VA_ARGS__);                \
        if constexpr (Lanes == 5) TAVRIC_BF_ASM(qualifier, 5, 3, body, __VA_ARGS__);                \
        if constexpr (Lanes == 6) TAVRIC_BF_ASM(qualifier, 6, 2, body, __VA_ARGS__);                \
    }
#define TAVRIC_BF_ENCRYPT_LR(lanes, round) TAVRIC_BF_ENCRYPT(lanes, round, "l", "r")
// clang-format on

// One Blowfish encryption of (l, r) in each of `Lanes` States side by side
// from `states`, without the final swap: the left halves of the result are in
// `r`, the right ones in `l`.
template <std::size_t Lanes, class State>
[[gnu::always_inline]] inline void encrypt_unswapped(const State* states, std::uint32_t* l, std::uint32_t* r) noexcept
{
    static_assert(Lanes >= 1 && Lanes <= max_lanes);
    static_assert(layout_matches<State>, "the offsets written into the instructions");
    [[maybe_unused]] std::uint32_t t, u, v;
    // A few blocks a hash: refill is where the time goes.
    TAVRIC_BF_EACH_COUNT(, Rounds::byte_moves, TAVRIC_BF_ENCRYPT_LR, )
}

// Blowfish_expand0state after the key: the P-array and S-boxes of `Lanes`
// States side by side from `states` overwritten by the chain of encryptions
// from a zero block. The loop is in the assembly too: outside it, a compiler
// needs registers that six lanes leave none of, and spills every half around
// each block. Its word count lives in xmm0, which takes no general register
// and no stack slot (a slot's address takes a register under
// AddressSanitizer). volatile, since what it does is write memory.
template <std::size_t Lanes, Rounds R, class State>
[[gnu::noinline]] void refill(State* states) noexcept
{
    static_assert(Lanes >= 1 && Lanes <= max_lanes_of(R));
    static_assert(layout_matches<State>, "the offsets written into the instructions");
    static_assert(State::p_words + 4 * State::box_words == 1042, "the word count the loop stops at");
    std::uint32_t l[Lanes] = {}, r[Lanes] = {};
    [[maybe_unused]] std::uint32_t t, u, v;
    TAVRIC_BF_EACH_COUNT(volatile, R, TAVRIC_BF_REFILL, , "xmm0")
}

#undef TAVRIC_BF_LANE
#undef TAVRIC_BF_S0
#undef TAVRIC_BF_S1
#undef TAVRIC_BF_S2
#undef TAVRIC_BF_S3
#undef TAVRIC_BF_AT
#undef TAVRIC_BF_BOX
#undef TAVRIC_BF_P
#undef TAVRIC_BF_JOIN
#undef TAVRIC_BF_ROUND_3
#undef TAVRIC_BF_ROUND_FROM_BYTE_2
#undef TAVRIC_BF_ROUND_2
#undef TAVRIC_BF_ROUND_BITS
#undef TAVRIC_BF_ROUND_SHIFTS
#undef TAVRIC_BF_LANES_1
#undef TAVRIC_BF_LANES_2
#undef TAVRIC_BF_LANES_3
#undef TAVRIC_BF_LANES_4
#undef TAVRIC_BF_LANES_5
#undef TAVRIC_BF_LANES_6
#undef TAVRIC_BF_ENCRYPT
#undef TAVRIC_BF_STORE
#undef TAVRIC_BF_WRITE
#undef TAVRIC_BF_REFILL
#undef TAVRIC_BF_HALVES
#undef TAVRIC_BF_OPERANDS_3
#undef TAVRIC_BF_OPERANDS_2
#undef TAVRIC_BF_OPERANDS_BITS
#undef TAVRIC_BF_OPERANDS_SHIFTS
#undef TAVRIC_BF_INPUTS_3
#undef TAVRIC_BF_INPUTS_2
#undef TAVRIC_BF_INPUTS_BITS
#undef TAVRIC_BF_INPUTS_SHIFTS
#undef TAVRIC_BF_ASM
#undef TAVRIC_BF_EACH_COUNT
#undef TAVRIC_BF_ENCRYPT_LR

}  // namespace tavric::crypto::blowfish::x86_64
