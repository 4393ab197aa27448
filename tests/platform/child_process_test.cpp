// The child-process module: how a child's end is told (exit code, signal), the streams and the
// extra pipe it is given, a program that cannot start, the guard that kills a child that hangs,
// SIGINT given back its default, and a forked body.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <string>

#include "platform/child_process.h"
#include "tests/support/child.h"
#include "tests/support/scratch_dir.h"

namespace velto::platform {
namespace {

constexpr char kShell[] = "/bin/sh";
constexpr int kOutcomeFd = 3;
constexpr int kGuardMs = 20000;

// Everything `fd` gives until its end.
std::string ReadAll(int fd) {
  std::string text;
  char buffer[256];
  ssize_t n;
  while ((n = ::read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(n));
  return text;
}

Child Shell(const std::string& script, const ChildOptions& options = {}) {
  return Child::Start(kShell, {"-c", script}, options);
}

TEST(ChildProcess, TheEndIsToldAsTheExitCodeOrTheSignal) {
  struct Case {
    const char* script;
    bool exited;
    int code;
    int signal;
    int status;
  } cases[] = {
      {"exit 0", true, 0, 0, 0},
      {"exit 7", true, 7, 0, 7},
      {"kill -KILL $$", false, -1, SIGKILL, kSignalExitBase + SIGKILL},
      {"kill -TERM $$", false, -1, SIGTERM, kSignalExitBase + SIGTERM},
  };
  for (const Case& c : cases) {
    Child child = Shell(c.script);
    ASSERT_TRUE(child.started()) << c.script;
    const ChildExit exit = child.Wait();
    EXPECT_EQ(exit.exited, c.exited) << c.script;
    EXPECT_EQ(exit.code, c.code) << c.script;
    EXPECT_EQ(exit.signal, c.signal) << c.script;
    EXPECT_EQ(exit.Status(), c.status) << c.script;
    EXPECT_TRUE(child.ended());
  }
}

TEST(ChildProcess, StreamsGoWhereTheyAreToldAndAnExtraPipeSitsAtItsDescriptor) {
  velto::testing::ScratchDir dir;
  const std::string input = dir.Path("in.txt");
  std::ofstream(input) << "from a file\n";
  const std::string err_file = dir.Path("err.txt");
  ChildOptions options;
  options.in = ChildStream::File(input);
  options.out = ChildStream::Pipe();
  options.err = ChildStream::File(err_file);
  options.output_pipes_at = {kOutcomeFd};
  Child child = Shell("read line; echo \"out: $line\"; echo oops >&2; echo outcome >&3", options);
  ASSERT_TRUE(child.started());
  const int outcome = child.TakeOutputPipe(0);
  EXPECT_EQ(child.output_pipe(0), -1);  // handed over
  EXPECT_EQ(ReadAll(child.out()), "out: from a file\n");
  EXPECT_EQ(ReadAll(outcome), "outcome\n");
  ::close(outcome);
  EXPECT_EQ(child.Wait().Status(), 0);
  EXPECT_EQ(velto::testing::FileText(err_file), "oops\n");
}

TEST(ChildProcess, APipedStandardInputReachesTheChildAndItsCloseEndsIt) {
  ChildOptions options;
  options.in = ChildStream::Pipe();
  options.out = ChildStream::Pipe();
  Child child = Child::Start("/bin/cat", {}, options);
  ASSERT_TRUE(child.started());
  ASSERT_EQ(::write(child.in(), "abc\n", 4), 4);
  EXPECT_EQ(ReadLine(child.out()), "abc");
  child.CloseIn();
  EXPECT_EQ(child.Wait().Status(), 0);
}

TEST(ChildProcess, AProgramThatCannotStartSaysWhyAndLeavesNoChild) {
  std::string error;
  Child child = Child::Start("/nonexistent/program", {}, {}, &error);
  EXPECT_FALSE(child.started());
  EXPECT_NE(error.find("/nonexistent/program"), std::string::npos) << error;
  EXPECT_EQ(child.Wait().Status(), -1);
}

// Under a descriptor limit that leaves no room for the parent's pipe ends (numbered from
// kFirstPrivateFd up) the process has run out of descriptors, and the reason says so rather than
// calling the number a bad argument. Tried in a forked copy, whose limit leaves this one's alone.
TEST(ChildProcess, RunningOutOfDescriptorsIsNamedAsSuch) {
  for (const rlim_t limit : {rlim_t{kFirstPrivateFd}, rlim_t{kFirstPrivateFd + 1}}) {
    Child probe = Child::Fork([limit] {
      const rlimit low = {limit, limit};
      if (::setrlimit(RLIMIT_NOFILE, &low) != 0) return 2;
      ChildOptions options;
      options.out = ChildStream::Pipe();
      std::string error;
      const Child child = Child::Start(kShell, {"-c", "exit 0"}, options, &error);
      return !child.started() && error.find(std::strerror(EMFILE)) != std::string::npos ? 0 : 1;
    });
    EXPECT_EQ(probe.Wait().Status(), 0) << "limit " << limit;
  }
}

TEST(ChildProcess, RunToEndReadsBothPipesAtOnceAndTheGuardKillsAHang) {
  // More than a pipe holds on each stream: read one after the other, the child would block.
  const Finished big = RunToEnd(kShell, {"-c", "i=0; while [ $i -lt 20000 ]; do echo oooo; echo eeee >&2; i=$((i+1)); done; exit 3"}, kGuardMs);
  EXPECT_EQ(big.exit, 3);
  EXPECT_EQ(big.out.size(), 20000u * 5);
  EXPECT_EQ(big.err.size(), 20000u * 5);

  const Finished hang = RunToEnd(kShell, {"-c", "echo started; exec sleep 60"}, 200);
  EXPECT_EQ(hang.exit, -1);
  EXPECT_EQ(hang.out, "started\n");

  Child sleeper = Child::Start("/bin/sleep", {"60"});
  const ChildExit guarded = sleeper.WaitFor(100);
  EXPECT_EQ(guarded.Status(), -1);
  EXPECT_TRUE(sleeper.ended());
  EXPECT_NE(::kill(sleeper.pid(), 0), 0);  // killed and reaped
}

TEST(ChildProcess, DefaultInterruptUndoesAnIgnoredSigint) {
  struct sigaction ignore {}, before {};
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(::sigaction(SIGINT, &ignore, &before), 0);
  for (const bool default_interrupt : {false, true}) {
    ChildOptions options;
    options.default_interrupt = default_interrupt;
    Child child = Child::Start("/bin/sleep", {"60"}, options);
    ASSERT_TRUE(child.started());
    child.Signal(SIGINT);
    const ChildExit exit = child.WaitFor(default_interrupt ? kGuardMs : 300);
    // Ignored, the interrupt leaves the child sleeping until the guard; by default it ends it.
    EXPECT_EQ(exit.signal, default_interrupt ? SIGINT : 0) << default_interrupt;
  }
  ::sigaction(SIGINT, &before, nullptr);
}

TEST(ChildProcess, AForkedBodyExitsWithItsResultAndADroppedChildIsKilled) {
  EXPECT_EQ(Child::Fork([] { return 42; }).Wait().Status(), 42);
  pid_t pid = -1;
  {
    Child sleeper = Child::Start("/bin/sleep", {"60"});
    pid = sleeper.pid();
    ASSERT_GT(pid, 0);
  }
  EXPECT_NE(::kill(pid, 0), 0);
  EXPECT_EQ(errno, ESRCH);
}

}  // namespace
}  // namespace velto::platform
