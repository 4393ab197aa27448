// The serial ports of a Windows host: the values of HKLM\HARDWARE\DEVICEMAP\SERIALCOMM, which the
// system keeps for the ports present now (each value's data is a name such as "COM3").
#include <windows.h>

#include <algorithm>
#include <cstdlib>

#include "driver/serial_adapters.h"

namespace velto::driver {
namespace {

constexpr const char* kSerialPrefix = "serial:";
constexpr const char* kPortsKey = "HARDWARE\\DEVICEMAP\\SERIALCOMM";
constexpr DWORD kNameChars = 256;

// COM2 before COM10: the number after the letters decides, then the name.
bool PortBefore(const std::string& a, const std::string& b) {
  auto number = [](const std::string& name) {
    const size_t digits = name.find_first_of("0123456789");
    return digits == std::string::npos ? 0L : std::strtol(name.c_str() + digits, nullptr, 10);
  };
  const long na = number(a);
  const long nb = number(b);
  return na != nb ? na < nb : a < b;
}

}  // namespace

std::vector<std::string> SerialAdapters() {
  std::vector<std::string> ports;
  HKEY key = nullptr;
  if (::RegOpenKeyExA(HKEY_LOCAL_MACHINE, kPortsKey, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return {};
  for (DWORD index = 0;; ++index) {
    char value_name[kNameChars];
    DWORD value_chars = kNameChars;
    BYTE data[kNameChars];
    DWORD data_bytes = sizeof data - 1;
    DWORD type = 0;
    const LONG rc = ::RegEnumValueA(key, index, value_name, &value_chars, nullptr, &type, data, &data_bytes);
    if (rc == ERROR_NO_MORE_ITEMS) break;
    if (rc != ERROR_SUCCESS || type != REG_SZ) continue;  // too long or not a name: not a port we can open
    data[data_bytes] = 0;
    const std::string port(reinterpret_cast<const char*>(data));
    if (!port.empty()) ports.push_back(port);  // up to the first NUL: the data may hold its own
  }
  ::RegCloseKey(key);
  std::sort(ports.begin(), ports.end(), PortBefore);
  ports.erase(std::unique(ports.begin(), ports.end()), ports.end());
  for (std::string& port : ports) port = kSerialPrefix + port;
  return ports;
}

}  // namespace velto::driver
