// A buffer allocated once, for the whole run, from the C library's heap.
//
// The buffer comes from calloc, not new: when memory is short, data() is
// null and the caller reports the failure instead of the process ending
// without a word.
#pragma once

#include <cstddef>
#include <cstdlib>

namespace zirnhtml {

class fixed_buffer {
  public:
    explicit fixed_buffer(std::size_t size) : data_(static_cast<char*>(std::calloc(size, 1))) {}
    ~fixed_buffer() { std::free(data_); }
    fixed_buffer(const fixed_buffer&) = delete;
    fixed_buffer& operator=(const fixed_buffer&) = delete;

    char* data() const { return data_; }

  private:
    char* data_;
};

} // namespace zirnhtml
