// Private temporaries on Windows: a random name under GetTempPath, created with CREATE_NEW (or
// CreateDirectory, which fails on an existing name), so a name another process holds is never
// reused. The user's temporary folder is the user's own, so the default security is private.
#include "platform/temp_files.h"

#include <windows.h>

#include <random>

#include "platform/system_error_win.h"

namespace velto::platform {
namespace {

constexpr int kTries = 16;  // names taken by others before we give up

std::string TempFolder() {
  char buffer[MAX_PATH + 1];
  const DWORD n = ::GetTempPathA(sizeof buffer, buffer);
  if (n == 0 || n > MAX_PATH) return ".\\";
  return std::string(buffer, n);  // ends in a backslash
}

std::string Suffix(std::mt19937_64& random) {
  static constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  std::string text(6, '0');
  for (char& c : text) c = kDigits[random() % (sizeof kDigits - 1)];
  return text;
}

// Tries fresh names until `create` makes one or fails for another reason than the name.
template <typename Create>
bool MakeUnique(const std::string& stem, std::string& path, std::string* error, Create create) {
  std::random_device seed;
  std::mt19937_64 random((static_cast<uint64_t>(seed()) << 32) ^ seed() ^ ::GetCurrentProcessId());
  const std::string folder = TempFolder();
  for (int i = 0; i < kTries; ++i) {
    const std::string name = folder + stem + Suffix(random);
    if (create(name)) {
      path = name;
      return true;
    }
    const DWORD code = ::GetLastError();
    if (code != ERROR_FILE_EXISTS && code != ERROR_ALREADY_EXISTS) {
      if (error) *error = SystemErrorText(code);
      return false;
    }
  }
  if (error) *error = "no free name in " + folder;
  return false;
}

}  // namespace

bool MakePrivateFile(const std::string& stem, std::string& path, std::string* error) {
  return MakeUnique(stem, path, error, [](const std::string& name) {
    HANDLE h = ::CreateFileA(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    ::CloseHandle(h);
    return true;
  });
}

bool MakePrivateFolder(const std::string& stem, std::string& path, std::string* error) {
  return MakeUnique(stem, path, error, [](const std::string& name) { return ::CreateDirectoryA(name.c_str(), nullptr) != 0; });
}

}  // namespace velto::platform
