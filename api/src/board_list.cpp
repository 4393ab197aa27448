// veltorw::ListBoards: the driver's board list with each board's product, read by the one helper
// every host of this project shares.
#include "driver/listed_boards.h"
#include "veltorw/veltorw.hpp"

namespace veltorw {

std::vector<Board> ListBoards(bool free_only) {
  std::vector<Board> boards;
  for (velto::driver::ListedBoard& board : velto::driver::ListBoards(free_only)) {
    boards.push_back({std::move(board.name), std::move(board.product)});
  }
  return boards;
}

}  // namespace veltorw
