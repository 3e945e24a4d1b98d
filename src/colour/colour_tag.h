// The font tags that switch the page's colour.
//
// - write_colour_tag: for a code equal to a row's code of colour_table
//   (byte for byte over its whole length, case-sensitive), "</font>"
//   (except for the run's first tag) and the row's opening tag; nothing for
//   any other code, and then first_tag stays as it was.
// - A look-up is one multiply, one probe and one compare, and a tag two
//   fixed-size copies: the hash and every row's tag are built at compile
//   time from colour_table.
// - max_packed_code: no code of the table is longer, so a longer one is
//   never looked up; max_colour_tag: the most bytes a call writes.
#pragma once

#include "colour_table.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>

namespace zirnhtml {

constexpr std::size_t max_packed_code = 7;
constexpr std::size_t max_colour_tag = 30; // "</font>" and an opening tag

namespace colour_tag_detail {

constexpr unsigned hash_bits = 7;
constexpr std::size_t hash_slots = std::size_t{1} << hash_bits;

// A code of up to 7 bytes as one integer, first byte lowest. Its length
// needs no bits of its own: a code ends at its first byte that is not a
// parameter byte, so two codes with the same bytes are the same code.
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

constexpr unsigned slot_of(std::uint64_t key, std::uint64_t multiplier) {
    return static_cast<unsigned>((key * multiplier) >> (64 - hash_bits));
}

constexpr std::uint64_t empty_slot = ~std::uint64_t{0};

struct colour_index {
    std::uint64_t multiplier = 0;
    std::uint64_t key[hash_slots] = {};
    unsigned char row[hash_slots] = {};
};

// Each row's whole tag, "</font>" included, so that a tag is two 16-byte
// copies. Padded for the copy from offset 7, where the run's first tag
// starts because it leaves out "</font>".
struct tag_text {
    char bytes[64] = {};
};

// Tries multipliers until every code of the table has a slot of its own.
constexpr colour_index build_colour_index() {
    std::uint64_t multiplier = 0x9E3779B97F4A7C15ull;
    for (int attempt = 0; attempt < 100000; ++attempt) {
        colour_index index{};
        index.multiplier = multiplier;
        // An empty slot holds a key no code of 7 bytes or fewer packs to
        // (its top byte is never set), so no code can match one.
        for (std::uint64_t& key : index.key)
            key = empty_slot;
        bool collision = false;
        for (int r = 0; r < colour_row_count && !collision; ++r) {
            const std::size_t length = text_length(colour_table[r].code);
            const std::uint64_t key = pack_code(colour_table[r].code, length);
            const unsigned slot = slot_of(key, multiplier);
            if (index.key[slot] != empty_slot) {
                collision = true;
            } else {
                index.key[slot] = key;
                index.row[slot] = static_cast<unsigned char>(r);
            }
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

constexpr char closing_tag[] = "</font>";
constexpr char opening_tag[] = "<font color = \"";
constexpr char tag_end[] = "\">";
constexpr std::size_t closing_length = sizeof closing_tag - 1;
static_assert(closing_length + sizeof opening_tag - 1 + 6 + sizeof tag_end - 1 == max_colour_tag,
              "max_colour_tag must be the longest tag");

struct tag_texts {
    tag_text row[colour_row_count];
};

constexpr tag_texts build_tags() {
    tag_texts tags{};
    for (int r = 0; r < colour_row_count; ++r) {
        std::size_t at = 0;
        for (const char* part :
             {closing_tag, opening_tag, static_cast<const char*>(colour_table[r].colour), tag_end})
            for (std::size_t i = 0; part[i] != '\0'; ++i)
                tags.row[r].bytes[at++] = part[i];
    }
    return tags;
}

inline constexpr tag_texts tags = build_tags();

// The bytes of a code of 1 to 7 bytes, the rest of an 8-byte load masked off.
inline constexpr std::uint64_t code_mask[max_packed_code + 1] = {
    0, 0xFF, 0xFFFF, 0xFFFFFF, 0xFFFFFFFF, 0xFFFFFFFFFF, 0xFFFFFFFFFFFF, 0xFFFFFFFFFFFFFF,
};

} // namespace colour_tag_detail

// write_colour_tag for a code already known to be parameter bytes and a
// final byte, 1 to max_packed_code bytes in all: the scanner's fast path,
// which has just measured it.
inline char* write_short_colour_tag(const char* code, std::size_t length, bool& first_tag,
                                    char* out) {
    namespace detail = colour_tag_detail;
    std::uint64_t key;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ || defined(_WIN32)
    std::memcpy(&key, code, sizeof key);
    key &= detail::code_mask[length];
#else
    key = detail::pack_code(code, length);
#endif
    const unsigned slot = detail::slot_of(key, detail::index.multiplier);
    if (detail::index.key[slot] != key) return out;
    const char* tag = detail::tags.row[detail::index.row[slot]].bytes;
    std::size_t size = max_colour_tag;
    if (first_tag) {
        first_tag = false;
        tag += detail::closing_length;
        size -= detail::closing_length;
    }
    std::memcpy(out, tag, 16);
    std::memcpy(out + 16, tag + 16, 16);
    return out + size;
}

// Writes the tag for code[0..length) at `out` and returns the new end;
// clears `first_tag` when it writes the run's first tag. For speed it reads
// 8 bytes at `code` whatever the length, and stores 32 bytes at `out` of
// which only the tag counts: callers keep both readable and writable.
inline char* write_colour_tag(const char* code, std::size_t length, bool& first_tag, char* out) {
    // Longer than any row's code, or not of a code's shape: no row.
    if (length > max_packed_code || !colour_tag_detail::is_code(code, length)) return out;
    return write_short_colour_tag(code, length, first_tag, out);
}

} // namespace zirnhtml
