// Terminals through isatty; the streams are binary already.
#include "platform/console.h"

#include <unistd.h>

namespace velto::platform {

bool IsTerminal(std::FILE* stream) { return stream != nullptr && ::isatty(::fileno(stream)) != 0; }

void UseBinaryMode(std::FILE*) {}

}  // namespace velto::platform
