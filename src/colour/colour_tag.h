// The font tags that switch the page's colour.
//
// - write_colour_tag: for a code equal to a row's code of colour_table
//   (byte for byte over its whole length, case-sensitive), "</font>"
//   (except for the run's first tag) and the row's opening tag; nothing for
//   any other code, and then first_tag stays as it was.
// - tag_for_key: the tag for a code already packed by the scanner into 8
//   bytes: one multiply, one probe and one compare, with no branch on
//   whether a row matched; the scanner copies tag_store_width bytes of it.
//   Every slot of the perfect hash, built at compile time from colour_table,
//   holds its own key, tag text and length; an empty slot matches no key.
// - checked_index: the perfect hash of any table, its slots sized from the
//   row count, with the checks that stop the build when a table does not
//   fit; tag_in looks a key up in it.
// - Keys: a code of up to 7 bytes is its bytes, first byte lowest, the rest
//   0; a longer code keeps its first 8 bytes, whose top byte a table code
//   never sets. A code ends at its first byte that is not a parameter
//   byte, so no two codes share a key, whatever their final byte, NUL
//   included: every table code's last byte is the 'm' that no parameter
//   run holds.
// - max_packed_code: no code of the table is longer; max_colour_tag: the
//   most bytes a call writes.
#pragma once

#include "byte_classes.h"
#include "colour_table.h"
#include "compiler_devices.h"
#include "search_kernel.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <type_traits>

namespace zirnhtml {

constexpr std::size_t max_packed_code = 7;
// A code's key is loaded in one 8-byte word.
constexpr std::size_t code_key_width = 8;
constexpr std::size_t max_colour_tag = 30; // "</font>" and an opening tag
static_assert(tag_store_width >= max_colour_tag, "a tag is copied whole");

// The tag for a packed code: where its text starts and how many of the
// tag_store_width bytes from there count, 0 when no row holds the code.
struct colour_tag_text {
    const char* text;
    std::size_t length;
};

namespace colour_tag_detail {

constexpr char closing_tag[] = "</font>";
constexpr char opening_tag[] = "<font color = \"";
constexpr char tag_end[] = "\">";
constexpr std::size_t closing_length = sizeof closing_tag - 1;
static_assert(closing_length + sizeof opening_tag - 1 + 6 + sizeof tag_end - 1 == max_colour_tag,
              "max_colour_tag must be the longest tag");

// The key of a code of at most code_key_width bytes.
constexpr std::uint64_t pack_code(const char* code, std::size_t length) {
    std::uint64_t key = 0;
    for (std::size_t i = 0; i < length; ++i)
        key |= std::uint64_t{static_cast<unsigned char>(code[i])} << (8 * i);
    return key;
}

constexpr std::size_t text_length(const char* text) {
    std::size_t length = 0;
    while (text[length] != '\0')
        ++length;
    return length;
}

// The slots for a table of `rows` codes: the fewest, a power of two, that
// are at least rows * rows / 8. The rows * (rows - 1) / 2 pairs of codes
// then all miss each other under a random multiplier with a chance of
// about e^-4, so some 55 tries find one whatever the row count. The 30
// rows of colour_table take 128 slots (8 KiB).
constexpr unsigned hash_bits_for(std::size_t rows) {
    unsigned bits = 1;
    while ((std::size_t{8} << bits) < rows * rows)
        ++bits;
    return bits;
}
// A thousand tries that all fail still stay within clang's compile-time
// step limit for a table of 46 rows, so that the static_assert below, not
// the limit, reports a table that does not fit.
constexpr int max_multiplier_tries = 1000;

// A key's slot: the top hash_bits of its product with the multiplier.
// Where registers hold 32 bits, of the product of its two halves folded
// into one word with the multiplier's low half: one multiply, where the
// 64-bit product takes three and the sums of their halves. On i686 the
// SSE2 path then runs 1.4 to 3.4 % fewer instructions on logs with
// sequences, the AVX2 path 1.0 to 1.9 % fewer (plain logs within 0.7 %),
// and the AVX2 path's user time on an AMD EPYC falls to 0.48 of what it
// was on recorded output (500 MB logs, 11 pairs).
#if ZIRNHTML_FOLDED_HASH
template <unsigned hash_bits>
constexpr std::size_t slot_of_folded(std::uint32_t folded, std::uint64_t multiplier) {
    return static_cast<std::size_t>((folded * static_cast<std::uint32_t>(multiplier)) >>
                                    (32 - hash_bits));
}
#endif
template <unsigned hash_bits>
constexpr std::size_t slot_of(std::uint64_t key, std::uint64_t multiplier) {
#if ZIRNHTML_FOLDED_HASH
    return slot_of_folded<hash_bits>(static_cast<std::uint32_t>(key ^ (key >> 32)), multiplier);
#else
    return static_cast<std::size_t>((key * multiplier) >> (64 - hash_bits));
#endif
}

// The probe by product: the byte offset of a product's slot, slot_of's
// times the slot's 64 bytes, taken by a rotation and a mask. The rotation
// writes another register, so the product stays for the compare with no
// copy (tag_in).
template <unsigned hash_bits> inline std::size_t slot_offset(std::uint64_t product) {
    constexpr unsigned turn = 64 - hash_bits - 6;
    std::uint64_t turned = (product >> turn) | (product << (64 - turn));
    // Kept a rotation: clang 14 otherwise shifts a copy of the product,
    // 0.9 to 1.8 % more instructions on every kind of log with sequences
    // (GCC 12 the same either way).
    ZIRNHTML_KEEP_MASK(turned);
    return static_cast<std::size_t>(turned) & (((std::size_t{1} << hash_bits) - 1) << 6);
}

// No code packs to this: its low 7 bytes are 0xFF, which is no parameter byte.
constexpr std::uint64_t empty_key = ~std::uint64_t{0};

// What a slot holds for its key, and a probe compares: where the index is
// probed by product (tag_in), the key times the multiplier, which an odd
// multiplier maps one to one, so the products match where the keys do;
// elsewhere the key itself.
constexpr std::uint64_t probe_value(std::uint64_t key, std::uint64_t multiplier) {
#if ZIRNHTML_PROBE_BY_PRODUCT
    return key * multiplier;
#else
    static_cast<void>(multiplier);
    return key;
#endif
}

// One slot, one cache line: "</font>" and the opening tag, padded so that a
// 32-byte copy from the opening tag (the run's first tag) stays inside it.
struct alignas(64) colour_slot {
    char text[closing_length + tag_store_width] = {};
    std::uint64_t probe = 0;  // probe_value of the slot's key, or of empty_key
    std::uint64_t length = 0; // bytes of text that count; 0 in an empty slot
};
static_assert(sizeof(colour_slot) == 64, "a probe reads one cache line");

template <unsigned bits> struct colour_index {
    static constexpr unsigned hash_bits = bits;
    colour_slot slot[std::size_t{1} << bits] = {};
    std::uint64_t multiplier = 0; // 0 when no try gave every code a slot of its own
};

// The first multiplier of the sequence that gives every key a slot of its
// own; a try only marks slots in a bitset, so a failed one costs a few
// steps per key.
template <unsigned hash_bits, std::size_t rows>
constexpr std::uint64_t find_multiplier(const std::uint64_t (&keys)[rows]) {
    constexpr std::size_t words = ((std::size_t{1} << hash_bits) + 63) / 64;
    std::uint64_t multiplier = 0x9E3779B97F4A7C15ull;
    for (int attempt = 0; attempt < max_multiplier_tries; ++attempt) {
        std::uint64_t used[words] = {};
        std::size_t r = 0;
        for (; r < rows; ++r) {
            const std::size_t slot = slot_of<hash_bits>(keys[r], multiplier);
            const std::uint64_t bit = std::uint64_t{1} << (slot % 64);
            if ((used[slot / 64] & bit) != 0) break;
            used[slot / 64] |= bit;
        }
        if (r == rows) return multiplier;
        multiplier = (multiplier * 6364136223846793005ull + 1442695040888963407ull) | 1;
    }
    return 0;
}

// The perfect hash of a table: every row's key, tag text and length in the
// slot of its own that the multiplier found gives it.
template <std::size_t rows>
constexpr colour_index<hash_bits_for(rows)> build_colour_index(const colour_row (&table)[rows]) {
    constexpr unsigned bits = hash_bits_for(rows);
    std::uint64_t keys[rows] = {};
    for (std::size_t r = 0; r < rows; ++r)
        keys[r] = pack_code(table[r].code, text_length(table[r].code));
    colour_index<bits> index{};
    index.multiplier = find_multiplier<bits>(keys);
    if (index.multiplier == 0) return index;
    for (colour_slot& slot : index.slot)
        slot.probe = probe_value(empty_key, index.multiplier);
    for (std::size_t r = 0; r < rows; ++r) {
        colour_slot& slot = index.slot[slot_of<bits>(keys[r], index.multiplier)];
        slot.probe = probe_value(keys[r], index.multiplier);
        std::size_t at = 0;
        for (const char* part :
             {closing_tag, opening_tag, static_cast<const char*>(table[r].colour), tag_end})
            for (std::size_t i = 0; part[i] != '\0'; ++i)
                slot.text[at++] = part[i];
        slot.length = at;
    }
    return index;
}

constexpr bool is_code(const char* code, std::size_t length) {
    for (std::size_t i = 0; i + 1 < length; ++i)
        if (!is_parameter(code[i])) return false;
    return length > 0 && !is_parameter(code[length - 1]);
}

template <std::size_t rows> constexpr bool table_codes_fit(const colour_row (&table)[rows]) {
    for (const colour_row& row : table) {
        const std::size_t length = text_length(row.code);
        if (!is_code(row.code, length) || length > max_packed_code || text_length(row.colour) != 6)
            return false;
    }
    return true;
}

template <std::size_t rows> constexpr bool table_codes_distinct(const colour_row (&table)[rows]) {
    for (std::size_t a = 0; a < rows; ++a)
        for (std::size_t b = a + 1; b < rows; ++b)
            if (pack_code(table[a].code, text_length(table[a].code)) ==
                pack_code(table[b].code, text_length(table[b].code)))
                return false;
    return true;
}

// The index of a table, with its checks, built once at compile time.
template <const auto& table> struct checked_index {
    static_assert(table_codes_fit(table),
                  "codes must be parameters and a final byte in 7 bytes, colours 6 digits");
    static_assert(table_codes_distinct(table), "no two rows may hold the same code");
    static constexpr auto value = build_colour_index(table);
    static_assert(value.multiplier != 0,
                  "no multiplier tried gives every code a slot of its own: more slots per row "
                  "(hash_bits_for) or more tries (max_multiplier_tries)");
};

// The tag for a packed key in `index`; `first_tag`: without "</font>".
// Whether the slot holds the key becomes a factor of the length, 0 or 1,
// never a branch: a log mixes codes that the table holds with codes it
// does not, so a branch on it is mispredicted again and again. The factor
// is hidden from the optimiser, or clang 14 turns it back into that branch
// (GCC 12 keeps it). Against the branch, cachegrind's mispredicted
// branches per KiB fall from 42 to 25 on a dense log and from 44 to 34 on
// a recorded one with GCC 12 (clang 14: 42 to 26 and 42 to 36), for 2 to
// 5 % more instructions. A factor, not a mask of all ones: one instruction
// fewer per sequence with either compiler (GCC 12: 50.3 -> 49.3, dense
// 6.462 -> 6.345 per byte; clang 14: 52.7 -> 51.7, dense 6.715 -> 6.598),
// mispredicted branches per KiB within 0.2.
template <bool first_tag, unsigned bits>
inline colour_tag_text tag_in(const colour_index<bits>& index, std::uint64_t key) {
    constexpr std::size_t skip = first_tag ? closing_length : 0;
    const std::uint64_t probe = probe_value(key, index.multiplier);
#if ZIRNHTML_PROBE_BY_PRODUCT
    // The products compared, the slot found from the product by
    // slot_offset: against the keys compared and slot_of, on x86-64 GCC 12
    // runs 1.5 to 1.9 % fewer instructions and clang 14 0.9 to 1.8 % fewer
    // on every kind of log with sequences, and s390x 1.3 to 3.0 % fewer
    // on those. On aarch64 it runs 1.9 to 3.6 % more there, on i686 5.4 to
    // 8.5 % more (plain logs the same on all four).
    const colour_slot& slot = *reinterpret_cast<const colour_slot*>(
        reinterpret_cast<const char*>(index.slot) + slot_offset<bits>(probe));
#else
    const colour_slot& slot = index.slot[slot_of<bits>(key, index.multiplier)];
#endif
    std::size_t match = static_cast<std::size_t>(slot.probe == probe);
    ZIRNHTML_KEEP_MASK(match);
    return {slot.text + skip, (static_cast<std::size_t>(slot.length) - skip) * match};
}

} // namespace colour_tag_detail

// The index of colour_table.
inline constexpr const auto& table_index = colour_tag_detail::checked_index<colour_table>::value;

// The bytes of a code's 8-byte load that are its key, by the number n of
// parameter bytes counted in its first parameter_block: the n parameters
// and the final byte while they fit in 7 bytes, all 8 bytes beyond.
constexpr std::uint64_t key_mask_for(std::size_t parameters) {
    return parameters + 1 > max_packed_code ? ~std::uint64_t{0}
                                            : (std::uint64_t{1} << (8 * (parameters + 1))) - 1;
}
struct key_masks {
    std::uint64_t by_parameters[parameter_block + 1];
};
constexpr key_masks build_key_masks() {
    key_masks masks{};
    for (std::size_t n = 0; n <= parameter_block; ++n)
        masks.by_parameters[n] = key_mask_for(n);
    return masks;
}
inline constexpr key_masks code_key_mask = build_key_masks();

// The key of the code at `code` whose first parameter_block bytes hold
// `run` parameter bytes: the code's first code_key_width bytes, first
// byte lowest, cut to the code's length. The plain path looks the code up
// by its bytes instead (write_colour_tag). in_words: loaded as two 32-bit
// words and kept so, which stay in their registers for the fold and the
// compare (key_in_words).
struct key_words {
    std::uint32_t low, high;
};
template <bool in_words>
inline std::conditional_t<in_words, key_words, std::uint64_t>
code_key(const key_masks& masks, const char* code, std::size_t run) {
    const std::uint64_t mask = masks.by_parameters[run];
    if constexpr (in_words) {
        const std::uint32_t low =
            load_little_endian<std::uint32_t>(code) & static_cast<std::uint32_t>(mask);
        const std::uint32_t high =
            load_little_endian<std::uint32_t>(code + 4) & static_cast<std::uint32_t>(mask >> 32);
        return key_words{low, high};
    } else {
        return load_little_endian(code) & mask;
    }
}

// The tag for a packed code; `first_tag`: the run's first tag, without
// "</font>". `index`: table_index, or a copy of it.
using colour_index_type = std::remove_cv_t<std::remove_reference_t<decltype(table_index)>>;
template <bool first_tag>
inline colour_tag_text tag_for_key(const colour_index_type& index, std::uint64_t key) {
    return colour_tag_detail::tag_in<first_tag>(index, key);
}
#if ZIRNHTML_FOLDED_HASH && !ZIRNHTML_PROBE_BY_PRODUCT
// The same for a key in two words (key_in_words): slot_of's fold and
// tag_in's compare on the words themselves, never joined into one 64-bit
// value, which GCC 12 on 32-bit x86 keeps in memory where registers are
// short (window_walk.h). Its last lines repeat tag_in's: shared through
// one function taking the match, the SSE2 path on i686 ran 4.6 % more on
// a plain log (2.132 -> 2.230 per byte).
template <bool first_tag>
inline colour_tag_text tag_for_key(const colour_index_type& index, key_words key) {
    using namespace colour_tag_detail;
    constexpr std::size_t skip = first_tag ? closing_length : 0;
    const colour_slot& slot = index.slot[slot_of_folded<colour_index_type::hash_bits>(
        key.low ^ key.high, index.multiplier)];
    const std::uint32_t differ = (static_cast<std::uint32_t>(slot.probe) ^ key.low) |
                                 (static_cast<std::uint32_t>(slot.probe >> 32) ^ key.high);
    std::size_t match = static_cast<std::size_t>(differ == 0);
    ZIRNHTML_KEEP_MASK(match);
    return {slot.text + skip, (static_cast<std::size_t>(slot.length) - skip) * match};
}
#endif

// Writes the tag for code[0..length) at `out` and returns the new end;
// clears `first_tag` when it writes the run's first tag. Stores
// tag_store_width bytes at `out`, of which only the tag counts.
inline char* write_colour_tag(const char* code, std::size_t length, bool& first_tag, char* out) {
    // Longer than any row's code, or not of a code's shape ("0m" and a NUL
    // would pack as "0m" does): no row.
    if (length > max_packed_code || !colour_tag_detail::is_code(code, length)) return out;

    const std::uint64_t key = colour_tag_detail::pack_code(code, length);
    const colour_tag_text tag =
        first_tag ? tag_for_key<true>(table_index, key) : tag_for_key<false>(table_index, key);
    std::memcpy(out, tag.text, tag_store_width);
    if (tag.length != 0) first_tag = false;
    return out + tag.length;
}

} // namespace zirnhtml
