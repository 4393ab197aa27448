// Why the driver library's last OpenDevice or CloseDevice failed, and why its packet trace could
// not start or stopped, in the system's words. OpenDevice's code says what kind of failure it was
// (VELTOUSB_CANNOT_CONNECT, VELTOUSB_SAVE_FAILED); these say why ("cannot connect: Connection
// refused", "board.json: cannot write: No space left on device"), for a host that tells a person.
// Kept beside the nine operations of veltousb.h rather than in it, like the clock hook: the
// adapter's interface stays as it is and only a host of this library asks.
#pragma once

#include <cstring>
#include <string>

#include "driver/c_text.h"
#include "driver/veltousb.h"

extern "C" {
// Each copies its reason, NUL-terminated and cut to fit, into `buffer` of `size` bytes and returns
// its full length; 0 (and "") when there is none.
// The last OpenDevice: none when it succeeded or gave no reason beyond its code.
VELTOUSB_API int VeltoUsbOpenFailure(char* buffer, int size);
// The last CloseDevice: none when it closed (and saved) the board.
VELTOUSB_API int VeltoUsbCloseFailure(char* buffer, int size);
// The packet trace: why it could not be opened, or why it stopped (a write that failed); none
// since the last VeltoUsbSetTrace that opened it.
VELTOUSB_API int VeltoUsbTraceFailure(char* buffer, int size);
}

namespace velto::driver {

// The texts, for a C++ host.
inline std::string CopiedText(int (*reason)(char*, int)) {
  const int length = reason(nullptr, 0);
  if (length <= 0) return std::string();
  std::string text(static_cast<size_t>(length) + 1, '\0');
  reason(text.data(), static_cast<int>(text.size()));
  text.resize(static_cast<size_t>(length));
  return text;
}
inline std::string LastOpenFailure() { return CopiedText(VeltoUsbOpenFailure); }
inline std::string LastCloseFailure() { return CopiedText(VeltoUsbCloseFailure); }
inline std::string LastTraceFailure() { return CopiedText(VeltoUsbTraceFailure); }

}  // namespace velto::driver
