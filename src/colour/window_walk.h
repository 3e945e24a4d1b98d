// The fast path: windows of the log copied to the page as they are
// classified, their bits walked lowest first.
//
// Included by log_scanner.cpp once per search path, inside a namespace of
// that path's own that names it `search` (byte_search.h), so that each
// copy is compiled for its instruction set and inlines its steps. Hence no
// include guard. It uses take_slow and the writers of log_scanner.cpp.
//
// Each rule writes its bytes at the page's end and copies the rest of the
// window behind them, so text costs no work of its own. A sequence is taken
// here whenever its bytes lie before the stop and neither its introducer
// nor its final byte is LF or CR, whatever its introducer and however long
// its parameters; anything else goes to the plain path, which hands back
// as soon as the scanner is in text again.

// The window being walked: `mask` marks, from its first byte on, the bytes that
// may need a rule, up to the stop: the bytes from the stop on are left
// out, so no byte that is marked lies past it. Bits below the cursor are
// stale (a rule took their bytes) and skipped. The bytes from the cursor
// to the window's end are already copied at the page's end.
struct text_window {
    const char* end; // the window's first byte is end - window_width
    std::uint64_t mask;
};

// Why scan_windows handed back.
enum class scan_exit : unsigned char {
    slice_ended, // the cursor is at the slice's end, inside a chunk
    chunk_ended, // the 1022-byte limit ended the chunk; "<br>" is due
    first_tag,   // the run's first tag is written: go on without its special case
    needs_plain, // the byte at the cursor is for the plain path
};

// The stop of the current chunk, `chunk_used` bytes of which lie before
// `cursor`: its 1022-byte limit or the slice's end, whichever comes first,
// found from counts so that no pointer is formed past the slice.
inline const char* find_stop(std::size_t chunk_used, const char* cursor, const char* end) {
    const std::size_t chunk_left = max_chunk_length - chunk_used;
    const std::size_t slice_left = static_cast<std::size_t>(end - cursor);
    return chunk_left <= slice_left ? cursor + chunk_left : end;
}

// Copies and classifies the window at the cursor, leaving out the bytes
// from the stop on.
inline text_window open_window(scan_position at, const char* stop, const search::constants& k) {
    std::uint64_t mask = search::copy_window(at.out, at.cursor, k);
    const std::size_t offset = static_cast<std::size_t>(stop - at.cursor);
    if (offset < window_width) mask &= (std::uint64_t{1} << offset) - 1;
    return {at.cursor + window_width, mask};
}

// The key of the code at `code` whose first parameter_block bytes hold
// `run` parameter bytes (code_key_mask, colour_tag.h). BMI2's bzhi keeps the
// low 8 * (run + 1) bits, or all 64 for a code too long for a row.
inline std::uint64_t code_key(const char* code, std::size_t run) {
#ifdef ZIRNHTML_AVX2
    if constexpr (std::is_same<search, avx2_search>::value)
        return _bzhi_u64(load_code_key(code), static_cast<unsigned>(8 * run + 8));
#endif
    return load_code_key(code) & code_key_mask.by_parameters[run];
}

// The end of a run of parameters that fills its first parameter_block:
// the first byte from `from` on that is not one, or a position from
// `stop` on if there is none before it. Rare, and kept out of the loop
// that takes the usual short codes, where it would hold registers.
#if defined(__GNUC__) || defined(__clang__)
__attribute__((noinline))
#endif
const char*
skip_parameters(const char* from, const char* stop, const search::constants& k) {
    std::size_t run = parameter_block;
    while (run == parameter_block && from < stop) {
        run = search::count_parameters(from, k);
        from += run;
    }
    return from;
}

// At the stop, `used` bytes into the chunk: the chunk ends there when
// they are all it may hold (also when the slice ends there too), else the
// slice does.
inline scan_exit stop_reached(scan_state& state, std::size_t used) {
    const bool chunk_ends = used == max_chunk_length;
    state.chunk_used = chunk_ends ? 0 : used;
    return chunk_ends ? scan_exit::chunk_ended : scan_exit::slice_ended;
}

// write_text: writes the text from `at.cursor` to the next marked byte,
// opening windows as the cursor leaves them, and moves `at` there; false
// when no byte before the stop is marked, with `at` moved to the stop. The
// text is already copied; only the page's end moves.
inline bool write_text(scan_position& at, text_window& window, const char* stop,
                       const search::constants& k) {
    for (;;) {
        if (window.mask != 0) {
            const char* const marked = window.end - window_width + lowest_set_bit(window.mask);
            if (marked >= at.cursor) {
                at.out += marked - at.cursor;
                at.cursor = marked;
                return true;
            }
            window.mask &= window.mask - 1;
            continue;
        }
        const char* const next = window.end;
        if (next >= stop) {
            at.out += stop - at.cursor;
            at.cursor = stop;
            return false;
        }
        if (at.cursor < next) {
            at.out += next - at.cursor;
            at.cursor = next;
        }
        window = open_window(at, stop, k);
    }
}

// The fast path from `where` on, chunk after chunk, until it must hand
// back. With first_tag_pending the run has written no tag yet; it hands
// back at its first tag so that the loop after it carries no such case.
template <bool first_tag_pending>
scan_exit scan_windows(scan_state& state, scan_position& where, const char* end) {
    // A local copy: the page's bytes are stored through char pointers,
    // which may alias anything, and would make the compiler reload it
    // after every store.
    scan_position at = where;
    scan_exit exit = scan_exit::needs_plain;
    // Where the chunk began, as an address: it may lie in an earlier
    // slice, so it is kept as a number, and a position's count in the chunk
    // is its distance from it.
    std::uintptr_t chunk_origin = reinterpret_cast<std::uintptr_t>(at.cursor) - state.chunk_used;
    auto used_up_to = [&](const char* q) {
        return static_cast<std::size_t>(reinterpret_cast<std::uintptr_t>(q) - chunk_origin);
    };
    const char* stop = find_stop(state.chunk_used, at.cursor, end);
    const search::constants k = search::make_constants();
    text_window window = open_window(at, stop, k);
    for (;;) {
        if (!write_text(at, window, stop, k)) {
            exit = stop_reached(state, used_up_to(at.cursor));
            break;
        }
        const char* const p = at.cursor;
        const char c = *p;
        if (c == escape_byte) {
            // ESC, an introducer, parameters, a final byte. The counting may
            // read past the stop (into padding or the next slice); a final
            // byte before the stop means every byte it took is in this slice
            // and this chunk, so no edge cuts the sequence.
            const char* const code = p + 2;
            const std::size_t run = search::count_parameters(code, k);
            const std::uint64_t key = code_key(code, run);
            const char* final_byte = code + run;
            if (final_byte >= stop || unusual_sequence(p[1], *final_byte)) {
                // A run of parameters past its first block goes on to its
                // own final byte. A LF or CR as introducer or final byte
                // ends a line or may start a CR LF pair: the plain path.
                if (run == parameter_block) final_byte = skip_parameters(final_byte, stop, k);
                if (final_byte >= stop || may_end_line(p[1]) || may_end_line(*final_byte)) {
                    state.chunk_used = used_up_to(p);
                    break;
                }
            }
            const colour_tag_text tag = tag_for_key<first_tag_pending>(key);
            search::copy_tag(at.out, tag.text);
            at.out += tag.length;
            at.cursor = final_byte + 1;
            if (first_tag_pending && tag.length != 0) {
                state.first_tag = false;
                state.chunk_used = used_up_to(at.cursor);
                exit = scan_exit::first_tag;
                break;
            }
        } else if (c == '\n' || c == '\r') {
            std::size_t taken = 1;
            if (c == '\r') {
                if (p + 1 == end) { // half of a pair, maybe: the next slice tells
                    state.chunk_used = used_up_to(p);
                    break;
                }
                window.mask &= window.mask - 1;
                // A CR on its own is text, already copied.
                if (p[1] != '\n') continue;
                taken = 2; // the pair's LF, whose bit (when in this window) is next
            }
            // The line, and with it the chunk, ends: its "<br>" follows, and
            // the next chunk starts behind the LF, where the stop moves.
            at.out = write_line_end_and_break(at.out);
            at.cursor = p + taken;
            chunk_origin = reinterpret_cast<std::uintptr_t>(at.cursor);
            const char* const old_stop = stop;
            // find_stop for the new chunk, compared as addresses: the limit is
            // turned back into a pointer only when it lies in the slice. (The
            // same form at the entry too measured 0.3 % more instructions on
            // CR LF logs, for the loop's layout.)
            const std::uintptr_t chunk_limit = chunk_origin + max_chunk_length;
            stop = chunk_limit < reinterpret_cast<std::uintptr_t>(end)
                       ? reinterpret_cast<const char*>(chunk_limit)
                       : end;
            // The window left out the bytes from the old stop on.
            if (old_stop < window.end) {
                window = open_window(at, stop, k);
                continue;
            }
        } else if (c == '&' || c == '<' || c == '>') {
            at.out = write_reference(c, at.out);
            at.cursor = p + 1;
        } else {
            // A control byte that needs no rule: text, already copied.
            window.mask &= window.mask - 1;
            continue;
        }
        // The rule's bytes moved the page's end: the window's rest goes
        // behind them. Bits the rule took are skipped as stale.
        search::recopy_window(at.out, at.cursor);
        window.mask &= window.mask - 1;
    }
    where = at;
    return exit;
}

// Converts the log from `at.cursor` to the end of the current chunk or to
// `end`, whichever comes first; sets `chunk_ended` when the chunk ended.
inline scan_position convert_chunk(scan_state& state, scan_position at, const char* end,
                                   bool& chunk_ended) {
    chunk_ended = false;
    for (;;) {
        while (state.phase != scan_phase::text || state.cr_pending) {
            if (at.cursor == end) return at;
            const slow_step step = take_slow(state, at);
            at = step.at;
            if (step.chunk_ended) {
                chunk_ended = true;
                return at;
            }
        }
        const scan_exit exit = state.first_tag ? scan_windows<true>(state, at, end)
                                               : scan_windows<false>(state, at, end);
        switch (exit) {
        case scan_exit::slice_ended:
            return at;
        case scan_exit::chunk_ended:
            chunk_ended = true;
            return at;
        case scan_exit::first_tag:
            continue;
        case scan_exit::needs_plain:
            break;
        }
        const slow_step step = take_slow(state, at);
        at = step.at;
        if (step.chunk_ended) {
            chunk_ended = true;
            return at;
        }
    }
}

// convert_slice on this search path.
inline scan_position convert_slice_here(scan_state& state, scan_position from, const char* end) {
    scan_position at = from;
    while (at.cursor < end) {
        bool chunk_ended = false;
        at = convert_chunk(state, at, end, chunk_ended);
        if (chunk_ended) at.out = write_line_break(at.out);
    }
    return at;
}
