// Text handed out of the library through the C ABI: copied NUL-terminated and cut to fit.
#pragma once

#include <cstring>
#include <string>

namespace velto::driver {

// Copies `text` into `buffer` of `size` bytes (nothing when there is no room) and returns the
// text's full length, so a caller can tell it was cut.
inline int CopyCText(const std::string& text, char* buffer, int size) {
  if (buffer != nullptr && size > 0) {
    const size_t room = static_cast<size_t>(size) - 1;
    const size_t copied = text.size() < room ? text.size() : room;
    std::memcpy(buffer, text.data(), copied);
    buffer[copied] = '\0';
  }
  return static_cast<int>(text.size());
}

}  // namespace velto::driver
