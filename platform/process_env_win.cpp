// The environment through the C runtime the DLLs share: veltousb.dll reads it with getenv, which
// sees _putenv_s's copy and not SetEnvironmentVariable's.
#include "platform/process_env.h"

#include <cstdlib>

namespace velto::platform {

bool SetEnvironmentValue(const std::string& name, const std::string& value) {
  return ::_putenv_s(name.c_str(), value.c_str()) == 0;
}

}  // namespace velto::platform
