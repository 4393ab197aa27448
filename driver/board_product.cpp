// The product string of a listed board, copied out of the library as C text.
#include "driver/board_product.h"

#include <cstring>

#include "driver/usb_boards.h"

extern "C" int VeltoUsbBoardProduct(const char* name, char* buffer, int size) {
  std::string product;
  if (name != nullptr) {
    for (const velto::driver::UsbBoard& board : velto::driver::AttachedUsbBoards(false)) {
      if (board.name == name) product = board.product;
    }
  }
  if (buffer != nullptr && size > 0) {
    const size_t copied = std::min(product.size(), static_cast<size_t>(size) - 1);
    std::memcpy(buffer, product.data(), copied);
    buffer[copied] = '\0';
  }
  return static_cast<int>(product.size());
}
