// The command line of qd5140-emu: its options with their ranges and defaults, its help and its
// usage errors, in the form veltorw gives them (CLI11).
#pragma once

#include <optional>
#include <string>

#include "adapter/i2c_dev_bus.h"
#include "emu/state_file.h"
#include "platform/host_port.h"

namespace velto::emu {

// Exit status of qd5140-emu.
inline constexpr int kExitOk = 0;      // stopped by SIGINT/SIGTERM, the state (if any) saved
inline constexpr int kExitFailed = 1;  // could not serve, or could not save the state
inline constexpr int kExitUsage = 2;   // a command line that cannot be run

// Where to listen; port 0: the system picks a free one.
using Endpoint = platform::HostPort;

struct CommandLine {
  std::optional<Endpoint> listen;  // TCP; 127.0.0.1:0 when none of --listen, --pty, --usb-gadget is given
  bool pty = false;
  std::string usb_gadget;  // a HID gadget node (/dev/hidgN) to serve; empty: none
  std::string state;   // the state file; empty: none
  std::string faults;  // faults to arm (emu/faults.h syntax); checked when they are armed
  double scale = 1.0;
  int idle_timeout_ms = 0;  // 0: a quiet host is never dropped
  int lock_wait_ms = kStateLockWaitMs;
  // --bus: empty for the emulated board (emu, the default); else the i2c-dev node served, with
  // its options.
  std::string bus_path;
  adapter::I2cDevOptions bus_options;
};

// Reads argv into `line`. The exit status when the program is to end at once (kExitOk after
// --help or --version, kExitUsage after saying on stderr what is wrong); nullopt when it is to run.
std::optional<int> ParseCommandLine(int argc, char** argv, CommandLine& line);

// Says on stderr why the command line cannot run, and how to get help; returns kExitUsage.
int UsageError(const std::string& message);

using platform::ShownHost;  // HOST as the program prints it: an IPv6 address in brackets

}  // namespace velto::emu
