// The page frame's fixed texts.
#include "page_frame.h"

#include <initializer_list>

namespace zirnhtml {
namespace {

constexpr char page_head[] = "<body bgcolor=\"Black\" text=\"#808080\"><pre>";
constexpr char fixed_font[] = "<font face = \"fixedsys\">";
// "<font color = "FFFFFF">**** Ну, типа, над этой прогой немного попыхтел Тобр ****</font>"
constexpr char first_header[] =
    "<font color = \"FFFFFF\">**** \xCD\xF3, \xF2\xE8\xEF\xE0, \xED\xE0\xE4 \xFD\xF2\xEE\xE9 "
    "\xEF\xF0\xEE\xE3\xEE\xE9 \xED\xE5\xEC\xED\xEE\xE3\xEE \xEF\xEE\xEF\xFB\xF5\xF2\xE5\xEB "
    "\xD2\xEE\xE1\xF0 ****</font>\n\n";
// "<font color = "FFFFFF">**** советую вам использовать шрифты документа ****</font>"
constexpr char second_header[] =
    "<font color = \"FFFFFF\">**** \xF1\xEE\xE2\xE5\xF2\xF3\xFE \xE2\xE0\xEC "
    "\xE8\xF1\xEF\xEE\xEB\xFC\xE7\xEE\xE2\xE0\xF2\xFC \xF8\xF0\xE8\xF4\xF2\xFB "
    "\xE4\xEE\xEA\xF3\xEC\xE5\xED\xF2\xE0 ****</font>\n\n";
// "<font color = "FFFFFF">**** Тут, типа, кина закончилась **** </font>"
constexpr char closing_line[] =
    "\n\n<font color = \"FFFFFF\">**** \xD2\xF3\xF2, \xF2\xE8\xEF\xE0, \xEA\xE8\xED\xE0 "
    "\xE7\xE0\xEA\xEE\xED\xF7\xE8\xEB\xE0\xF1\xFC **** </font>\n\n";
constexpr char end_of_pre[] = "</pre>";
constexpr char end_of_font[] = "</font>";
constexpr char end_of_body[] = "</body>";

static_assert(sizeof first_header - 1 == 89, "first header line is 89 bytes");
static_assert(sizeof second_header - 1 == 83, "second header line is 83 bytes");
static_assert(sizeof closing_line - 1 == 72, "closing line is 72 bytes");

} // namespace

void write_page_head(page_writer& page) {
    for (const char* piece : {page_head, fixed_font, first_header, second_header})
        page.put_literal(piece);
}

void write_page_tail(page_writer& page) {
    for (const char* piece : {closing_line, end_of_pre, end_of_font, end_of_body})
        page.put_literal(piece);
}

} // namespace zirnhtml
