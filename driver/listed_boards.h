// The driver's board lists (GetAllBoards, GetFreeBoards) read back into names, each with what it
// is (VeltoUsbBoardProduct), for the hosts that show them: `veltorw boards`, the Python module's
// boards() and libveltorw's ListBoards(). Calls only the C ABI, so each host reads the list the
// library it loaded writes.
#pragma once

#include <string>
#include <vector>

#include "driver/board_product.h"
#include "driver/veltousb.h"

namespace velto::driver {

struct ListedBoard {
  std::string name;
  std::string product;  // "" for a board with nothing more to say (emu, tcp:, serial:)
};

// The names of the list, in its order; none when the driver could not write it.
inline std::vector<std::string> ListedBoardNames(bool free_only) {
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

// The list with each board's product: everything this host can open (or, free_only, everything
// not open now).
inline std::vector<ListedBoard> ListBoards(bool free_only) {
  std::vector<ListedBoard> boards;
  for (std::string& name : ListedBoardNames(free_only)) {
    std::string product = BoardProduct(name);
    boards.push_back({std::move(name), std::move(product)});
  }
  return boards;
}

}  // namespace velto::driver
