// The compiler devices the scanner's speed rests on, each defined once,
// here, with a plain fallback for a compiler that has none of them. Each
// use says what it buys, measured with GCC 12 and clang 14; a device that
// stops paying goes.
//
// - ZIRNHTML_RARELY, ZIRNHTML_USUALLY: branch hints, for the compiler's
//   layout of a test whose answer is nearly always the same.
// - ZIRNHTML_CLANG_USUALLY, ZIRNHTML_GCC_USUALLY, ZIRNHTML_GCC_RARELY: a
//   hint that only one compiler is given (the other lays the same test out
//   well without it).
// - ZIRNHTML_ALWAYS_INLINE, ZIRNHTML_NEVER_INLINE: the compiler's choice of
//   inlining overruled.
// - ZIRNHTML_KEEP_WORD, ZIRNHTML_KEEP_VECTOR: the register barrier, an
//   empty asm that the optimiser cannot see through, so that a constant
//   made before a loop stays in its register instead of being made again
//   from immediates inside the loop; a no-op where it does not pay.
// - ZIRNHTML_KEEP_ORDER: the order barrier, an empty volatile asm on a
//   value, which the compiler's scheduler moves no work across: the steps
//   before it are done before those after it begin, so that their values
//   are not all held at once; a no-op where it does not pay.
// - ZIRNHTML_TARGET_REGIONS, ZIRNHTML_AVX2_TARGET and the AVX2 region:
//   code compiled for AVX2 (and the BMI1 and BMI2 that come with it) in a
//   build for the processor family's baseline, run only where the
//   processor has it (search_paths.h). The region applies to every
//   function defined in it, templates included.
// - lowest_set_bit: the index of a mask's lowest set bit, one instruction
//   where the processor has one; on s390x, which counts leading zeros
//   (flogr), 63 less the count of the lowest bit alone.
// - ZIRNHTML_ONE_TABLE_BASE: 1 where a load adds a base, a scaled index
//   and a large displacement in one instruction (x86-64): the walk's
//   tables are one object there (window_walk.h).
// - ZIRNHTML_PROBE_BY_PRODUCT: 1 where a rotation writes a register of its
//   own and masks it in one or two instructions (x86-64's BMI2, s390x):
//   the colour index is probed by the key's product there (colour_tag.h).
// - ZIRNHTML_FOLDED_HASH: 1 where registers hold 32 bits: a key's slot
//   comes from its halves folded into one 32-bit word there (colour_tag.h).
// - ZIRNHTML_WORD_GATHER: how the word kernel gathers the answers of a
//   window's 8 words into its mask (kernel_word.h): 2 by a product per
//   word, rotated into place (x86-64, s390x); 1 by a product per word,
//   shifted in from the top (the other 64-bit processors); 0 by a
//   bit-matrix transpose, where a 64-bit product takes several
//   instructions (32-bit processors) or the product did not pay
//   (riscv64).
// - ZIRNHTML_ANGLE_BY_OPERAND: 1 where the word kernel's test for '<' and
//   '>' takes its two constants as operands from the constant pool, out of
//   the registers (s390x, kernel_word.h).
#pragma once

#include <cstdint>

#if defined(__x86_64__) || defined(_M_X64)
#define ZIRNHTML_ONE_TABLE_BASE 1
#define ZIRNHTML_PROBE_BY_PRODUCT 1
#define ZIRNHTML_WORD_GATHER 2
#define ZIRNHTML_ANGLE_BY_OPERAND 0
#elif defined(__s390x__)
#define ZIRNHTML_ONE_TABLE_BASE 0
#define ZIRNHTML_PROBE_BY_PRODUCT 1
#define ZIRNHTML_WORD_GATHER 2
#define ZIRNHTML_ANGLE_BY_OPERAND 1
#else
#define ZIRNHTML_ONE_TABLE_BASE 0
#define ZIRNHTML_PROBE_BY_PRODUCT 0
#if (defined(__LP64__) || defined(_WIN64)) && !defined(__riscv)
#define ZIRNHTML_WORD_GATHER 1
#else
#define ZIRNHTML_WORD_GATHER 0
#endif
#define ZIRNHTML_ANGLE_BY_OPERAND 0
#endif
#if UINTPTR_MAX <= 0xFFFFFFFFu
#define ZIRNHTML_FOLDED_HASH 1
#else
#define ZIRNHTML_FOLDED_HASH 0
#endif

#if defined(__GNUC__) || defined(__clang__)

#define ZIRNHTML_RARELY(condition) __builtin_expect(!!(condition), 0)
#define ZIRNHTML_USUALLY(condition) __builtin_expect(!!(condition), 1)
#if defined(__clang__)
#define ZIRNHTML_CLANG_USUALLY(condition) ZIRNHTML_USUALLY(condition)
#define ZIRNHTML_GCC_USUALLY(condition) (condition)
#define ZIRNHTML_GCC_RARELY(condition) (condition)
#else
#define ZIRNHTML_CLANG_USUALLY(condition) (condition)
#define ZIRNHTML_GCC_USUALLY(condition) ZIRNHTML_USUALLY(condition)
#define ZIRNHTML_GCC_RARELY(condition) ZIRNHTML_RARELY(condition)
#endif

#define ZIRNHTML_ALWAYS_INLINE __attribute__((always_inline)) inline
#define ZIRNHTML_NEVER_INLINE __attribute__((noinline))

// Each barrier only where it was measured to pay (instructions per byte,
// a whole run less its start-up): the vector one for GCC on x86, the word
// one off x86 (kernel_word.h).
// The mask barrier: a mask made from a compare, hidden so that the
// compiler cannot turn its use back into a branch on the compare.
#define ZIRNHTML_KEEP_MASK(value) __asm__("" : "+r"(value))
#if defined(__x86_64__) || defined(__i386__)
#if !defined(__clang__)
#define ZIRNHTML_KEEP_VECTOR(value) __asm__("" : "+x"(value))
#endif
#else
#define ZIRNHTML_KEEP_WORD(value) __asm__("" : "+r"(value))
#endif
// The order barrier between the word kernel's words, where it was
// measured to pay (kernel_word.h): x86-64 and s390x.
#if defined(__x86_64__) || defined(__s390x__)
#define ZIRNHTML_KEEP_ORDER(value) __asm__ volatile("" : "+r"(value))
#endif

#define ZIRNHTML_TARGET_REGIONS 1
#define ZIRNHTML_AVX2_TARGET __attribute__((target("avx2,bmi,bmi2")))
// A _Pragma takes one string literal, never a joined one:
// clang-format off
#if defined(__clang__)
#define ZIRNHTML_AVX2_REGION_BEGIN \
    _Pragma("clang attribute push(__attribute__((target(\"avx2,bmi,bmi2\"))), apply_to = function)")
#define ZIRNHTML_AVX2_REGION_END _Pragma("clang attribute pop")
#else
#define ZIRNHTML_AVX2_REGION_BEGIN _Pragma("GCC push_options") _Pragma("GCC target(\"avx2,bmi,bmi2\")")
#define ZIRNHTML_AVX2_REGION_END _Pragma("GCC pop_options")
#endif
// clang-format on

namespace zirnhtml {
// `mask` is not 0.
inline unsigned lowest_set_bit(std::uint64_t mask) {
#if defined(__s390x__)
    // 63 - n as 63 ^ n, an XOR with an immediate: for the trailing zeros
    // GCC 12 makes the 63 in a register for every subtraction. 0.7 to
    // 1.2 % fewer instructions on every kind of log (plain 3.313 -> 3.291
    // per byte, dense 10.939 -> 10.821).
    return static_cast<unsigned>(63 ^ __builtin_clzll(mask & (0 - mask)));
#else
    // GCC 12 clears the destination before each tzcnt, for a false
    // dependency of older Intel processors. An asm tzcnt without it saves
    // 1.6 to 2.3 % of GCC's instructions on every kind of log, with user
    // time the same on an AMD EPYC, and leaves clang 14, which emits no
    // such clear, 1.11 × GCC's instructions on a chat log: not taken.
    return static_cast<unsigned>(__builtin_ctzll(mask));
#endif
}
inline unsigned lowest_set_bit(std::uint32_t mask) {
    return static_cast<unsigned>(__builtin_ctz(mask));
}
} // namespace zirnhtml

#else

#define ZIRNHTML_RARELY(condition) (condition)
#define ZIRNHTML_USUALLY(condition) (condition)
#define ZIRNHTML_CLANG_USUALLY(condition) (condition)
#define ZIRNHTML_GCC_USUALLY(condition) (condition)
#define ZIRNHTML_GCC_RARELY(condition) (condition)
#define ZIRNHTML_ALWAYS_INLINE inline
#define ZIRNHTML_NEVER_INLINE
#define ZIRNHTML_KEEP_MASK(value) (void)(value)
#define ZIRNHTML_TARGET_REGIONS 0

namespace zirnhtml {
// `mask` is not 0.
inline unsigned lowest_set_bit(std::uint64_t mask) {
    unsigned index = 0;
    while (!(mask & 1u)) {
        mask >>= 1;
        ++index;
    }
    return index;
}
inline unsigned lowest_set_bit(std::uint32_t mask) {
    return lowest_set_bit(std::uint64_t{mask});
}
} // namespace zirnhtml

#endif

#ifndef ZIRNHTML_KEEP_VECTOR
#define ZIRNHTML_KEEP_VECTOR(value) (void)(value)
#endif
#ifndef ZIRNHTML_KEEP_WORD
#define ZIRNHTML_KEEP_WORD(value) (void)(value)
#endif
#ifndef ZIRNHTML_KEEP_ORDER
#define ZIRNHTML_KEEP_ORDER(value) (void)(value)
#endif
