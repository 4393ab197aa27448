// The files a run keeps beside its work (the emulated board's state, the packet trace, the run
// log): one that cannot be kept stops the command before anything is sent, and one that fails
// while the run goes is reported in every form of the outcome, never shown as a success.
#include <sys/stat.h>

#include "cli/output/report.h"
#include "tests/cli/cli_fixture.h"

namespace velto::cli::testing {
namespace {

// A file-size limit of 4 KiB (/bin/sh counts in 512-byte blocks), which the inputs' snapshots and
// a log line keep within and the state file (about 11 KB) and the trace pass; SIGXFSZ ignored, so
// that the write fails with EFBIG.
const std::string kSmallFiles = "ulimit -f 8; trap '' XFSZ; ";

class RunFiles : public Cli {
 protected:
  void SetUp() override {
    Cli::SetUp();
    // A small firmware (about 3 KB), cut from the example by srec_cat, with its termination.
    const std::string cut = "srec_cat " + kFirmware + " -crop 0x100000 0x100400 0x4000 0x4100 -o " +
                            Path("short.srec") + " -address-length=4 -obs=32 -execution-start-address=0 2>/dev/null";
    ASSERT_EQ(std::system(cut.c_str()), 0);
  }
  // A programming run whose input fits the limit above.
  std::string Program() const { return "program " + Path("short.srec"); }
};

bool HasTemporary(const fs::path& dir) {
  for (const auto& entry : fs::directory_iterator(dir)) {
    if (entry.path().extension() == ".tmp") return true;
  }
  return false;
}

TEST_F(RunFiles, AStateThatCannotBeSavedFailsInEveryForm) {
  const std::string board = "--board emu:" + Path("st.json") + " ";
  const Outcome text = Veltorw(board + "--log " + Path("l.jsonl") + " " + Program(), kSmallFiles);
  EXPECT_EQ(text.exit, kExitFailed);
  EXPECT_EQ(text.out.find("success"), std::string::npos) << text.out;
  EXPECT_NE(text.err.find("state could not be saved"), std::string::npos) << text.err;
  EXPECT_NE(text.err.find("st.json: cannot write: File too large"), std::string::npos) << text.err;

  const Outcome doc = Veltorw("--json " + board + Program(), kSmallFiles);
  EXPECT_EQ(doc.exit, kExitFailed);
  const json outcome = doc.Json();
  EXPECT_EQ(outcome.value("error", ""), "failed") << doc.out;
  EXPECT_NE(outcome.value("message", "").find("File too large"), std::string::npos) << doc.out;

  const Outcome log = Veltorw("--json log " + Path("l.jsonl"));
  ASSERT_EQ(log.exit, kExitOk) << log.err;
  ASSERT_EQ(log.Json().size(), 1u) << log.out << log.err;
  const json record = log.Json()[0];
  EXPECT_EQ(record["exit"], kExitFailed);
  EXPECT_NE(record["meaning"].get<std::string>().find("could not be saved: "), std::string::npos) << record;
  const Outcome table = Veltorw("log " + Path("l.jsonl"));
  EXPECT_EQ(table.out.find("success"), std::string::npos) << table.out;
  EXPECT_FALSE(fs::exists(Path("st.json")));
  EXPECT_FALSE(HasTemporary(dir_));
}

TEST_F(RunFiles, ATraceOrLogThatCannotBeKeptStopsTheCommandBeforeAnythingIsSent) {
  std::ofstream(Path("system.txt")) << "keep\n";
  fs::create_symlink(Path("system.txt"), Path("link"));
  fs::create_directory(Path("dir"));
  ASSERT_EQ(::mkfifo(Path("fifo").c_str(), 0600), 0);  // no reader: refused, never waited on
  const struct {
    std::string option;  // before the board
    std::string reason;
  } cases[] = {
      {"--trace " + Path("link"), "link: is a symbolic link"},
      {"--trace " + Path("missing/t.trace"), "t.trace: no such folder"},
      {"--trace " + Path("dir"), "dir: is a directory, not a file"},
      {"--trace " + Path("fifo"), "fifo: is a pipe with no reader"},
      {"--log " + Path("link"), "link: is a symbolic link"},
      {"--log " + Path("fifo"), "fifo: is a pipe with no reader"},
  };
  for (const auto& c : cases) {
    const Outcome o = Veltorw(c.option + " --board emu:" + Path("st.json") + " program " + kFirmware, "timeout 20 ");
    EXPECT_EQ(o.exit, kExitFailed) << c.option;
    EXPECT_NE(o.err.find(c.reason), std::string::npos) << c.option << "\n" << o.err;
    EXPECT_FALSE(fs::exists(Path("st.json"))) << c.option;  // the board was never opened
  }
  const Outcome from_env = Veltorw("--board emu:" + Path("st.json") + " version", "VELTO_TRACE=" + Path("dir") + " ");
  EXPECT_EQ(from_env.exit, kExitFailed);
  EXPECT_NE(from_env.err.find("VELTO_TRACE: " + Path("dir") + ": is a directory"), std::string::npos) << from_env.err;
  EXPECT_EQ(Slurp(Path("system.txt")), "keep\n");
}

TEST_F(RunFiles, ATraceWriteThatFailsMidRunIsReported) {
  const struct {
    std::string trace;
    std::string before;
    std::string reason;
  } cases[] = {
      {"/dev/full", "", "/dev/full: cannot write: No space left on device"},
      {Path("t.trace"), kSmallFiles, "t.trace: cannot write: File too large"},
  };
  for (const auto& c : cases) {
    const Outcome o = Veltorw("--trace " + c.trace + " " + Program(), c.before);
    EXPECT_EQ(o.exit, kExitFailed) << c.trace;
    EXPECT_NE(o.err.find("the trace is incomplete: "), std::string::npos) << o.err;
    EXPECT_NE(o.err.find(c.reason), std::string::npos) << o.err;
  }
}

}  // namespace
}  // namespace velto::cli::testing
