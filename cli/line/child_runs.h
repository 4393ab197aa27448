// Child processes of this program, one per board of a production-line run (the control holds one
// adapter connection per process). Each child gets standard input and output on the null device,
// its standard error piped back line by line (its --progress json lines and its messages), and an
// outcome channel: descriptor kOutcomeFd in the child, whose whole content the parent reads when
// the child ends. Each child is this program's own executable, started through platform::Child.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velto::cli {

// The descriptor a child writes its outcome to (passed to it as --outcome-fd).
inline constexpr int kOutcomeFd = 3;

struct ChildEvent {
  enum class Kind { kLine, kEnded } kind;
  size_t child;      // the index Start gave
  std::string text;  // a line of its stderr without the line feed; at the end, the outcome channel's content
  int exit = 0;      // at the end: the exit status, or 128 + the signal that ended it
};

class ChildRuns {
 public:
  ChildRuns();
  // Ends and reaps any child still running (only when the parent leaves early).
  ~ChildRuns();
  ChildRuns(const ChildRuns&) = delete;
  ChildRuns& operator=(const ChildRuns&) = delete;

  // Starts this program with `args` after its name; its index, or nullopt with the reason.
  std::optional<size_t> Start(const std::vector<std::string>& args, std::string* error);
  // Waits at most `timeout_ms` for lines or ends, and returns them (none when the time ran out or
  // a signal came).
  std::vector<ChildEvent> Wait(int timeout_ms);
  // Passes an interrupt (SIGINT) on to every running child, which cancels its run. On Windows there
  // is nothing to pass: the children share the console and each has had its Ctrl-C already.
  void InterruptAll();
  size_t running() const;
  // How many children can run at once within the process's descriptor limit, counting those
  // running now (at least 1; SIZE_MAX where no such limit applies).
  size_t MostAtOnce() const;

  struct Child;
  struct Shared;  // the watch over all children's pipes

 private:
  std::vector<std::unique_ptr<Child>> children_;
  std::unique_ptr<Shared> shared_;
};

}  // namespace velto::cli
