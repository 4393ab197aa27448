// SharedLibrary over the POSIX dynamic loader.
#include "platform/shared_library.h"

#include <dlfcn.h>

#include <utility>

namespace velto::platform {

std::optional<SharedLibrary> SharedLibrary::Open(const std::string& name, std::string* error) {
  // RTLD_LOCAL: what the library defines stays its own and never stands in for a name of ours.
  void* handle = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    if (error) {
      const char* reason = dlerror();
      *error = reason ? reason : name + ": cannot be loaded";
    }
    return std::nullopt;
  }
  return SharedLibrary(name, handle);
}

SharedLibrary::SharedLibrary(SharedLibrary&& other) noexcept
    : name_(std::move(other.name_)), handle_(std::exchange(other.handle_, nullptr)) {}

SharedLibrary& SharedLibrary::operator=(SharedLibrary&& other) noexcept {
  if (this != &other) {
    if (handle_) dlclose(handle_);
    name_ = std::move(other.name_);
    handle_ = std::exchange(other.handle_, nullptr);
  }
  return *this;
}

SharedLibrary::~SharedLibrary() {
  if (handle_) dlclose(handle_);
}

void* SharedLibrary::Find(const char* symbol, std::string* error) const {
  dlerror();  // a reason left from an earlier call is not this one's
  void* address = dlsym(handle_, symbol);
  if (address == nullptr && error) *error = name_ + ": has no " + symbol;
  return address;
}

}  // namespace velto::platform
