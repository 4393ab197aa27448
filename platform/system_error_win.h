// The system's text for a Windows error code (GetLastError, WSAGetLastError), for the Windows
// forms of the platform seams, the transports and the server: read as strerror's text reads.
#pragma once

#include <string>

namespace velto::platform {

// The message without its line end and full stop; "error N" when the system has none.
std::string SystemErrorText(unsigned long code);

}  // namespace velto::platform
