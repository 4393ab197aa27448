// Private temporaries through mkstemp and mkdtemp.
#include "platform/temp_files.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace velto::platform {
namespace {

// Builds a template ending in six X's, which mkstemp or mkdtemp overwrites in place with the name
// it created. The caller's path is assigned only on success; a failure goes through Fail and
// leaves it untouched.
std::string Pattern(const std::string& stem) {
  const char* folder = std::getenv("TMPDIR");
  return std::string(folder && *folder ? folder : "/tmp") + "/" + stem + "XXXXXX";
}

// Call it straight after the failed call: another library call in between could change errno.
bool Fail(std::string* error) {
  if (error) *error = std::strerror(errno);
  return false;
}

}  // namespace

bool MakePrivateFile(const std::string& stem, std::string& path, std::string* error) {
  std::string name = Pattern(stem);
  const int fd = ::mkstemp(name.data());  // mode 0600
  if (fd < 0) return Fail(error);
  ::close(fd);
  path = name;
  return true;
}

bool MakePrivateFolder(const std::string& stem, std::string& path, std::string* error) {
  std::string name = Pattern(stem);
  if (::mkdtemp(name.data()) == nullptr) return Fail(error);  // mode 0700
  path = name;
  return true;
}

}  // namespace velto::platform
