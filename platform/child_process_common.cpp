// The parts of child_process.h the same on every platform: a child's ownership (its moves and
// the parent's pipe ends), a guarded wait, a line read from a pipe and a program run to its end.
#include "platform/child_process.h"

#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <thread>
#include <utility>

#include "platform/pipe_watch.h"

namespace velto::platform {
namespace {

// Both the sleep between two polls in WaitFor and the longest single wait for output in RunToEnd,
// so a guard can run over by about one slice.
constexpr int kPollSliceMs = 10;

int64_t ElapsedMs(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - since).count();
}

// The reset to -1 makes a second close do nothing, so that a number since reused for another file
// is not closed.
void CloseFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

int Take(int& fd) { return std::exchange(fd, -1); }

}  // namespace

Child::~Child() { Drop(); }

// The member initializers have already made this an unstarted child, so the Drop in the assignment
// finds nothing to kill or close.
Child::Child(Child&& other) noexcept { *this = std::move(other); }

Child& Child::operator=(Child&& other) noexcept {
  if (this == &other) return *this;
  Drop();
  // With its pid at -1 `other` counts as not started, and its destructor will not kill the child
  // that moved here.
  pid_ = std::exchange(other.pid_, -1);
  process_ = std::exchange(other.process_, nullptr);
  ended_ = std::exchange(other.ended_, false);
  exit_ = other.exit_;
  in_ = Take(other.in_);
  out_ = Take(other.out_);
  err_ = Take(other.err_);
  pipes_ = std::move(other.pipes_);
  other.pipes_.clear();
  return *this;
}

void Child::CloseAll() {
  CloseFd(in_);
  CloseFd(out_);
  CloseFd(err_);
  for (int& fd : pipes_) CloseFd(fd);
}

int Child::TakeOut() { return Take(out_); }
int Child::TakeErr() { return Take(err_); }
int Child::TakeOutputPipe(size_t i) { return i < pipes_.size() ? Take(pipes_[i]) : -1; }
void Child::CloseIn() { CloseFd(in_); }

ChildExit Child::Wait() {
  if (!started()) return {};
  // The end is collected once; later calls answer from exit_.
  if (!ended_) ended_ = Reap(true);
  return exit_;
}

bool Child::Poll(ChildExit& exit) {
  if (!started()) return false;
  if (!ended_) ended_ = Reap(false);
  if (ended_) exit = exit_;
  return ended_;
}

ChildExit Child::WaitFor(int guard_ms) {
  const auto start = std::chrono::steady_clock::now();
  ChildExit exit;
  while (started() && !Poll(exit)) {
    // Checked after the poll, so a child that has already ended is reported even with a guard of
    // 0.
    if (ElapsedMs(start) > guard_ms) {
      Kill();
      // Not exit_, which Kill may have set to signal 9 (Status() 137): the empty exit gives -1,
      // which marks the guard.
      return {};
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(kPollSliceMs));
  }
  return exit;
}

std::string ReadLine(int fd) {
  std::string line;
  // End of file, a read error and a negative `fd` also end the line, so an empty result need not
  // mean a blank line.
  char c;
  while (fd >= 0 && ::read(fd, &c, 1) == 1 && c != '\n') line += c;
  return line;
}

Finished RunToEnd(const std::string& program, const std::vector<std::string>& args, int guard_ms, ChildStream in) {
  enum Stream : size_t { kOut, kErr };
  Finished finished;
  ChildOptions options;
  options.in = std::move(in);
  options.out = ChildStream::Pipe();
  options.err = ChildStream::Pipe();
  Child child = Child::Start(program, args, options);
  if (!child.started()) return finished;
  PipeWatch pipes;
  pipes.Add(child.TakeOut(), kOut);
  pipes.Add(child.TakeErr(), kErr);
  const auto start = std::chrono::steady_clock::now();
  while (pipes.watching() > 0 && ElapsedMs(start) < guard_ms) {
    for (const PipeOutput& output : pipes.Wait(kPollSliceMs)) {
      (output.tag == kOut ? finished.out : finished.err) += output.bytes;
    }
  }
  // What was read before the guard ran out is still returned, with `exit` left at -1.
  if (pipes.watching() > 0) {
    child.Kill();
    return finished;
  }
  finished.exit = child.Wait().Status();
  return finished;
}

}  // namespace velto::platform
