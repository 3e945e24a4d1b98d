// Counts a log's escape sequences as the converter finds them: ESC, one
// introducer byte of any value, the parameter bytes ("0"-"9", ";", ":"),
// then a final byte of any value. The count runs over a stream of blocks,
// so a sequence may straddle two of them; one cut short by the end of the
// log is not counted. Chunk limits and NUL bytes are not taken into account.
#pragma once

#include <cstddef>

namespace bench {

class sequence_count {
  public:
    void add(const char* data, std::size_t size) {
        for (std::size_t i = 0; i < size; ++i) {
            const unsigned char byte = static_cast<unsigned char>(data[i]);
            switch (state_) {
            case text:
                if (byte == 0x1B) state_ = introducer;
                break;
            case introducer:
                state_ = parameters;
                break;
            case parameters:
                if ((byte >= '0' && byte <= '9') || byte == ';' || byte == ':') break;
                ++complete_;
                state_ = text;
                break;
            }
        }
    }
    unsigned long long complete() const { return complete_; }

  private:
    enum { text, introducer, parameters } state_ = text;
    unsigned long long complete_ = 0;
};

} // namespace bench
