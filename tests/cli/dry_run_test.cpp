// `program --dry-run` and `compare --dry-run`: the figures match what the real run puts and gets
// (counted in its packet trace), a full image is priced at about 16 s on a QD5140, and the
// target's flash is left as it was.
#include <gtest/gtest.h>

#include <sstream>

#include "tests/cli/cli_fixture.h"

namespace velto::cli::testing {
namespace {

struct TraceCounts {
  uint64_t puts = 0, put_bytes = 0, gots = 0, got_bytes = 0;
};

// Lines "put AA .." / "got AA ..": one packet each, its bytes as hex pairs.
TraceCounts CountTrace(const std::string& text) {
  TraceCounts c;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    const uint64_t bytes = (line.size() - 3) / 3;
    if (line.rfind("put ", 0) == 0) {
      ++c.puts;
      c.put_bytes += bytes;
    } else if (line.rfind("got ", 0) == 0) {
      ++c.gots;
      c.got_bytes += bytes;
    }
  }
  return c;
}

class DryRun : public Cli {
 protected:
  void SetUp() override {
    Cli::SetUp();
    // A full image as an S-record file: both flashes programmed, then read back as S-records.
    std::ofstream(Path("data.bin"), std::ios::binary) << std::string(2048, '\x5A');
    std::ofstream(Path("instr.bin"), std::ios::binary) << std::string(24576 * 3, '\x01');
    ASSERT_EQ(Veltorw("-q --board " + Board() + " program-flash --data " + Path("data.bin") + " --instr " +
                      Path("instr.bin")).exit, 0);
    ASSERT_EQ(Veltorw("-q --board " + Board() + " read-flash --srec " + Full()).exit, 0);
  }
  std::string Board() const { return "emu:" + Path("board.json"); }
  std::string Full() const { return Path("full.srec"); }
};

// A command that a dry run counts: on the board holding the full image, or on a fresh board each
// run (the copy file takes the target's values only from its own firmware).
struct CountedCommand {
  const char* name;
  bool fresh_board;
  std::string args;  // FULL stands for the full image's file
};

class DryRunFigures : public DryRun, public ::testing::WithParamInterface<CountedCommand> {};

TEST_P(DryRunFigures, MatchTheRealRunsPackets) {
  const CountedCommand& c = GetParam();
  const std::string board = c.fresh_board ? "emu" : Board();
  std::string args = c.args;
  if (const size_t at = args.find("FULL"); at != std::string::npos) args.replace(at, 4, Full());
  const Outcome dry = Veltorw("--json --board " + board + " " + args + " --dry-run");
  ASSERT_EQ(dry.exit, 0) << dry.err;
  const json figures = dry.Json();
  const std::string trace = Path("real.trace");
  const Outcome real = Veltorw("-q --trace " + trace + " --board " + board + " " + args);
  ASSERT_GE(real.exit, 0) << real.err;
  const TraceCounts counts = CountTrace(Slurp(trace));
  EXPECT_EQ(figures["packets"], counts.puts);
  EXPECT_EQ(figures["bytes_sent"], counts.put_bytes);
  EXPECT_EQ(figures["answers"], counts.gots);
  EXPECT_EQ(figures["bytes_received"], counts.got_bytes);
}

INSTANTIATE_TEST_SUITE_P(
    Commands, DryRunFigures,
    ::testing::Values(CountedCommand{"ProgramFullImage", false, "program FULL"},
                      CountedCommand{"ProgramWithParamAndCopy", true,
                                     "program " + kFirmware + " --param " + kParam + " --copy " + kCopy},
                      CountedCommand{"CompareFullImage", false, "compare FULL"}),
    [](const ::testing::TestParamInfo<CountedCommand>& info) { return std::string(info.param.name); });

TEST_F(DryRun, AFullImageTakesAbout16SecondsOnAQD5140) {
  const Outcome dry = Veltorw("--json --board " + Board() + " program " + Full() + " --dry-run");
  ASSERT_EQ(dry.exit, 0) << dry.err;
  const json figures = dry.Json();
  EXPECT_EQ(figures["instruction_words"], 24576);
  EXPECT_EQ(figures["data_flash_bytes"], 2048);
  EXPECT_NEAR(figures["seconds"].get<double>(), 16.0, 1.0);
  const Outcome text = Veltorw("--board " + Board() + " program " + Full() + " --dry-run");
  EXPECT_NE(text.out.find(" s on a QD5140"), std::string::npos) << text.out;
}

TEST_F(DryRun, SendsNoFlashCommandToTheTarget) {
  // The board holds the full image; a dry run of another image must leave it there.
  const std::string trace = Path("dry.trace");
  for (const std::string verb : {"program", "compare"}) {
    SCOPED_TRACE(verb);
    fs::remove(trace);
    ASSERT_EQ(Veltorw("--trace " + trace + " --board " + Board() + " " + verb + " " + kFirmware + " --dry-run").exit, 0);
    // Only the loader's look at the device type reached the board: one read, its delay before.
    EXPECT_LE(CountTrace(Slurp(trace)).puts, 2u) << Slurp(trace);
    EXPECT_EQ(Veltorw("-q --board " + Board() + " compare " + Full()).exit, 0);
  }
}

TEST_F(DryRun, AnImageTheRunWouldRefuseIsReportedWithItsResult) {
  const Outcome dry = Veltorw("--board " + Board() + " program " + Path("missing.srec") + " --dry-run");
  EXPECT_EQ(dry.exit, 1);
  EXPECT_NE(dry.err.find("result "), std::string::npos) << dry.err;
}

}  // namespace
}  // namespace velto::cli::testing
