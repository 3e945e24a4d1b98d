// The reference rules, one byte at a time.
#include "model.h"

#include <cstddef>
#include <vector>

namespace zirnhtml_model {

// Codes stand as model_body cuts them: without ESC and the byte after it, but with the final byte,
// so ESC [ 0;1;31m is looked up as "0;1;31m". No code occurs twice, so at most one row matches.
const model_row model_table[30] = {
    {"1;31m", "FF0000"},   {"1;32m", "00FF00"},   {"1;33m", "FFFF00"},   {"1;34m", "0000FF"},
    {"1;35m", "FF00FF"},   {"1;36m", "00FFFF"},   {"1;37m", "FFFFFF"},   {"0;1;31m", "FF0000"},
    {"0;1;32m", "00FF00"}, {"0;1;33m", "FFFF00"}, {"0;1;34m", "0000FF"}, {"0;1;35m", "FF00FF"},
    {"0;1;36m", "00FFFF"}, {"0;1;37m", "FFFFFF"}, {"31m", "800000"},     {"32m", "008000"},
    {"33m", "808000"},     {"34m", "000080"},     {"35m", "800080"},     {"36m", "008080"},
    {"37m", "808080"},     {"0;31m", "800000"},   {"0;32m", "008000"},   {"0;33m", "808000"},
    {"0;34m", "000080"},   {"0;35m", "800080"},   {"0;36m", "008080"},   {"0;37m", "808080"},
    {"0m", "C0C0C0"},      {"0;0m", "C0C0C0"},
};

namespace {

bool is_parameter(char c) {
    return (c >= '0' && c <= '9') || c == ';' || c == ':';
}

// The reading rules: CR LF is LF, the first 0x1A ends the log.
std::string read_rules(const std::string& log) {
    std::string text;
    for (std::size_t i = 0; i < log.size(); ++i) {
        const char c = log[i];
        if (c == 0x1A) break;
        // Only the CR right before an LF goes: CR CR LF becomes CR LF, and a CR that ends the log
        // stays.
        if (c == '\r' && i + 1 < log.size() && log[i + 1] == '\n') continue;
        text += c;
    }
    return text;
}

std::vector<std::string> cut_chunks(const std::string& text) {
    std::vector<std::string> chunks;
    std::string current;
    for (char c : text) {
        current += c;
        // The LF counts towards the limit. 1021 bytes and an LF make one chunk, but 1022 bytes and
        // an LF make two, the second holding the LF alone.
        if (c == '\n' || current.size() == 1022) {
            chunks.push_back(current);
            current.clear();
        }
    }
    // An empty text gives no chunk at all, and a text ending in LF gets no empty chunk after it.
    if (!current.empty()) chunks.push_back(current);
    return chunks;
}

void write_text(const std::string& stretch, std::string& page) {
    for (char c : stretch) {
        if (c == '&')
            page += "&amp;";
        else if (c == '<')
            page += "&lt;";
        else if (c == '>')
            page += "&gt;";
        else
            page += c;
    }
}

// The comparison is exact, and a code without a row changes neither the page nor `first_tag`. Each
// later tag closes the one before it, so colour fonts never nest.
void write_colour_tag(const std::string& code, bool& first_tag, std::string& page) {
    for (const model_row& r : model_table) {
        if (code == r.code) {
            if (first_tag)
                first_tag = false;
            else
                page += "</font>";
            page += "<font color = \"";
            page += r.colour;
            page += "\">";
        }
    }
}

} // namespace

std::string model_body(const std::string& log, bool& first_tag) {
    std::string page;
    // The bytes of a sequence that a chunk's 1022-byte limit cut short; it
    // goes on in the next chunk as if they stood in front of it.
    std::string carried;
    for (const std::string& chunk : cut_chunks(read_rules(log))) {
        // Chunks are cut before anything is carried, so the added bytes do not move a chunk's
        // edge. If one chunk ends in ESC [ 1 and the next starts with ;31m, the code found here is
        // "1;31m".
        const std::string work = carried + chunk;
        carried.clear();
        std::size_t cursor = 0;
        for (;;) {
            const std::size_t escape = work.find('\x1B', cursor);
            if (escape == std::string::npos) {
                write_text(work.substr(cursor), page);
                break;
            }
            // The byte after ESC is skipped unseen, so any byte can introduce a sequence, even
            // another ESC.
            std::size_t final_byte = escape + 2;
            while (final_byte < work.size() && is_parameter(work[final_byte]))
                ++final_byte;
            // Also true when ESC is the chunk's last byte, where final_byte starts one past the
            // size.
            if (final_byte >= work.size()) {
                write_text(work.substr(cursor, escape - cursor), page);
                // A line feed or the end of the input drops it; the limit carries it.
                if (chunk.back() != '\n') carried = work.substr(escape);
                break;
            }
            // Whatever byte stops the run belongs to the code. In ESC [ 31 LF that is the LF: it
            // is swallowed with the sequence, "31" plus LF matches no row, and the chunk still
            // gets its "<br>".
            std::string code = work.substr(escape + 2, final_byte + 1 - (escape + 2));
            // Shortens only the text looked up; the cursor below still passes the whole sequence.
            if (code.size() > 127) code.resize(127);
            // The text before the sequence must go out before the tag, or it would take the new
            // colour.
            write_text(work.substr(cursor, escape - cursor), page);
            cursor = final_byte + 1;
            write_colour_tag(code, first_tag, page);
        }
        // Chunks cut by the limit get one too, so a long line breaks in the page every 1022 bytes.
        page += "<br>";
    }
    return page;
}

// Adds a CR before every LF without looking at what precedes it, so CR LF becomes CR CR LF. Text
// must therefore pass through here only once.
std::string stored_line_ends(const std::string& text) {
    std::string stored;
    for (char c : text) {
        if (c == '\n') stored += '\r';
        stored += c;
    }
    return stored;
}

std::string model_frame_head() {
    return stored_line_ends(
        "<body bgcolor=\"Black\" text=\"#808080\"><pre>"
        "<font face = \"fixedsys\">"
        "<font color = \"FFFFFF\">**** \xCD\xF3, \xF2\xE8\xEF\xE0, \xED\xE0\xE4 \xFD\xF2\xEE\xE9 "
        "\xEF\xF0\xEE\xE3\xEE\xE9 \xED\xE5\xEC\xED\xEE\xE3\xEE \xEF\xEE\xEF\xFB\xF5\xF2\xE5\xEB "
        "\xD2\xEE\xE1\xF0 ****</font>\n\n"
        "<font color = \"FFFFFF\">**** \xF1\xEE\xE2\xE5\xF2\xF3\xFE \xE2\xE0\xEC "
        "\xE8\xF1\xEF\xEE\xEB\xFC\xE7\xEE\xE2\xE0\xF2\xFC \xF8\xF0\xE8\xF4\xF2\xFB "
        "\xE4\xEE\xEA\xF3\xEC\xE5\xED\xF2\xE0 ****</font>\n\n");
}

std::string model_frame_tail() {
    return stored_line_ends(
        "\n\n<font color = \"FFFFFF\">**** \xD2\xF3\xF2, \xF2\xE8\xEF\xE0, \xEA\xE8\xED\xE0 "
        "\xE7\xE0\xEA\xEE\xED\xF7\xE8\xEB\xE0\xF1\xFC **** </font>\n\n"
        "</pre></font></body>");
}

std::string model_page(const std::string& log) {
    bool first_tag = true;
    // Only the body is converted here, because the head and tail already store their LFs as CR LF.
    // The flag starts true for each page, so the frame's own font tags do not count as the first
    // colour tag.
    return model_frame_head() + stored_line_ends(model_body(log, first_tag)) + model_frame_tail();
}

} // namespace zirnhtml_model
