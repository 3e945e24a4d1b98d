// A deliberately plain model of the conversion, for checking the fast one.
//
// It applies the rules one byte at a time, in the order a reader would
// follow them: the reading rules over the whole log, then the chunks, then
// the scanner and the colour table on each chunk. It shares no code with
// src/ and is slow on purpose: it is the reference, not a converter.
#pragma once

#include <string>

namespace zirnhtml_model {

// The colour table as users know it, typed here apart from src/.
struct model_row {
    const char* code;
    const char* colour;
};
extern const model_row model_table[30];

// The bytes of the page for `log`, frame included.
std::string model_page(const std::string& log);

// The converted chunks only, with their "<br>"s, LF not yet stored as CR LF;
// `first_tag` says whether the run's first colour tag is still to come and
// is updated as a run would update it.
std::string model_body(const std::string& log, bool& first_tag);

// The frame around a body whose LFs are already stored as CR LF.
std::string model_frame_head();
std::string model_frame_tail();

// LF stored as CR LF, as the page stream does.
std::string stored_line_ends(const std::string& text);

} // namespace zirnhtml_model
