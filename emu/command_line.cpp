// qd5140-emu's options: each value is checked as it is read, in the order given, and the last one
// of an option repeated counts.
#include "emu/command_line.h"

#include <CLI/CLI.hpp>

#include <cstdio>
#include <cstdlib>
#include <functional>

#include "adapter/i2c_bus_name.h"
#include "emu/port.h"
#include "platform/version.h"

namespace velto::emu {
namespace {

constexpr char kProgram[] = "qd5140-emu";
constexpr int kMaxPort = platform::kMaxTcpPort;
constexpr double kMaxSeconds = 1e6;  // about 11 days; also keeps the milliseconds within an int
constexpr int kMsPerSecond = 1000;
constexpr char kDefaultListen[] = "127.0.0.1:0";

constexpr char kFooter[] =
    "Seconds may have fractions (0.25). Once serving, it prints 'listening on HOST:PORT', 'pty PATH' and/or\n"
    "'usb gadget NODE'; a host opens the board tcp:HOST:PORT, serial:PATH or usb:SERIAL. There is no\n"
    "authentication: a --listen address beyond loopback is warned of.\n"
    "\n"
    "Examples:\n"
    "  qd5140-emu                                   TCP on a free loopback port: 'listening on 127.0.0.1:PORT'\n"
    "  veltorw --board tcp:127.0.0.1:PORT version   a host on that port\n"
    "  qd5140-emu --listen 127.0.0.1:5140 --state board.json --scale 0\n"
    "                                               a fixed port, instant, the board kept in board.json\n"
    "  qd5140-emu --pty --scale 0                   a pseudo-terminal only: 'pty PATH' (a host opens serial:PATH)\n"
    "  qd5140-emu --bus i2c:1 --listen 127.0.0.1:5140\n"
    "                                               the adapter over the Linux I2C bus /dev/i2c-1 (a real chip;\n"
    "                                               address bytes 0x16/0x17 reach 7-bit 0x0b)\n"
    "  qd5140-emu --usb-gadget /dev/hidg0 --state board.json\n"
    "                                               a QD5140 on the USB device port (docs/usb.md)\n"
    "  qd5140-emu --idle-timeout 30 --faults 'drop@3;error:0x93@tag=5'\n"
    "                                               quiet hosts dropped after 30 s; the third answer lost,\n"
    "                                               packets with tag 5 answered with adapter code 0x93\n"
    "Exit status: 0 stopped by SIGINT or SIGTERM (the state saved); 1 could not serve or save; 2 usage.";

// "0 to MAX", the range an option's help and its refusal give.
std::string Range(double max) { return "0 to " + std::to_string(static_cast<long long>(max)); }

// A number of 0 to `max` with nothing after it (fractions and exponents allowed).
std::optional<double> Number(const std::string& text, double max) {
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  // strtod stops at the first character it cannot use, so `end` reveals both a missing number and
  // trailing text, as in 3x. Written as !(value >= 0), the test refuses nan along with negatives;
  // inf fails against `max`.
  if (end == text.c_str() || *end != '\0' || !(value >= 0) || value > max) return std::nullopt;
  return value;
}

// Stores one value of an option; false refuses it.
using Take = std::function<bool(const std::string& text)>;

// `name TYPE`: every value given is passed to `take`; one it refuses is a usage error that
// quotes it and says what the option `needs`.
void AddValue(CLI::App& app, const std::string& name, const std::string& type, const std::string& help,
              const std::string& needs, Take take) {
  CLI::Option* option = app.add_option(name)->description(help)->type_name(type);
  // Without this policy CLI11 treats a repeated option as an error.
  option->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  // To CLI11 an empty string means the value passed; any other text is the error message.
  option->check(CLI::Validator(
      [take, needs](std::string& text) { return take(text) ? std::string() : "'" + text + "' is not " + needs; }, ""));
}

// Seconds, fractions allowed, stored in milliseconds.
Take Seconds(int& ms) {
  return [&ms](const std::string& text) {
    const std::optional<double> seconds = Number(text, kMaxSeconds);
    // The cast drops anything below a millisecond: 0.25 is stored as 250, 1.2345 as 1234. A
    // refused value leaves `ms` as it was.
    if (seconds) ms = static_cast<int>(*seconds * kMsPerSecond);
    return seconds.has_value();
  };
}

}  // namespace

int UsageError(const std::string& message) {
  // The message is an argument and not the format, since it can quote a value that contains a
  // percent sign.
  std::fprintf(stderr, "%s: %s\n", kProgram, message.c_str());
  std::fprintf(stderr, "Run `%s --help` for its options.\n", kProgram);
  return kExitUsage;
}

std::optional<int> ParseCommandLine(int argc, char** argv, CommandLine& line) {
  CLI::App app{"qd5140-emu: serve an emulated QD5140 adapter board (or the adapter over a Linux I2C bus) over TCP, a pseudo-terminal and/or a USB gadget, one host at a time"};
  app.footer(kFooter);
  app.set_version_flag("--version", std::string(kProgram) + " " + VELTO_VERSION_DOTTED,
                       "Print the version of this program and exit");
  bool listen_given = false;
  bool emulated_only = false;  // --state or --scale given: they belong to the emulated board
  AddValue(app, "--listen", "HOST:PORT",
           "Serve TCP here: port " + Range(kMaxPort) + " (0: a free one), IPv6 as [::1]:5140 (default " +
               kDefaultListen + " without --pty)",
           "HOST:PORT with a port of " + Range(kMaxPort), [&line, &listen_given](const std::string& text) {
             listen_given = !text.empty();  // an empty address is as none given
             line.listen = listen_given ? platform::ParseHostPort(text) : std::nullopt;
             return !listen_given || line.listen.has_value();
           });
  app.add_flag("--pty", line.pty, "Serve a pseudo-terminal in raw mode (with --listen: as well as TCP)");
  AddValue(app, "--usb-gadget", "NODE",
           "Serve the USB host of a HID gadget node (/dev/hidgN, made by scripts/usb-gadget; Linux only)",
           "a device node", [&line](const std::string& text) {
             line.usb_gadget = text;
             return !text.empty();
           });
  AddValue(app, "--state", "FILE",
           "Keep the board in FILE: loaded if it exists, saved after each host and at the end, locked (FILE.lock)",
           "a file name", [&line, &emulated_only](const std::string& text) {
             emulated_only = emulated_only || !text.empty();
             line.state = text;
             return true;
           });
  AddValue(app, "--bus", "BUS",
           "What the adapter drives: emu (the emulated board, the default) or i2c:N / i2c:/dev/PATH[?retries=N] "
           "(a Linux I2C bus; its chip answers at the 7-bit address of the address byte's upper seven bits)",
           "emu or i2c:N", [&line](const std::string& text) {
             line.bus_path.clear();
             if (text == "emu") return true;
             const size_t q = text.find('?');
             const std::string_view name = std::string_view(text).substr(0, q);
             const std::string_view options = q == std::string::npos ? std::string_view{} : std::string_view(text).substr(q + 1);
             line.bus_options = adapter::I2cDevOptions{};
             return adapter::ParseI2cBusName(name, options, line.bus_path, line.bus_options, nullptr);
           });
  AddValue(app, "--scale", "S", "Wall seconds per modelled second, " + Range(kMaxScale) + " (default 1; 0: instant)",
           "a number of " + Range(kMaxScale), [&line, &emulated_only](const std::string& text) {
             emulated_only = true;
             const std::optional<double> scale = Number(text, kMaxScale);
             if (scale) line.scale = *scale;
             return scale.has_value();
           });
  AddValue(app, "--faults", "LIST", "Faults to arm, e.g. 'drop@3;error:0x93@tag=5' (the syntax: docs/emulator.md)",
           "a fault list", [&line](const std::string& text) {
             line.faults = text;
             return true;
           });
  AddValue(app, "--idle-timeout", "S",
           "Drop a TCP host that sends nothing for S seconds, " + Range(kMaxSeconds) + " (default 0: never)",
           "a number of seconds of " + Range(kMaxSeconds), Seconds(line.idle_timeout_ms));
  AddValue(app, "--lock-wait", "S",
           "Wait S seconds at most for another process to let go of FILE, " + Range(kMaxSeconds) + " (default " +
               std::to_string(kStateLockWaitMs / kMsPerSecond) + ")",
           "a number of seconds of " + Range(kMaxSeconds), Seconds(line.lock_wait_ms));

  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForVersion& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    return UsageError(e.what());
  }
  if (!line.bus_path.empty() && emulated_only) {
    return UsageError("--state and --scale belong to the emulated board, not to --bus i2c:");
  }
  if (!listen_given && !line.pty && line.usb_gadget.empty()) line.listen = platform::ParseHostPort(kDefaultListen);
  return std::nullopt;
}

}  // namespace velto::emu
