// What a listed board is, copied out of the library as C text: a USB adapter's product string, an
// I2C bus's controller and what it carries.
#include "driver/board_product.h"

#include "adapter/i2c_bus_name.h"
#include "driver/c_text.h"
#include "driver/i2c_buses.h"
#include "driver/usb_boards.h"

extern "C" int VeltoUsbBoardProduct(const char* name, char* buffer, int size) {
  std::string product;
  if (name != nullptr && velto::adapter::IsI2cBusName(name)) {
    product = velto::driver::DescribeI2cBoard(name);
  } else if (name != nullptr) {
    for (const velto::driver::UsbBoard& board : velto::driver::AttachedUsbBoards(false)) {
      if (board.name == name) product = board.product;
    }
  }
  return velto::driver::CopyCText(product, buffer, size);
}
