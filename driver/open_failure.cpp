// The reason of the last failed OpenDevice, copied out of the library as C text.
#include "driver/open_failure.h"

#include <cstring>

#include "driver/connection.h"

extern "C" int VeltoUsbOpenFailure(char* buffer, int size) {
  const std::string reason = velto::driver::Connection::Instance().LastOpenFailure();
  if (buffer != nullptr && size > 0) {
    const size_t room = static_cast<size_t>(size) - 1;
    const size_t copied = reason.size() < room ? reason.size() : room;
    std::memcpy(buffer, reason.data(), copied);
    buffer[copied] = '\0';
  }
  return static_cast<int>(reason.size());
}
