// The command lines of the programs: --version of qd5140-emu and veltorw against the one home of
// the version; qd5140-emu's usage errors, its defaults, a repeated option, and its help.
#include <signal.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/version.h"
#include "tests/emu/emu_process.h"
#include "tests/support/scratch_dir.h"

namespace velto::testing {
namespace {

constexpr int kExitOk = 0;
constexpr int kExitUsage = 2;
constexpr char kHelpHint[] = "Run `qd5140-emu --help` for its options.\n";

// Both programs print their name and the version of project(VERSION), which CMake passes to this
// test as VELTO_PROJECT_VERSION, and nothing else.
TEST(ProgramVersion, BothProgramsPrintTheProjectVersionAndExitZero) {
  struct Program {
    const char* binary;
    const char* name;
  };
  for (const Program& program : {Program{QD5140_EMU_BINARY, "qd5140-emu"}, Program{VELTORW_BINARY, "veltorw"}}) {
    SCOPED_TRACE(program.name);
    const Finished run = RunToEnd(program.binary, {"--version"});
    EXPECT_EQ(run.exit, kExitOk);
    EXPECT_EQ(run.out, std::string(program.name) + " " + VELTO_PROJECT_VERSION + "\n");
    EXPECT_EQ(run.err, "");
  }
}

// The Windows version resource takes its numbers from the same header: its comma form must spell
// the same version as the dotted one.
TEST(ProgramVersion, TheResourceNumbersSpellTheProjectVersion) {
  EXPECT_STREQ(VELTO_VERSION_DOTTED, VELTO_PROJECT_VERSION);
  std::string dotted = VELTO_VERSION_TEXT;
  for (size_t comma; (comma = dotted.find(", ")) != std::string::npos;) dotted.replace(comma, 2, ".");
  EXPECT_EQ(dotted, VELTO_PROJECT_VERSION);
  const std::vector<int> numbers = {VELTO_VERSION_NUMBERS};
  EXPECT_EQ(numbers, (std::vector<int>{VELTO_VERSION_MAJOR, VELTO_VERSION_MINOR, VELTO_VERSION_PATCH, VELTO_VERSION_TWEAK}));
}

// A command line that cannot run: exit 2 before serving, the faulty option or value named on
// stderr with the way to the help, nothing on stdout.
TEST(EmuCommandLine, ABadCommandLineIsAUsageErrorThatNamesWhatIsWrong) {
  struct Case {
    std::vector<std::string> args;
    const char* named;
  };
  const Case cases[] = {
      {{"--bogus"}, "--bogus"},
      {{"extra"}, "extra"},
      {{"--listen"}, "--listen"},
      {{"--listen", "127.0.0.1"}, "--listen"},
      {{"--listen", "127.0.0.1:65536"}, "--listen"},
      {{"--state"}, "--state"},
      {{"--faults"}, "--faults"},
      {{"--faults", "bogus"}, "--faults"},
      {{"--scale"}, "--scale"},
      {{"--scale", "x"}, "--scale"},
      {{"--scale", "-1"}, "--scale"},
      {{"--scale", "nan"}, "--scale"},
      {{"--scale", "inf"}, "--scale"},        // would turn modelled time into an overflowing wait
      {{"--scale", "2e6"}, "--scale"},        // beyond the driver library's scale= range
      {{"--scale", "x", "--scale", "1"}, "'x'"},  // every value is checked, not only the last
      {{"--idle-timeout", "-1"}, "--idle-timeout"},
      {{"--idle-timeout", "2000000"}, "--idle-timeout"},
      {{"--lock-wait"}, "--lock-wait"},
      {{"--lock-wait", "ten"}, "--lock-wait"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.front() + (c.args.size() > 1 ? " " + c.args[1] : ""));
    const Finished run = RunToEnd(QD5140_EMU_BINARY, c.args);
    EXPECT_EQ(run.exit, kExitUsage);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err.rfind("qd5140-emu: ", 0), 0u) << run.err;
    EXPECT_NE(run.err.find(c.named), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(kHelpHint), std::string::npos) << run.err;
  }
}

class EmuServing : public ::testing::Test {
 protected:
  std::unique_ptr<EmuProcess> Start(std::vector<std::string> args) {
    args.insert(args.end(), {"--scale", "0"});
    return std::make_unique<EmuProcess>(args, scratch_.dir() / ("stderr" + std::to_string(++started_)));
  }
  // Ends the server as a user would; it must stop cleanly.
  static void Stop(EmuProcess& server) {
    server.Signal(SIGTERM);
    EXPECT_EQ(server.Wait(), kExitOk) << server.Stderr();
  }

  ScratchDir scratch_;
  int started_ = 0;
};

// TCP on a free loopback port unless --pty alone is asked for; with both, both are served.
TEST_F(EmuServing, WithoutListenItServesTcpOnLoopbackUnlessAPtyIsAsked) {
  auto plain = Start({});
  EXPECT_EQ(plain->first_line().rfind("listening on 127.0.0.1:", 0), 0u) << plain->first_line() << plain->Stderr();
  EXPECT_NE(plain->port(), 0);
  Stop(*plain);

  auto pty = Start({"--pty"});
  EXPECT_EQ(pty->first_line().rfind("pty /", 0), 0u) << pty->first_line() << pty->Stderr();
  Stop(*pty);

  auto both = Start({"--pty", "--listen", "127.0.0.1:0"});
  EXPECT_NE(both->port(), 0) << both->first_line() << both->Stderr();
  Stop(*both);
}

// An option given twice: the last one counts, as it always did.
TEST_F(EmuServing, TheLastOfARepeatedOptionCounts) {
  auto server = Start({"--listen", "192.0.2.1:1", "--listen", "127.0.0.1:0"});
  EXPECT_EQ(server->first_line().rfind("listening on 127.0.0.1:", 0), 0u) << server->first_line() << server->Stderr();
  EXPECT_EQ(server->Stderr(), "");  // no warning of a wide address: the first one never counted
  Stop(*server);
}

// The help names every option with its value, range or unit, and ends with examples.
TEST(EmuCommandLine, TheHelpGivesEveryOptionWithItsRangeAndExamples) {
  const Finished run = RunToEnd(QD5140_EMU_BINARY, {"--help"});
  EXPECT_EQ(run.exit, kExitOk);
  EXPECT_EQ(run.err, "");
  for (const char* line : {"--listen HOST:PORT", "0 to 65535", "--pty", "--state FILE", "--scale S", "--faults LIST",
                           "--idle-timeout S", "--lock-wait S", "0 to 1000000", "(default 10)", "--version",
                           "Examples:", "Exit status:"}) {
    EXPECT_NE(run.out.find(line), std::string::npos) << line << "\n" << run.out;
  }
}

}  // namespace
}  // namespace velto::testing
