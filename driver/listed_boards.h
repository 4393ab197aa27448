// The driver's board lists (GetAllBoards, GetFreeBoards) read back into names, for the hosts
// that show them (veltorw boards, the Python module's boards()). Calls only the C ABI.
#pragma once

#include <string>
#include <vector>

#include "driver/veltousb.h"

namespace velto::driver {

inline std::vector<std::string> ListedBoards(bool free_only) {
  constexpr int kMaxListed = 100;
  constexpr int kListBytes = 8192;
  constexpr int kCountBytes = 2;  // a 16-bit count, then NUL-terminated names
  std::vector<unsigned char> buffer(kListBytes);
  int size = kListBytes;
  const int written = free_only ? ::GetFreeBoards(kMaxListed, buffer.data(), &size)
                                : ::GetAllBoards(kMaxListed, buffer.data(), &size);
  std::vector<std::string> names;
  if (written == 0 || size < kCountBytes || size > kListBytes) return names;
  const int count = buffer[0] | buffer[1] << 8;
  size_t at = kCountBytes;
  for (int i = 0; i < count && at < static_cast<size_t>(size); ++i) {
    const std::string name(reinterpret_cast<const char*>(buffer.data() + at));
    at += name.size() + 1;
    names.push_back(name);
  }
  return names;
}

}  // namespace velto::driver
