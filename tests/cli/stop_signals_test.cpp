// Signals and limits a command meets mid-run: SIGTERM and SIGHUP cancel a run as Ctrl-C does,
// through its own clean-up, and a closed stdout or stderr pipe or a file-size limit fails the
// write that meets it, never the run: the board's state is saved before any exit.
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <functional>

#include "cli/output/report.h"
#include "tests/cli/cli_fixture.h"

namespace velto::cli::testing {
namespace {

constexpr int kSignalExitBase = 128;
constexpr uint8_t kErasedWordBytes[] = {0xFF, 0xFF, 0x3F};
// A file-size limit that the state file of a full image (about 170 KB) keeps within and the trace
// of programming it (about 390 KB) passes.
constexpr rlim_t kFileSizeLimit = 256 * 1024;

class StopSignals : public Cli {
 protected:
  void SetUp() override {
    Cli::SetUp();
    std::ofstream(Path("data.bin"), std::ios::binary) << std::string(2048, '\x5A');
    std::ofstream(Path("instr.bin"), std::ios::binary) << std::string(24576 * 3, '\x00');
  }

  // veltorw with `args` in a child that `setup` prepares (its descriptors, its limits) with the
  // default action of every signal, as a shell starts it; its pid.
  pid_t Start(const std::vector<std::string>& args, const std::function<void()>& setup) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      for (const int signal : {SIGPIPE, SIGXFSZ, SIGINT, SIGTERM, SIGHUP}) std::signal(signal, SIG_DFL);
      setup();
      std::vector<char*> argv = {const_cast<char*>(VELTORW_PATH)};
      for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      ::execv(VELTORW_PATH, argv.data());
      ::_exit(98);
    }
    return pid;
  }

  // Its exit status, or 128 + the signal that ended it.
  static int Ended(pid_t pid) {
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : kSignalExitBase + WTERMSIG(status);
  }

  std::string Board() const { return "emu:" + Path("board.json"); }

  bool InstructionFlashErased() {
    const Outcome read = Veltorw("--board " + Board() + " read-flash --words 64 --instr-out " + Path("back.bin"));
    const std::string bytes = Slurp(Path("back.bin"));
    if (read.exit != kExitOk || bytes.empty()) return false;
    for (size_t i = 0; i < bytes.size(); ++i) {
      if (static_cast<uint8_t>(bytes[i]) != kErasedWordBytes[i % 3]) return false;
    }
    return true;
  }

  // Whether the board holds the two files program-flash was given.
  bool BoardHoldsTheImage() {
    const Outcome read = Veltorw("--board " + Board() + " read-flash --data-out " + Path("data.back") +
                                 " --instr-out " + Path("instr.back"));
    return read.exit == kExitOk && Slurp(Path("data.back")) == Slurp(Path("data.bin")) &&
           Slurp(Path("instr.back")) == Slurp(Path("instr.bin"));
  }

  bool NoTemporaryLeft() const {
    for (const auto& entry : fs::directory_iterator(dir_)) {
      if (entry.path().extension() == ".tmp") return false;
    }
    return true;
  }
};

TEST_F(StopSignals, SigtermAndSighupCancelTheRunLikeCtrlC) {
  for (const int signal : {SIGTERM, SIGHUP}) {
    const std::string err = Path("run-" + std::to_string(signal) + ".err");
    const pid_t pid = Start({"--board", Board(), "--progress", "json", "program-flash", "--data", Path("data.bin"),
                             "--instr", Path("instr.bin")},
                            [&err] {
                              setenv("VELTO_EMU_SCALE", "0.1", 1);
                              if (!std::freopen(err.c_str(), "w", stderr) || !std::freopen("/dev/null", "w", stdout)) {
                                ::_exit(99);
                              }
                            });
    ASSERT_GT(pid, 0);
    ASSERT_EQ(InterruptWhen(pid, err, "\"instruction rows\"", signal), kSignalExitBase + signal) << Slurp(err);
    EXPECT_NE(Slurp(err).find("result 34"), std::string::npos) << Slurp(err);
    EXPECT_TRUE(InstructionFlashErased()) << signal;
    EXPECT_TRUE(NoTemporaryLeft()) << signal;
  }
}

// Each case ends its own write (the last line, the trace), and the run is still whole: the board
// holds the image, saved at the close.
TEST_F(StopSignals, AClosedPipeOrAFileSizeLimitFailsTheWriteNotTheRun) {
  const std::vector<std::string> program = {"--board", Board(), "program-flash", "--data", Path("data.bin"),
                                            "--instr", Path("instr.bin")};
  const struct {
    const char* what;
    std::vector<std::string> extra;  // before the verb
    std::function<void()> setup;
  } cases[] = {
      {"stdout and stderr to a pipe whose reader has gone", {},
       [] {
         int fds[2];
         if (::pipe(fds) != 0) ::_exit(99);
         ::close(fds[0]);
         ::dup2(fds[1], STDOUT_FILENO);
         ::dup2(fds[1], STDERR_FILENO);
       }},
      {"a trace past the file-size limit", {"--trace", Path("run.trace")},
       [this] {
         const rlimit small{kFileSizeLimit, kFileSizeLimit};
         if (::setrlimit(RLIMIT_FSIZE, &small) != 0) ::_exit(99);
         if (!std::freopen(Path("run.err").c_str(), "w", stderr)) ::_exit(99);
       }},
  };
  for (const auto& c : cases) {
    fs::remove(Path("board.json"));
    std::vector<std::string> args = c.extra;
    args.insert(args.end(), program.begin(), program.end());
    EXPECT_EQ(Ended(Start(args, c.setup)), kExitFailed) << c.what;
    EXPECT_TRUE(BoardHoldsTheImage()) << c.what;
    EXPECT_TRUE(NoTemporaryLeft()) << c.what;
  }
  EXPECT_NE(Slurp(Path("run.err")).find("run.trace: cannot write: File too large"), std::string::npos)
      << Slurp(Path("run.err"));
}

// A command started with its stdout closed: the next file it opens (the board's lock file) must not
// take descriptor 1 and receive the S-records meant for stdout.
TEST_F(StopSignals, AClosedStdoutIsAFailedWriteNotAnotherFile) {
  const pid_t pid = Start({"--board", Board(), "read-flash", "--words", "64", "--srec", "-"}, [this] {
    if (!std::freopen(Path("run.err").c_str(), "w", stderr)) ::_exit(99);
    ::close(STDOUT_FILENO);
  });
  EXPECT_EQ(Ended(pid), kExitFailed);
  EXPECT_NE(Slurp(Path("run.err")).find("standard output: cannot write"), std::string::npos) << Slurp(Path("run.err"));
  EXPECT_EQ(Slurp(Path("run.err")).find("success"), std::string::npos) << Slurp(Path("run.err"));
  EXPECT_EQ(fs::file_size(Path("board.json.lock")), 0u);
}

}  // namespace
}  // namespace velto::cli::testing
