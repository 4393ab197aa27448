// SharedLibrary over the POSIX dynamic loader.
#include "platform/shared_library.h"

#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <cstdlib>
#include <utility>
#include <vector>

namespace velto::platform {
namespace {

// RTLD_LOCAL: what the library defines stays its own and never stands in for a name of ours.
constexpr int kOpenMode = RTLD_NOW | RTLD_LOCAL;

// The folders the dynamic loader searches for the program's own libraries, in its order (the
// program's run path among them). dlopen searches the run path of the object that calls it, and
// a library that intercepts dlopen (a sanitizer's runtime) is that object, not the program: the
// folders are taken from the program itself instead.
std::vector<std::string> ProgramSearchPath() {
  std::vector<std::string> folders;
  void* program = dlopen(nullptr, RTLD_NOW);
  if (program == nullptr) return folders;
  Dl_serinfo size{};
  if (dlinfo(program, RTLD_DI_SERINFOSIZE, &size) == 0 && size.dls_size > 0) {
    auto* info = static_cast<Dl_serinfo*>(std::malloc(size.dls_size));
    if (info != nullptr && dlinfo(program, RTLD_DI_SERINFOSIZE, info) == 0 &&
        dlinfo(program, RTLD_DI_SERINFO, info) == 0) {
      for (unsigned i = 0; i < info->dls_cnt; ++i) {
        const char* folder = info->dls_serpath[i].dls_name;
        if (folder != nullptr && *folder != '\0') folders.emplace_back(folder);
      }
    }
    std::free(info);
  }
  dlclose(program);
  return folders;
}

// The library of that name: the one loaded already, else the first file of that name in the
// program's search path, else what the loader's cache and default folders give.
void* OpenByName(const std::string& name) {
  if (void* loaded = dlopen(name.c_str(), kOpenMode | RTLD_NOLOAD)) return loaded;
  for (const std::string& folder : ProgramSearchPath()) {
    const std::string path = folder + "/" + name;
    if (::access(path.c_str(), F_OK) == 0) return dlopen(path.c_str(), kOpenMode);
  }
  return dlopen(name.c_str(), kOpenMode);
}

}  // namespace

std::optional<SharedLibrary> SharedLibrary::Open(const std::string& name, std::string* error) {
  void* handle = OpenByName(name);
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
