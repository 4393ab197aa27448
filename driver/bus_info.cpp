// The bus's words, copied out of the library as C text.
#include "driver/bus_info.h"

#include "driver/c_text.h"
#include "driver/connection.h"

extern "C" int VeltoUsbBusMessage(char* buffer, int size) {
  return velto::driver::CopyCText(velto::driver::Connection::Instance().TakeBusMessage(), buffer, size);
}
