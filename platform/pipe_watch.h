// Reading many pipes at once: what each gives, as it comes, until its end. The parent of several
// children reads their pipes through this: poll on POSIX (pipe_watch.cpp), a reading thread per
// pipe on Windows (pipe_watch_win.cpp), whose anonymous pipes cannot be waited on together.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace velto::platform {

// What one watched pipe gave: bytes, or its end (`bytes` empty), after which it is closed.
struct PipeOutput {
  size_t tag = 0;  // the tag it was added with
  std::string bytes;
  bool ended = false;
};

class PipeWatch {
 public:
  PipeWatch();
  // Closes the pipes still watched. On Windows a pipe whose writer is still alive is left to its
  // reading thread, which closes it at its end.
  ~PipeWatch();
  PipeWatch(const PipeWatch&) = delete;
  PipeWatch& operator=(const PipeWatch&) = delete;

  // Watches the read end `fd` (a descriptor, the C runtime's on Windows), which this then owns.
  void Add(int fd, size_t tag);
  // How many pipes have not ended yet.
  size_t watching() const;
  // Waits at most `timeout_ms` for output from any pipe and returns what came, each pipe's in
  // order; none when the time ran out or a signal came.
  std::vector<PipeOutput> Wait(int timeout_ms);

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace velto::platform
