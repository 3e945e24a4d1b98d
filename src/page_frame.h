// The fixed frame of the page: the head written before the converted log
// and the tail written after it, with their LFs stored as CR LF.
#pragma once

#include "page_writer.h"

namespace zirnhtml {

// The page head, the fixed-width font and the two header lines.
void write_page_head(page_writer& page);

// The closing line, then the ends of the preformatted text, the font and
// the body. Nothing follows, not even a line end.
void write_page_tail(page_writer& page);

} // namespace zirnhtml
