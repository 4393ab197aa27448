// Forked children for tests that need a second process (file locks, processes racing on one
// file), and the whole text of a file.
#pragma once

#include <sys/types.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "platform/child_process.h"

namespace velto::testing {

// Starts `body` in a child process, which exits with its result; the child's pid.
inline pid_t StartChild(const std::function<int()>& body) { return platform::Child::Fork(body).Release(); }

// Waits for the child; its exit code, -1 when it died by a signal.
inline int ExitCodeOf(pid_t pid) {
  const platform::ChildExit exit = platform::WaitForPid(pid);
  return exit.exited ? exit.code : -1;
}

inline int InChild(const std::function<int()>& body) { return ExitCodeOf(StartChild(body)); }

// The file's bytes; empty when it cannot be read.
inline std::string FileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace velto::testing
