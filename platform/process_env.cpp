// The environment through setenv.
#include "platform/process_env.h"

#include <cstdlib>

namespace velto::platform {

bool SetEnvironmentValue(const std::string& name, const std::string& value) {
  return ::setenv(name.c_str(), value.c_str(), 1) == 0;
}

}  // namespace velto::platform
