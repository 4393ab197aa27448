// A qd5140-emu process for the server tests: started from its binary with the given arguments,
// its first line read back (the TCP port or the pty path), its stderr kept in a file, ended by its
// own pid. A program run to its end with all its output (help, version, usage errors). Also raw
// loopback sockets and packet exchanges for talking to it byte by byte.
#pragma once

#include "tests/support/loopback.h"

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/child_process.h"
#include "tests/support/scripted_driver.h"

namespace velto::testing {

class EmuProcess {
 public:
  // Starts `qd5140-emu ARGS...`; `stderr_file` receives its error output.
  EmuProcess(const std::vector<std::string>& args, const std::filesystem::path& stderr_file);
  EmuProcess(const EmuProcess&) = delete;
  EmuProcess& operator=(const EmuProcess&) = delete;

  // Its first output line ("listening on HOST:PORT", "pty PATH"); empty when it printed none.
  const std::string& first_line() const { return first_line_; }
  int port() const;                 // from "listening on HOST:PORT"; 0 when none
  std::string pty_path() const;     // from "pty PATH"; empty when none
  std::string Stderr() const;
  pid_t pid() const { return child_.pid(); }

  void Signal(int signal);
  // Waits for the exit, at most `guard_ms` (a guard against a hang, not a timing check), then
  // kills it. The exit code, or 128 + the signal that ended it, or -1 when the guard ran out.
  int Wait(int guard_ms = 20000);

 private:
  platform::Child child_;  // killed and reaped when the object goes
  std::string first_line_;
  std::filesystem::path stderr_file_;
};

// What a program that ends by itself printed, and how it ended.
struct Finished {
  int exit = -1;  // the exit code, 128 + the signal that ended it, or -1 when the guard ran out
  std::string out;
  std::string err;
};
// Runs `binary ARGS...` to its end, at most `guard_ms` (a guard against a program that goes on
// serving, not a timing check), then kills it.
Finished RunToEnd(const std::string& binary, const std::vector<std::string>& args, int guard_ms = 20000);

bool SendAll(int fd, const Bytes& bytes);
// Reads exactly `count` bytes within `guard_ms`; fewer when the peer closes or the guard runs out.
Bytes ReadBytes(int fd, size_t count, int guard_ms = 5000);
// Reads until the peer closes, at most `guard_ms`; nullopt when it never closed.
std::optional<Bytes> ReadToEnd(int fd, int guard_ms = 5000);

// The request packets the tests send, and the answers they expect to read.
Bytes VersionRequest(uint16_t tag = 0);
inline constexpr size_t kVersionAnswerBytes = 11;
Bytes WriteWordRequest(uint8_t reg, uint16_t value, uint16_t tag = 0);
Bytes ReadWordRequest(uint8_t reg, uint16_t tag = 0);
inline constexpr size_t kWordAnswerBytes = 11;

}  // namespace velto::testing
