// The reasons of the last failed OpenDevice and CloseDevice, copied out of the library as C text.
#include "driver/open_failure.h"

#include "driver/c_text.h"
#include "driver/connection.h"

extern "C" int VeltoUsbOpenFailure(char* buffer, int size) {
  return velto::driver::CopyCText(velto::driver::Connection::Instance().LastOpenFailure(), buffer, size);
}

extern "C" int VeltoUsbCloseFailure(char* buffer, int size) {
  return velto::driver::CopyCText(velto::driver::Connection::Instance().LastCloseFailure(), buffer, size);
}
