// Consoles through GetConsoleMode (_isatty alone also says yes to NUL and other character
// devices), binary streams through _setmode.
#include "platform/console.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

namespace velto::platform {

bool IsTerminal(std::FILE* stream) {
  if (stream == nullptr) return false;
  const int fd = ::_fileno(stream);
  if (fd < 0 || ::_isatty(fd) == 0) return false;
  DWORD mode = 0;
  return ::GetConsoleMode(reinterpret_cast<HANDLE>(::_get_osfhandle(fd)), &mode) != 0;
}

void UseBinaryMode(std::FILE* stream) {
  if (stream == nullptr) return;
  std::fflush(stream);
  ::_setmode(::_fileno(stream), _O_BINARY);
}

}  // namespace velto::platform
