// Listing the i2c-dev buses: sysfs for the numbers and names, each node's I2C_FUNCS for what it
// carries.
#include "driver/i2c_buses.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <system_error>

#ifdef __linux__
#include "adapter/i2c_dev_bus.h"
#endif

namespace velto::driver {
namespace {

constexpr char kSysClass[] = "/sys/class/i2c-dev";
constexpr char kEntryPrefix[] = "i2c-";
constexpr char kDevDir[] = "/dev/";

#ifdef __linux__
I2cBusInfo Describe(const std::string& entry, int number, bool capabilities) {
  I2cBusInfo info;
  info.board_name = "i2c:" + std::to_string(number);
  info.node = kDevDir + entry;
  std::ifstream name_file(std::string(kSysClass) + "/" + entry + "/name");
  std::getline(name_file, info.adapter_name);
  if (!capabilities) return info;
  std::string reason;
  int error = 0;
  if (auto bus = adapter::I2cDevBus::Open(info.node, adapter::I2cDevOptions{}, reason, error)) {
    info.long_blocks = adapter::I2cFunctionsCarryFlashRun(bus->functions());
    info.capabilities = adapter::DescribeI2cFunctions(bus->functions());
  } else {
    info.capabilities = "capabilities unknown: " + reason;
  }
  return info;
}
#endif

}  // namespace

std::vector<I2cBusInfo> ListI2cBuses(bool capabilities) {
  std::vector<I2cBusInfo> buses;
#ifdef __linux__
  std::error_code ec;
  std::vector<std::pair<int, std::string>> entries;
  for (const auto& item : std::filesystem::directory_iterator(kSysClass, ec)) {
    const std::string entry = item.path().filename().string();
    if (entry.rfind(kEntryPrefix, 0) != 0) continue;
    const std::string digits = entry.substr(sizeof kEntryPrefix - 1);
    if (digits.empty() || digits.size() > 6 || !std::all_of(digits.begin(), digits.end(), ::isdigit)) continue;
    entries.emplace_back(std::stoi(digits), entry);
  }
  std::sort(entries.begin(), entries.end());
  for (const auto& [number, entry] : entries) buses.push_back(Describe(entry, number, capabilities));
#else
  (void)capabilities;
#endif
  return buses;
}

std::string DescribeI2cBoard(const std::string& board_name) {
  for (const I2cBusInfo& bus : ListI2cBuses()) {
    if (bus.board_name == board_name) return bus.adapter_name + " (" + bus.capabilities + ")";
  }
  return "";
}

}  // namespace velto::driver
