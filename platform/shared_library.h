// A shared library opened when a feature first needs it (dlopen), so a program does not load, at
// every start, the client libraries that only a few of its commands use.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace velto::platform {

class SharedLibrary {
 public:
  // Opens the library of that file name (a soname such as "libpq.so.5"), found as the dynamic
  // loader finds the program's own libraries (its run path first, then the loader's cache), or
  // the copy the process has loaded already; nullopt with the loader's reason in `error`.
  static std::optional<SharedLibrary> Open(const std::string& name, std::string* error);

  SharedLibrary(SharedLibrary&& other) noexcept;
  SharedLibrary& operator=(SharedLibrary&& other) noexcept;
  SharedLibrary(const SharedLibrary&) = delete;
  SharedLibrary& operator=(const SharedLibrary&) = delete;
  ~SharedLibrary();

  // Sets `*function` to the library's function of that name; false (with `error` naming it and
  // the library) when it has none. The pointer's type is the caller's declaration of it.
  template <typename Function>
  bool Bind(Function** function, const char* symbol, std::string* error) const {
    void* address = Find(symbol, error);
    *function = reinterpret_cast<Function*>(address);
    return address != nullptr;
  }

  const std::string& name() const { return name_; }
  // Leaves the library loaded for the rest of the process (this object then no longer closes it):
  // for one whose functions and state are used until the process ends.
  void KeepLoaded() { handle_ = nullptr; }

 private:
  SharedLibrary(std::string name, void* handle) : name_(std::move(name)), handle_(handle) {}
  void* Find(const char* symbol, std::string* error) const;

  std::string name_;
  void* handle_ = nullptr;
};

// Opens the library `name` and binds a table of its functions: `Table` is made from the opened
// library (which it keeps) and binds its members in BindAll(std::string* error). nullptr with the
// reason in `error` when the library does not open or lacks one of them.
template <typename Table>
std::unique_ptr<Table> LoadFunctions(const std::string& name, std::string* error) {
  auto library = SharedLibrary::Open(name, error);
  if (!library) return nullptr;
  auto table = std::make_unique<Table>(std::move(*library));
  if (!table->BindAll(error)) return nullptr;
  return table;
}

}  // namespace velto::platform
