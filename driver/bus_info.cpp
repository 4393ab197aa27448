// The bus's words, copied out of the library as C text.
#include "driver/bus_info.h"

#include <cstring>

#include "driver/connection.h"
#include "driver/i2c_buses.h"

namespace {

int CopyOut(const std::string& text, char* buffer, int size) {
  if (buffer != nullptr && size > 0) {
    const size_t room = static_cast<size_t>(size) - 1;
    const size_t copied = text.size() < room ? text.size() : room;
    std::memcpy(buffer, text.data(), copied);
    buffer[copied] = '\0';
  }
  return static_cast<int>(text.size());
}

}  // namespace

extern "C" int VeltoUsbBusMessage(char* buffer, int size) {
  return CopyOut(velto::driver::Connection::Instance().TakeBusMessage(), buffer, size);
}

extern "C" int VeltoUsbDescribeBoard(const char* name, char* buffer, int size) {
  return CopyOut(name ? velto::driver::DescribeI2cBoard(name) : std::string(), buffer, size);
}
