// Colour lookup by a perfect hash built at compile time, and tag writing.
#include "colour_table.h"

#include <cstdint>
#include <cstring>
#include <initializer_list>

namespace zirnhtml {
namespace {

// Every code in the table packs into one integer, so a lookup is one
// multiply, one probe and one integer compare.
constexpr unsigned hash_bits = 7;
constexpr std::size_t hash_slots = std::size_t{1} << hash_bits;

// The first byte lands lowest, so "0m" (0x30, 0x6D) packs to 0x6D30, the same value a masked
// little-endian load gives. At most 8 bytes fit; a ninth would shift by 64.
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

// Keeps the top 7 bits of the wrapped 64-bit product, so the result lies in 0 to 127 and is always
// a valid slot.
constexpr unsigned slot_of(std::uint64_t key, std::uint64_t multiplier) {
    return static_cast<unsigned>((key * multiplier) >> (64 - hash_bits));
}

struct colour_index {
    std::uint64_t multiplier = 0;
    std::uint64_t key[hash_slots] = {};
    unsigned char length[hash_slots] = {}; // 0: empty slot
    signed char row[hash_slots] = {};
};

// Tries multipliers until each row lands in a slot of its own. Two rows with the same code would
// collide under each multiplier, so a duplicate ends in the failure return.
constexpr colour_index build_colour_index() {
    std::uint64_t multiplier = 0x9E3779B97F4A7C15ull;
    for (int attempt = 0; attempt < 100000; ++attempt) {
        // Each attempt starts from an empty index, so nothing placed under a rejected multiplier
        // survives.
        colour_index index{};
        index.multiplier = multiplier;
        bool collision = false;
        for (int r = 0; r < colour_row_count && !collision; ++r) {
            const std::size_t length = text_length(colour_table[r].code);
            const std::uint64_t key = pack_code(colour_table[r].code, length);
            const unsigned slot = slot_of(key, multiplier);
            if (index.length[slot] != 0) {
                collision = true;
            } else {
                index.key[slot] = key;
                index.length[slot] = static_cast<unsigned char>(length);
                index.row[slot] = static_cast<signed char>(r);
            }
        }
        if (!collision) return index;
        multiplier = multiplier * 6364136223846793005ull + 1442695040888963407ull;
        // Kept odd, the multiplier maps distinct keys to distinct products and can never be 0, the
        // value that marks failure.
        multiplier |= 1;
    }
    return colour_index{};
}

constexpr colour_index index = build_colour_index();
static_assert(index.multiplier != 0, "no collision-free hash for the colour table");

constexpr bool table_codes_fit() {
    for (const colour_row& row : colour_table) {
        const std::size_t length = text_length(row.code);
        if (length == 0 || length > max_packed_code || text_length(row.colour) != 6) return false;
    }
    return true;
}
// Six digits in each colour make all tags equally long, which lets the writer use one constant
// size.
static_assert(table_codes_fit(), "codes must pack into 8 bytes and colours be 6 digits");

constexpr char closing_tag[] = "</font>";
constexpr char opening_tag[] = "<font color = \"";
constexpr char tag_end[] = "\">";
constexpr std::size_t closing_length = sizeof closing_tag - 1;
// 7 + 15 + 6 + 2 = 30 bytes.
static_assert(closing_length + sizeof opening_tag - 1 + 6 + sizeof tag_end - 1 == max_colour_tag,
              "max_colour_tag must cover the longest tag");

// Each row's whole tag, "</font>" included, built at compile time so that a
// tag is written with two fixed-size copies. Padded for the copy from
// offset 7 when the run's first tag leaves out "</font>".
struct tag_text {
    char bytes[48] = {};
};

constexpr tag_text build_tag(const colour_row& row) {
    tag_text tag{};
    std::size_t at = 0;
    for (const char* part :
         {closing_tag, opening_tag, static_cast<const char*>(row.colour), tag_end})
        for (std::size_t i = 0; part[i] != '\0'; ++i)
            tag.bytes[at++] = part[i];
    return tag;
}

struct tag_texts {
    tag_text row[colour_row_count];
};

constexpr tag_texts build_tags() {
    tag_texts tags{};
    for (int r = 0; r < colour_row_count; ++r)
        tags.row[r] = build_tag(colour_table[r]);
    return tags;
}

constexpr tag_texts tags = build_tags();

// Returns the row, or -1 for a miss. The length is compared too because trailing NUL bytes do not
// change a key: "0m" and "0m" plus a NUL both pack to 0x6D30.
int row_for_key(std::uint64_t key, std::size_t length) {
    const unsigned slot = slot_of(key, index.multiplier);
    if (index.length[slot] != length || index.key[slot] != key) return -1;
    return index.row[slot];
}

} // namespace

char* write_colour_tag(const char* code, std::size_t length, bool& first_tag, char* out) {
    // Length 0 must stop here: it would make the mask shift below 64 bits wide, and an empty
    // slot's zero length and key would pass for a match.
    if (length == 0 || length > max_packed_code) return out;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ || defined(_WIN32)
    // One 8-byte load; the bytes past the code are masked off.
    std::uint64_t key;
    // Reads 8 bytes whatever the length, so the caller must keep that many readable from code.
    std::memcpy(&key, code, sizeof key);
    // For length 2 the shift is 48, leaving the mask 0xFFFF.
    key &= ~std::uint64_t{0} >> (64 - 8 * length);
#else
    const std::uint64_t key = pack_code(code, length);
#endif
    const int row = row_for_key(key, length);
    if (row < 0) return out;
    const char* tag = tags.row[row].bytes;
    std::size_t size = max_colour_tag;
    // Reached only after a match, so an unknown code leaves the flag set for the next one.
    if (first_tag) {
        first_tag = false;
        tag += closing_length;
        size -= closing_length;
    }
    // Always stores 32 bytes, though only 30, or 23 for the first tag, count; out needs room for
    // all 32, and the next write starts over the surplus.
    std::memcpy(out, tag, 16);
    std::memcpy(out + 16, tag + 16, 16);
    return out + size;
}

} // namespace zirnhtml
