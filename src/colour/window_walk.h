// The fast path: the chunk loop, and the walk over windows of the log,
// each copied to the page as it is classified and its marked bytes taken
// lowest first. docs/scanner.md follows one line along it.
//
// Every function here is a template over the search kernel (kernel_*.h),
// in an anonymous namespace: each walk_<path>.cpp includes this file and
// compiles its own copy for its own instructions (walk_avx2.cpp inside a
// region compiled for AVX2, so that the kernel's steps inline into it),
// and no copy can stand in for another at link time.
//
// Each rule writes its bytes at the page's end and copies the rest of the
// window behind them, so text costs no work of its own. A sequence is
// taken here whenever its bytes lie before the fence and neither its
// introducer nor its final byte is a marked byte (LF, VT, FF, CR and 0x1A
// among them; the others are rare there), whatever its introducer and
// however long its parameters; anything else goes to the plain path, which
// hands back as soon as the scanner is in text again. So no rule here but
// the CR LF pair takes more than one marked byte.
#pragma once

#include "compiler_devices.h"
#include "scan_rules.h"

#include <cstddef>
#include <cstdint>

namespace zirnhtml {
namespace {

// The tables the walk reads. Where one register can address them all,
// each load adding a table's offset as its displacement, they are copied
// into one object (before, GCC 12 kept four addresses, and made a fifth
// again for every sequence): on x86-64 GCC 12 runs 1.4 to 1.9 % fewer
// instructions on every kind of log with sequences (plain within 0.1 %),
// clang 14 0.0 to 0.8 % fewer, mispredicted branches per KiB within 0.1.
// Elsewhere each keeps its own address: a load there takes a base and an
// index, or a base and a small offset, never both, and one object costs
// an add for most look-ups: 5.7 to 10.8 % more on aarch64 on logs with
// sequences, 5.7 to 9.8 % on i686, 1.4 to 1.6 % on s390x.
#if ZIRNHTML_ONE_TABLE_BASE
struct walk_tables {
    colour_index_type colours;
    sequence_checks checks;
    reference_table references;
    key_masks key_mask;
};
#else
struct walk_tables {
    const colour_index_type& colours;
    const sequence_checks& checks;
    const reference_table& references;
    const key_masks& key_mask;
};
#endif
inline constexpr walk_tables walk_table{table_index, sequence_check_table, references,
                                        code_key_mask};

// The walk's place: the cursor, and the page's end, which passing text
// moves as far as the cursor. by_lag (page_by_lag, search_kernel.h): the
// page's end kept as its distance from the cursor, which text leaves as
// it is: passing text moves the cursor alone, each store to the page adds
// the distance in its address, and a rule adds the bytes it wrote less
// those it took.
template <bool by_lag> struct walk_position {
    const char* cursor;
    char* page_end;
    explicit walk_position(scan_position at) : cursor(at.cursor), page_end(at.out) {}
    char* out() const { return page_end; }
    // The text from the cursor to `to` is on the page already, copied with
    // its window: passing it moves the page's end over it.
    void pass(const char* to) {
        page_end += to - cursor;
        cursor = to;
    }
    void step(std::size_t bytes) {
        page_end += bytes;
        cursor += bytes;
    }
    // A rule took the bytes up to `to` and wrote the page up to `new_end`.
    void rule(const char* to, char* new_end) {
        page_end = new_end;
        cursor = to;
    }
    scan_position position() const { return {cursor, page_end}; }
};
template <> struct walk_position<true> {
    const char* cursor;
    std::uintptr_t lag;
    explicit walk_position(scan_position at)
        : cursor(at.cursor), lag(reinterpret_cast<std::uintptr_t>(at.out) -
                                 reinterpret_cast<std::uintptr_t>(at.cursor)) {}
    char* out() const {
        return reinterpret_cast<char*>(reinterpret_cast<std::uintptr_t>(cursor) + lag);
    }
    void pass(const char* to) { cursor = to; }
    // The bytes written as a difference of pointers, which GCC 12 folds to
    // the rule's length; as a difference of numbers it does not, and i686
    // runs 0.5 to 7.1 % more on every kind of log but dense (2.1 % fewer).
    void rule(const char* to, char* new_end) {
        const auto written = static_cast<std::size_t>(new_end - out());
        lag += written - static_cast<std::size_t>(to - cursor);
        cursor = to;
    }
    scan_position position() const { return {cursor, out()}; }
};
template <class kernel> using walk_position_of = walk_position<page_by_lag<kernel>>;

// The window being walked: `mask` marks, from its first byte on, the
// marked bytes up to the fence: the bits from the fence on are cleared, so
// no marked byte lies past it. No bit lies below the cursor: each rule
// clears the bit of the marked byte it took, and none takes another but
// the CR LF pair, whose LF's bit it clears too (a sequence with a marked
// introducer or final byte goes to the plain path). The bytes from the
// cursor to the window's end are already copied at the page's end.
// `mark` is its first byte, or with page_by_lag its end, where the next
// window opens and the walk finds it with no add: on i686 0.3 to 1.9 %
// fewer instructions on every kind of log but dense (plain 2.174 -> 2.132
// per byte, real 5.259 -> 5.230; dense the same).
template <class kernel> struct text_window {
    const char* mark;
    typename kernel::mask mask;
    static text_window opened(const char* first, typename kernel::mask bits) {
        return {page_by_lag<kernel> ? first + kernel::width : first, bits};
    }
    const char* first() const { return page_by_lag<kernel> ? mark - kernel::width : mark; }
    const char* end() const { return page_by_lag<kernel> ? mark : mark + kernel::width; }
};

// Why scan_windows handed back.
enum class scan_exit : unsigned char {
    slice_ended, // the cursor is at the slice's end, inside a chunk
    chunk_ended, // the 1022-byte limit ended the chunk; "<br>" is due
    first_tag,   // the run's first tag is written: go on without its special case
    needs_plain, // the byte at the cursor is for the plain path
};

// The fence of a chunk, `chunk_used` bytes of which lie before `cursor`:
// its 1022-byte limit or the slice's end, whichever comes first, found
// from counts so that no pointer is formed past the slice.
inline const char* find_fence(std::size_t chunk_used, const char* cursor, const char* end) {
    const std::size_t chunk_left = max_chunk_length - chunk_used;
    const std::size_t slice_left = static_cast<std::size_t>(end - cursor);
    return chunk_left <= slice_left ? cursor + chunk_left : end;
}

// Copies and classifies the window at the cursor, clearing the bits from
// the fence on.
//
// Figures here and below: instructions of a whole run less its start-up,
// on the bench's recorded and generated logs, GCC 12 and clang 14, with
// the device against without it. Always inlined: clang 14 otherwise calls
// it for every window, with the constants passed in memory, 3.1 to 5.3 %
// more on every kind of log (GCC inlines it anyway).
template <class kernel>
ZIRNHTML_ALWAYS_INLINE text_window<kernel> open_window(const walk_position_of<kernel>& at,
                                                       const char* fence,
                                                       const typename kernel::constants& k) {
    using mask = typename kernel::mask;
    mask bits = kernel::copy_window(at.out(), at.cursor, k);
    const std::size_t offset = static_cast<std::size_t>(fence - at.cursor);
    if (offset < kernel::width) bits &= static_cast<mask>((mask{1} << offset) - 1);
    return text_window<kernel>::opened(at.cursor, bits);
}

// Passes the text to the next marked byte, opening windows as the cursor
// leaves them; false when no byte before the fence is marked, with the
// cursor moved to the fence. The lowest bit is the next marked byte, with
// no test against the cursor: the test cost a branch on every marked byte,
// which shared the branch predictor's history with the tests that tell the
// marked bytes apart (cachegrind's mispredicted branches per KiB, GCC 12:
// chat 53.7 -> 45.8, session 35.1 -> 34.9, real 28.7 -> 27.4). The hint
// makes the next marked byte GCC's straight path, where it otherwise jumps
// to it from the window's end: GCC 12 runs 3.1 to 7.0 % fewer
// instructions on every kind of log (mispredicted branches per KiB within
// 1.3); clang 14 lays it out well without it, and runs 5.6 to 17.0 % more
// with it.
template <class kernel>
inline bool next_marked(walk_position_of<kernel>& at, text_window<kernel>& window,
                        const char* fence, const typename kernel::constants& k) {
    for (;;) {
        if (ZIRNHTML_GCC_USUALLY(window.mask != 0)) {
            at.pass(window.first() + lowest_set_bit(window.mask));
            return true;
        }
        // The next window opens at the window's end, or further on where
        // a rule took the cursor past it (a sequence across the end), told
        // apart with no branch: on a chat log one window in six begins so.
        if constexpr (page_by_lag<kernel>) {
            // The later of the two, where the cursor alone moves.
            const char* const next = window.end();
            at.pass(at.cursor > next ? at.cursor : next);
        } else {
            const std::ptrdiff_t behind = window.end() - at.cursor;
            const std::size_t step = static_cast<std::size_t>(behind > 0 ? behind : 0);
            at.step(step);
        }
        // One test for the rare window that reaches the fence, whether it
        // is cut there or the walk stops, where there were two: 0.3 to
        // 2.1 % fewer instructions with GCC 12 and 3.8 to 4.7 % with clang
        // 14 on every kind of log; cachegrind's mispredicted branches per
        // KiB with clang fall from 45.0 to 43.6 on chat and from 14.7 to
        // 12.3 on plain (GCC: within 0.7 either way). The hint: without
        // it GCC 12 runs 0.2 to 1.2 % more, session's mispredicted
        // branches per KiB 31.1 -> 32.3, and clang 14's rise from 43.6 to
        // 47.1 on chat and 12.3 to 13.9 on plain (0.2 to 1.0 % fewer
        // instructions).
        const std::ptrdiff_t room = fence - at.cursor;
        if (ZIRNHTML_RARELY(room <= static_cast<std::ptrdiff_t>(kernel::width))) {
            if (room <= 0) {
                at.pass(fence);
                return false;
            }
            window = open_window<kernel>(at, fence, k);
        } else {
            window =
                text_window<kernel>::opened(at.cursor, kernel::copy_window(at.out(), at.cursor, k));
        }
    }
}

// A sequence's key as the walk holds it through the test for the rare
// case: the key itself, or, in two words (key_in_words), the count of
// parameters to make it from (scan_windows).
template <bool in_words> struct held_key {
    std::uint64_t key;
    held_key(const key_masks& masks, const char* code, std::size_t run)
        : key(code_key<false>(masks, code, run)) {}
    std::uint64_t made(const key_masks&, const char*) const { return key; }
};
template <> struct held_key<true> {
    std::size_t run;
    held_key(const key_masks&, const char*, std::size_t parameters) : run(parameters) {}
    key_words made(const key_masks& masks, const char* code) const {
        return code_key<true>(masks, code, run);
    }
};

// The end of a run of parameters that fills its first parameter_block:
// the first byte from `from` on that is not one, or a position from
// `fence` on if there is none before it. Rare, and kept out of the loop
// that takes the usual short codes, where it would hold registers: with
// it inline, the loop's constants passed, i686 runs 1.2 to 4.9 % more on
// logs with sequences (plain 1.7 % fewer), aarch64 1.0 to 1.7 % more, and
// x86-64 with GCC 12 0.0 to 0.6 % more (clang 14, left to choose, within
// 0.2 %). It makes its own constants, since the loop's, passed by
// reference, would have to be kept in memory.
template <class kernel>
ZIRNHTML_NEVER_INLINE const char* skip_parameters(const char* from, const char* fence) {
    const typename kernel::constants k = kernel::make_constants();
    std::size_t run = parameter_block;
    while (run == parameter_block && from < fence) {
        run = kernel::count_parameters(from, k);
        from += run;
    }
    return from;
}

// At the fence, `used` bytes into the chunk: the chunk ends there when
// they are all it may hold (also when the slice ends there too), else the
// slice does.
inline scan_exit fence_reached(scan_state& state, std::size_t used) {
    const bool chunk_ends = used == max_chunk_length;
    state.chunk_used = chunk_ends ? 0 : used;
    return chunk_ends ? scan_exit::chunk_ended : scan_exit::slice_ended;
}

// A line end of scan_windows: the LF ends its line, and with it the chunk,
// at `to`; the line end and its "<br>" are written, and the next chunk
// starts behind it, where its fence moves. True when the window was cut at
// the old fence and must open again. Each call site passes `to` a
// constant's distance from the marked byte, so that with page_by_lag the
// rule adds one distance to the page's: GCC 12 otherwise keeps the bytes
// taken in a register, and i686 runs 0.8 to 2.0 % more on every kind of
// log but dense (plain 2.132 -> 2.174 per byte, real 5.230 -> 5.295;
// dense the same).
template <class kernel>
ZIRNHTML_ALWAYS_INLINE bool end_line(walk_position_of<kernel>& at, const char* to,
                                     std::uintptr_t& chunk_origin, const char*& fence,
                                     const char* end, const text_window<kernel>& window) {
    at.rule(to, write_line_end_and_break(at.out()));
    chunk_origin = reinterpret_cast<std::uintptr_t>(at.cursor);
    const char* const old_fence = fence;
    // The new chunk's fence, from the bytes left in the slice: no address
    // is summed, so none can wrap at the top of memory. Moved here, at
    // every line end, not where the walk meets the old one: leaving it
    // there saves GCC 12 9.5 instructions per line (1.4 to 5.6 % per byte
    // on every kind but dense, 0.6 % more there), but the walk then meets
    // a fence about once a KiB, and cachegrind's mispredicted branches per
    // KiB rise from 12.2 to 15.5 on plain, 31.1 to 34.3 on session, 42.3 to
    // 46.0 on chat and 26.2 to 28.0 on real (clang 14: 12.3 to 17.8 on
    // plain, 33.8 to 38.7 on session). Found again instead where a window
    // would open past the old fence, and here only when this window was
    // cut at it, a line end costs GCC 12 32 instructions, not 42: 1.8 to
    // 8.0 % fewer on every kind but dense (0.3 % more), clang 14 1.1 to
    // 4.7 % fewer, cachegrind's mispredicted branches per KiB within 1.6
    // (session 31.1 -> 27.2). But user time on an AMD EPYC rose 6 % on
    // real output and 8 % on a plain log (500 MB logs, 61 pairs; clang
    // 2 %), and the 32-bit build ran 5 to 9 % more on logs with sequences.
    // So it is not taken.
    const std::size_t slice_left = static_cast<std::size_t>(end - at.cursor);
    fence = at.cursor + (slice_left < max_chunk_length ? slice_left : max_chunk_length);
    // The window's bits stopped at the old fence. A fresh window here
    // whenever less than 3/8 of this one is left, so that windows begin
    // where lines do, was tried: cachegrind's mispredicted branches per KiB
    // fall from 42.3 to 30.7 on chat and from 31.1 to 23.7 on session (GCC
    // 12; clang 14 45.7 to 30.3 and 32.7 to 23.8), for 0.6 to 2.5 % more
    // instructions with GCC, but user time on an AMD EPYC rose 5 % on chat
    // and 7 % on session (500 MB logs, 41 pairs): its predictor, unlike
    // cachegrind's, does not lose the line's pattern at a window's end. So
    // it is not taken.
    return old_fence < window.end();
}

// The walk: the fast path from `where` on, chunk after chunk, until it
// must hand back. With first_tag_pending the run has written no tag yet;
// it hands back at its first tag so that the loop after it carries no
// such case (the plain path clears first_tag in write_colour_tag).
//
// Kept out of line, which keeps its constants and positions in registers
// through the walk: inlined into convert_chunk, it costs GCC 12 3.1 to
// 4.0 % on logs with sequences (on a plain one 0.1 %); clang 14 runs 0.3
// to 0.6 % fewer instructions inlined, but its mispredicted branches per
// KiB rise from 33.7 to 36.9 on session and 43.6 to 44.3 on chat.
template <class kernel, bool first_tag_pending>
ZIRNHTML_NEVER_INLINE scan_exit scan_windows(scan_state& state, scan_position& where,
                                             const char* end) {
    // A local copy: the page's bytes are stored through char pointers,
    // which may alias anything, and would make the compiler reload it
    // after every store.
    walk_position_of<kernel> at{where};
    scan_exit exit = scan_exit::needs_plain;
    // Where the chunk began, as a number: it may lie in an earlier slice,
    // where no pointer may be formed. The chunk's count is a position's
    // distance from it (the plain path counts byte by byte, take_read_byte).
    std::uintptr_t chunk_origin = reinterpret_cast<std::uintptr_t>(at.cursor) - state.chunk_used;
    auto used_up_to = [&](const char* q) {
        return static_cast<std::size_t>(reinterpret_cast<std::uintptr_t>(q) - chunk_origin);
    };
    const char* fence = find_fence(state.chunk_used, at.cursor, end);
    const typename kernel::constants k = kernel::make_constants();
    text_window<kernel> window = open_window<kernel>(at, fence, k);
    for (;;) {
        if (!next_marked<kernel>(at, window, fence, k)) {
            exit = fence_reached(state, used_up_to(at.cursor));
            break;
        }
        const char* const p = at.cursor;
        const char c = *p;
        // ESC first, for clang alone: without the hint clang 14 tests the
        // marked byte through a jump table, 4.7 to 10.7 % more on logs with
        // sequences (1.4 % fewer on a plain one), and its mispredicted
        // branches per KiB rise from 43.6 to 45.6 on chat and 33.7 to 35.4
        // on session. Given to GCC 12, it saves 0.3 to 1.9 % on logs with
        // sequences (1.7 % more on a plain one), but cachegrind's
        // mispredicted branches per KiB rise from 42.3 to 49.2 on chat,
        // 31.1 to 36.8 on session, 26.6 to 28.9 on real and 12.2 to 17.3
        // on plain.
        if (ZIRNHTML_CLANG_USUALLY(c == escape_byte)) {
            // A sequence: ESC, an introducer, parameters, a final byte.
            // The counting may read past the fence (into padding or the next
            // slice); a final byte before the fence means every byte it took
            // is in this slice and this chunk, so no edge cuts the sequence.
            const char* const code = p + 2;
            const std::size_t run = kernel::count_parameters(code, k);
            const char* final_byte = code + run;
            // The key now, so that the count is not kept through the rare
            // case below, whose call would have it kept in memory: GCC
            // stored and loaded it for every sequence. A key in two words
            // (key_in_words) is made after it instead, from the count, and
            // never joined into one 64-bit value: against such a key made
            // here, as it was, the SSE2 path on i686 runs 1.2 to 2.6 %
            // fewer instructions on logs with sequences (dense 9.440 ->
            // 9.204 per byte, session 3.766 -> 3.720; plain the same); the
            // two words made here cost 1.6 to 2.5 % more than made after
            // it, a 64-bit key made after it 4.9 to 10.1 % more.
            const held_key<key_in_words<kernel>> key{walk_table.key_mask, code, run};
            // Both tests with `|`, which each compiler takes with fewer
            // mispredicted branches per KiB than `||` (cachegrind, GCC 12:
            // chat 63.0 -> 42.3, session 36.2 -> 31.1, real 28.0 -> 26.6;
            // clang 14: chat 47.8 -> 43.6, session 34.7 -> 33.7), for no
            // more instructions (GCC 0.0 to 0.6 % fewer, clang the same).
            // The rare case told so, to GCC alone: GCC 12 runs 2.7 to 5.7 %
            // fewer instructions on every kind of log (chat 3.656 -> 3.470
            // per byte, plain 1.404 -> 1.366), its mispredicted branches per
            // KiB within 0.1; clang 14 runs 0.3 to 1.5 % more with it, and
            // its mispredicted branches per KiB on chat rise from 43.6 to
            // 55.0.
            if (ZIRNHTML_GCC_RARELY((final_byte >= fence) |
                                    unusual_sequence(walk_table.checks, p[1], *final_byte))) {
                // A run of parameters past its first block goes on to its
                // own final byte. A LF or CR as introducer or final byte
                // ends a line or may start a CR LF pair, a 0x1A ends the
                // log, and any other marked byte there would leave its bit
                // behind the cursor: the plain path.
                if (final_byte == code + parameter_block)
                    final_byte = skip_parameters<kernel>(final_byte, fence);
                if (final_byte >= fence || for_plain_path(p[1]) || for_plain_path(*final_byte)) {
                    state.chunk_used = used_up_to(p);
                    break;
                }
            }
            const colour_tag_text tag = tag_for_key<first_tag_pending>(
                walk_table.colours, key.made(walk_table.key_mask, code));
            kernel::copy_tag(at.out(), tag.text);
            at.rule(final_byte + 1, at.out() + tag.length);
            if (first_tag_pending && tag.length != 0) {
                state.first_tag = false;
                state.chunk_used = used_up_to(at.cursor);
                exit = scan_exit::first_tag;
                break;
            }
        } else if (c > escape_byte) {
            // '&', '<' or '>', the marked bytes above ESC, tested first:
            // its reference looked up by the byte, with no branch among
            // the three. Against a branch for each, tested after the
            // line ends, clang 14 runs 0.0 to 5.6 % fewer instructions and
            // cachegrind's mispredicted branches per KiB fall from 76.0 to
            // 62.7 on chat, 49.8 to 43.1 on session, 21.0 to 13.9 on plain
            // and 30.0 to 28.1 on real (dense 20.3 either way). GCC 12 runs
            // 0.2 to 2.9 % more instructions with it (chat 3.68 -> 3.78 per
            // byte, dense 6.37 -> 6.49), and its mispredicted branches per
            // KiB go from 35.2 to 32.1 on session, 14.7 to 12.2 on plain,
            // 26.6 to 26.0 on real and 41.4 to 42.1 on chat (dense 19.6).
            at.rule(p + 1, write_reference(walk_table.references, c, at.out()));
        } else if (c == '\r' || c == '\n') {
            // A line end: a LF, or a CR LF pair folded here when both lie
            // in the slice (the plain path folds the rest, take_plain). CR
            // first, which GCC 12 tests first: on logs of CR LF lines 0.8 to
            // 2.1 % fewer instructions (0.3 % more on real, LF lines) and
            // session's mispredicted branches per KiB 32.1 -> 31.1 (clang
            // 14: no change).
            std::size_t taken = 1;
            bool cut = false;
            if (c == '\r') {
                // The slice's end and a CR on its own told apart from a
                // pair with one test (p[1] at the end is padding): clang 14
                // takes it with one branch, and its mispredicted branches
                // per KiB fall from 35.4 to 33.7 on session and 45.6 to 43.6
                // on chat (12.3 from 12.1 on plain), for no more
                // instructions; GCC 12 keeps two branches, but runs 0.8 to
                // 3.1 % fewer instructions on every kind but dense (the
                // same there).
                if ((p + 1 == end) | (p[1] != '\n')) {
                    if (p + 1 == end) { // half of a pair, maybe: the next slice tells
                        state.chunk_used = used_up_to(p);
                        break;
                    }
                    // A CR on its own is text, already copied.
                    window.mask &= window.mask - 1;
                    continue;
                }
                // The pair's LF, whose bit (when in this window) is next.
                window.mask &= window.mask - 1;
                if constexpr (page_by_lag<kernel>)
                    cut = end_line(at, p + 2, chunk_origin, fence, end, window);
                else
                    taken = 2;
            }
            // With page_by_lag the pair's line end is taken above, a
            // constant's distance from the CR, and a LF's here; elsewhere
            // both here, in the one copy of the line end that both
            // compilers take better: with two, GCC 12 runs 4.0 to 5.3 %
            // more instructions on every kind of log, clang 14 4.6 to 6.4 %.
            if (!page_by_lag<kernel> || c == '\n')
                cut = end_line(at, p + taken, chunk_origin, fence, end, window);
            if (cut) {
                window = open_window<kernel>(at, fence, k);
                continue;
            }
        } else {
            // The end mark is the plain path's to take, once in a log if at
            // all: without the hint GCC 12 lays the walk out around it, 1.0
            // to 1.8 % more on every kind. Without it clang 14 runs 1.1 to
            // 2.8 % fewer on chat, session and plain logs (0.5 % more on
            // real output), but its mispredicted branches per KiB on chat
            // rise from 43.6 to 46.1.
            if (ZIRNHTML_RARELY(c == end_mark)) {
                state.chunk_used = used_up_to(p);
                break;
            }
            // A marked control byte that needs no rule: text, already copied.
            window.mask &= window.mask - 1;
            continue;
        }
        // The rule's bytes moved the page's end: the window's rest goes
        // behind them. Bits the rule took are skipped as stale.
        kernel::recopy_window(at.out(), at.cursor);
        window.mask &= window.mask - 1;
    }
    where = at.position();
    return exit;
}

// convert_chunk: converts the current chunk from `at.cursor` to its end,
// or as far as the slice holds it; sets `chunk_ended` when it ended. The
// walk takes what it can; the plain path takes one step whenever the walk
// hands back for it, or while a sequence or a CR LF pair is still open
// from the slice before.
template <class kernel>
inline scan_position convert_chunk(scan_state& state, scan_position at, const char* end,
                                   bool& chunk_ended) {
    // One step of the plain path; true when the chunk or the log ended.
    const auto plain_step_ends = [&] {
        const plain_step step = take_plain(state, at);
        at = step.at;
        chunk_ended = step.chunk_ended;
        return step.chunk_ended || state.log_ended;
    };
    chunk_ended = false;
    for (;;) {
        while (state.phase != scan_phase::text || state.cr_pending) {
            if (at.cursor == end || plain_step_ends()) return at;
        }
        const scan_exit exit = state.first_tag ? scan_windows<kernel, true>(state, at, end)
                                               : scan_windows<kernel, false>(state, at, end);
        switch (exit) {
        case scan_exit::slice_ended:
            return at;
        case scan_exit::chunk_ended:
            chunk_ended = true;
            return at;
        case scan_exit::first_tag:
            continue; // the walk again, without the first tag's case, from a fresh window
        case scan_exit::needs_plain:
            break;
        }
        if (plain_step_ends()) return at;
    }
}

// convert_slice on one search path: the chunk loop.
template <class kernel>
inline scan_position convert_slice_with(scan_state& state, scan_position from, const char* end) {
    scan_position at = from;
    while (at.cursor < end && !state.log_ended) {
        bool chunk_ended = false;
        at = convert_chunk<kernel>(state, at, end, chunk_ended);
        // The plain path's line end and the 1022-byte limit get their
        // "<br>" here; the fast path's line end wrote its own.
        if (chunk_ended) at.out = write_line_break(at.out);
    }
    return at;
}

} // namespace
} // namespace zirnhtml
