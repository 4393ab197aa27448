// Child processes: a program started with its standard streams on pipes, files or the null
// device (and further pipes at descriptors of the caller's choosing), or (POSIX) a forked copy of
// this process running a function; their pipes read, their exit status, signals and kills. The
// one way the programs, the benchmarks and the tests start and end another process. POSIX
// (child_process.cpp) and Windows (child_process_win.cpp), where the descriptors are the C
// runtime's and a child's further pipes reach it as the runtime's inherited descriptors.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace velto::platform {

// The parent's pipe ends are numbered from here up, above the descriptors a child is given, so
// that a dup2 into one of those never closes another child's pipe.
inline constexpr int kFirstPrivateFd = 10;

// The status a shell gives a process a signal ended: this plus the signal.
inline constexpr int kSignalExitBase = 128;

// The signals a child's end is told in on every platform: on Windows a Ctrl-C the child had no
// handler for counts as kInterruptSignal, and Kill's end as kKillSignal, as on POSIX.
inline constexpr int kInterruptSignal = 2;
inline constexpr int kKillSignal = 9;

// Whether the text a child writes to a pipe ends its lines with CR LF (the C runtime's text mode
// on Windows) rather than LF alone.
#ifdef _WIN32
inline constexpr bool kTextLinesEndInCrLf = true;
#else
inline constexpr bool kTextLinesEndInCrLf = false;
#endif

// How a child ended.
struct ChildExit {
  bool exited = false;  // by itself (exit, return from main); false: by a signal, or not known
  int code = -1;        // its exit code when it exited
  int signal = 0;       // the signal that ended it, when one did
  double cpu_seconds = 0;  // the processor time it used, user and system
  // The exit code, kSignalExitBase + the signal, or -1 when neither is known.
  int Status() const { return exited ? code : signal > 0 ? kSignalExitBase + signal : -1; }
};

// What one of a child's standard streams is connected to.
struct ChildStream {
  enum class Kind { kInherit, kNull, kPipe, kFile };
  Kind kind = Kind::kInherit;
  std::string path;  // kFile: read (standard input) or written from its start (output)

  static ChildStream Inherit() { return {}; }
  static ChildStream Null() { return {Kind::kNull, {}}; }
  static ChildStream Pipe() { return {Kind::kPipe, {}}; }
  static ChildStream File(std::string path) { return {Kind::kFile, std::move(path)}; }
};

struct ChildOptions {
  ChildStream in = ChildStream::Inherit();
  ChildStream out = ChildStream::Inherit();
  ChildStream err = ChildStream::Inherit();
  // Pipes the child writes to, each at the descriptor number given (an outcome channel at 3).
  std::vector<int> output_pipes_at;
  // The child starts with SIGINT's default action whatever the parent's handler is (on Windows
  // a console control handler is never inherited: nothing to do).
  bool default_interrupt = false;
};

class Child {
 public:
  Child() = default;
  // Starts `program` with `args` after its name. started() is false when it could not be
  // started, with the reason in `error` when given.
  static Child Start(const std::string& program, const std::vector<std::string>& args,
                     const ChildOptions& options = {}, std::string* error = nullptr);
#ifndef _WIN32
  // Runs `body` in a forked copy of this process, which exits with its result.
  static Child Fork(const std::function<int()>& body);
#endif
  // A child still running is killed and reaped; the parent's pipe ends are closed.
  ~Child();
  Child(Child&& other) noexcept;
  Child& operator=(Child&& other) noexcept;
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }
  bool ended() const { return ended_; }

  // The parent's ends of the piped streams, -1 where there is no pipe; the Take forms hand the
  // descriptor over (the caller closes it).
  int in() const { return in_; }
  int out() const { return out_; }
  int err() const { return err_; }
  int output_pipe(size_t i) const { return i < pipes_.size() ? pipes_[i] : -1; }
  int TakeOut();
  int TakeErr();
  int TakeOutputPipe(size_t i);
  void CloseIn();

#ifndef _WIN32
  void Signal(int signal) const;
#endif
  // Passes an interrupt this process was given on to the child: SIGINT on POSIX; nothing on
  // Windows, where a child sharing the console has had the console's Ctrl-C itself.
  void PassInterrupt() const;
  // Waits for the end.
  ChildExit Wait();
  // The end when it has come, without waiting; `exited` false and `code` -1 while it runs.
  bool Poll(ChildExit& exit);
  // Waits at most `guard_ms` (a guard against a hang, not a timing check), then kills it; the
  // exit, with neither `exited` nor `signal` set when the guard ran out.
  ChildExit WaitFor(int guard_ms);
  // SIGKILL (Windows: TerminateProcess), then reaped.
  void Kill();
  // Gives up the child: it is no longer killed, waited for or its pipes closed here; its pid.
  pid_t Release();

 private:
  void CloseAll();
  // A child still running is killed and reaped; its pipes and its process handle are closed.
  void Drop();
  // Collects the child's end into exit_, waiting for it when `block` (then always true, exit_
  // unknown when the system cannot tell); else true only when the end has come.
  bool Reap(bool block);

  pid_t pid_ = -1;
  void* process_ = nullptr;  // Windows: the process's handle (unused on POSIX)
  bool ended_ = false;
  ChildExit exit_;
  int in_ = -1;
  int out_ = -1;
  int err_ = -1;
  std::vector<int> pipes_;
};

// The end of a child started elsewhere (by pid): waits for it.
ChildExit WaitForPid(pid_t pid);

// The path of this program's own executable, so that a child can be the same build whatever
// PATH says; empty when it cannot be found.
std::string SelfExecutablePath();

// The process's limit on open descriptors and how many are open now; nullopt where no such
// limit is kept (Windows, where a child costs handles, not descriptors of a small limit).
struct DescriptorUse {
  size_t limit = 0;
  size_t open = 0;
};
std::optional<DescriptorUse> Descriptors();

// Reads from `fd` up to a line feed; the line without it. Byte by byte, so that nothing after the
// line is taken from the pipe.
std::string ReadLine(int fd);

// A program run to its end with its standard output and error read through pipes (both at once,
// so a program that fills one while the other is read goes on).
struct Finished {
  int exit = -1;  // ChildExit::Status(), or -1 when the guard ran out
  std::string out;
  std::string err;
};
// At most `guard_ms` (a guard against a program that goes on serving), then killed.
Finished RunToEnd(const std::string& program, const std::vector<std::string>& args, int guard_ms,
                  ChildStream in = ChildStream::Null());

}  // namespace velto::platform
