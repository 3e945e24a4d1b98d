// The font tags that switch the page's colour.
//
// - write_colour_tag: for a code equal to a row's code of colour_table
//   (byte for byte over its whole length, case-sensitive), "</font>"
//   (except for the run's first tag) and the row's opening tag; nothing for
//   any other code, and then first_tag stays as it was.
// - tag_for_key: the tag for a code already packed by the scanner into 8
//   bytes: one multiply, one probe and one compare, with no branch on
//   whether a row matched; the scanner copies tag_store_width bytes of it. Every slot of the
//   perfect hash, built at compile time from colour_table, holds its own
//   key, tag text and length; an empty slot matches no key.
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
#include "search_kernel.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>

namespace zirnhtml {

constexpr std::size_t max_packed_code = 7;
// A code's key is loaded in one 8-byte word.
constexpr std::size_t code_key_width = 8;
constexpr std::size_t max_colour_tag = 30; // "</font>" and an opening tag
static_assert(tag_store_width >= max_colour_tag, "a tag is copied whole");

namespace colour_tag_detail {

constexpr unsigned hash_bits = 7;
constexpr std::size_t hash_slots = std::size_t{1} << hash_bits;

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

// Where a key's slot starts, in bytes from the first slot: the top
// hash_bits of the product, scaled to the 64 bytes of a slot in the same
// shift, so that a look-up needs no separate shift and scale.
constexpr unsigned slot_bytes_log2 = 6;
constexpr std::size_t slot_offset(std::uint64_t key, std::uint64_t multiplier) {
    return static_cast<std::size_t>((key * multiplier) >> (64 - hash_bits - slot_bytes_log2)) &
           ((hash_slots - 1) << slot_bytes_log2);
}
constexpr std::size_t slot_of(std::uint64_t key, std::uint64_t multiplier) {
    return slot_offset(key, multiplier) >> slot_bytes_log2;
}

// No code packs to this: its low 7 bytes are 0xFF, which is no parameter byte.
constexpr std::uint64_t empty_key = ~std::uint64_t{0};

// One slot: "</font>" and the opening tag, padded so that a 32-byte copy
// from the opening tag (the run's first tag) stays inside it.
constexpr std::size_t slot_bytes = std::size_t{1} << slot_bytes_log2;
struct alignas(slot_bytes) colour_slot {
    char text[closing_length + tag_store_width] = {};
    std::uint64_t key = empty_key;
    std::uint64_t length = 0; // bytes of text that count; 0 in an empty slot
};

static_assert(sizeof(colour_slot) == slot_bytes, "a slot is as long as slot_offset scales");

struct colour_index {
    colour_slot slot[hash_slots] = {};
    std::uint64_t multiplier = 0;
};

// Tries multipliers until every code of the table has a slot of its own.
constexpr colour_index build_colour_index() {
    std::uint64_t multiplier = 0x9E3779B97F4A7C15ull;
    for (int attempt = 0; attempt < 100000; ++attempt) {
        colour_index index{};
        index.multiplier = multiplier;
        bool collision = false;
        for (int r = 0; r < colour_row_count && !collision; ++r) {
            const std::size_t length = text_length(colour_table[r].code);
            const std::uint64_t key = pack_code(colour_table[r].code, length);
            colour_slot& slot = index.slot[slot_of(key, multiplier)];
            if (slot.key != empty_key) {
                collision = true;
                break;
            }
            slot.key = key;
            std::size_t at = 0;
            for (const char* part : {closing_tag, opening_tag,
                                     static_cast<const char*>(colour_table[r].colour), tag_end})
                for (std::size_t i = 0; part[i] != '\0'; ++i)
                    slot.text[at++] = part[i];
            slot.length = at;
        }
        if (!collision) return index;
        multiplier = multiplier * 6364136223846793005ull + 1442695040888963407ull;
        multiplier |= 1;
    }
    return colour_index{};
}

inline constexpr colour_index index = build_colour_index();
static_assert(index.multiplier != 0, "no collision-free hash for the colour table");

constexpr bool is_code(const char* code, std::size_t length) {
    for (std::size_t i = 0; i + 1 < length; ++i)
        if (!is_parameter(code[i])) return false;
    return length > 0 && !is_parameter(code[length - 1]);
}

constexpr bool table_codes_fit() {
    for (const colour_row& row : colour_table) {
        const std::size_t length = text_length(row.code);
        if (!is_code(row.code, length) || length > max_packed_code || text_length(row.colour) != 6)
            return false;
    }
    return true;
}
static_assert(table_codes_fit(),
              "codes must be parameters and a final byte in 7 bytes, colours 6 digits");

} // namespace colour_tag_detail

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
// by its bytes instead (write_colour_tag).
inline std::uint64_t code_key(const char* code, std::size_t run) {
    return load_little_endian(code) & code_key_mask.by_parameters[run];
}

// The tag for a packed code: where its text starts and how many of the
// tag_store_width bytes from there count, 0 when no row holds the code.
// `first_tag`: the run's first tag, without "</font>".
struct colour_tag_text {
    const char* text;
    std::size_t length;
};
template <bool first_tag> inline colour_tag_text tag_for_key(std::uint64_t key) {
    namespace detail = colour_tag_detail;
    const detail::colour_slot& slot =
        detail::index
            .slot[detail::slot_offset(key, detail::index.multiplier) / sizeof(detail::colour_slot)];
    constexpr std::size_t skip = first_tag ? detail::closing_length : 0;
    return {slot.text + skip, slot.key == key ? static_cast<std::size_t>(slot.length) - skip : 0};
}

// Writes the tag for code[0..length) at `out` and returns the new end;
// clears `first_tag` when it writes the run's first tag. Stores
// tag_store_width bytes at `out`, of which only the tag counts.
inline char* write_colour_tag(const char* code, std::size_t length, bool& first_tag, char* out) {
    // Longer than any row's code, or not of a code's shape ("0m" and a NUL
    // would pack as "0m" does): no row.
    if (length > max_packed_code || !colour_tag_detail::is_code(code, length)) return out;

    const std::uint64_t key = colour_tag_detail::pack_code(code, length);
    const colour_tag_text tag = first_tag ? tag_for_key<true>(key) : tag_for_key<false>(key);
    std::memcpy(out, tag.text, tag_store_width);
    if (tag.length != 0) first_tag = false;
    return out + tag.length;
}

} // namespace zirnhtml
