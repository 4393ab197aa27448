// FormatMessage's text for an error code, trimmed to strerror's form.
#include "platform/system_error_win.h"

#include <windows.h>

namespace velto::platform {

// The system allocates the message buffer itself; the text is copied into a string, the buffer is
// freed, and the tail is trimmed before the result is tested for being empty.
std::string SystemErrorText(unsigned long code) {
  char* text = nullptr;
  // FORMAT_MESSAGE_ALLOCATE_BUFFER makes the call store a pointer through this argument, hence the
  // cast of its address. FORMAT_MESSAGE_IGNORE_INSERTS leaves marks such as %1 as text, since no
  // insert arguments are passed.
  const DWORD n = ::FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                   nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<char*>(&text), 0, nullptr);
  std::string message = n > 0 && text ? std::string(text, n) : std::string();
  if (text) ::LocalFree(text);
  while (!message.empty() && (message.back() == '\r' || message.back() == '\n' || message.back() == '.' ||
                              message.back() == ' ')) {
    message.pop_back();
  }
  return message.empty() ? "error " + std::to_string(code) : message;
}

}  // namespace velto::platform
