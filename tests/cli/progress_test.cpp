// The progress output of flash runs: the JSON and bar lines (phases in order, counts within the
// range, elapsed time growing, at most ten a second), the summary line, --progress none, and a
// Ctrl-C that cancels a programming run through the run's own clean-up before veltorw exits 130.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <sstream>
#include <thread>
#include <vector>

#include "cli/session/interrupt.h"
#include "cli/output/report.h"
#include "cli/output/progress_line.h"
#include "platform/clock.h"
#include "tests/cli/cli_fixture.h"

namespace velto::cli::testing {
namespace {

const std::vector<std::string> kPhaseOrder = {"erase", "data flash", "instruction rows", "finishing"};

std::vector<json> JsonLines(const std::string& text) {
  std::vector<json> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.front() == '{') lines.push_back(json::parse(line));
  }
  return lines;
}

size_t PhaseRank(const std::string& phase) {
  for (size_t i = 0; i < kPhaseOrder.size(); ++i) {
    if (kPhaseOrder[i] == phase) return i;
  }
  ADD_FAILURE() << "unknown phase " << phase;
  return kPhaseOrder.size();
}

// The update lines of a run: phases never go back, done stays within total, elapsed grows.
void ExpectWellFormedUpdates(const std::vector<json>& updates) {
  ASSERT_FALSE(updates.empty());
  for (size_t i = 0; i < updates.size(); ++i) {
    const json& u = updates[i];
    SCOPED_TRACE(u.dump());
    EXPECT_LE(u["done"].get<int>(), u["total"].get<int>());
    EXPECT_GE(u["done"].get<int>(), 0);
    if (i == 0) continue;
    const json& before = updates[i - 1];
    EXPECT_GE(PhaseRank(u["phase"]), PhaseRank(before["phase"]));
    EXPECT_GT(u["elapsed_s"].get<double>(), before["elapsed_s"].get<double>());
    EXPECT_GE(u["done"].get<int>(), before["done"].get<int>());
  }
}

std::vector<json> UpdatesOf(const std::vector<json>& lines) {
  std::vector<json> updates;
  for (const json& l : lines) {
    if (l.contains("phase")) updates.push_back(l);
  }
  return updates;
}

// A view of the line UI driven through a programming run of 3 blocks under the virtual clock:
// polled every 25 ms, an answer every 100 ms after 1.5 s of erase and data flash.
std::string DriveView(ProgressMode mode) {
  platform::VirtualClock clock(1000);
  platform::ScopedClock scoped(clock);
  std::FILE* out = std::tmpfile();
  ProgressLineUi ui(mode, out);
  auto view = ui.CreateView(flash::RunKind::kProgram);
  flash::ProgressInfo info{};
  info.range = 7;
  info.plan = {7, 1, 1000, 1240};
  clock.Advance(40);  // the view opens after the erase and data flash were sent
  view->Open(info);
  int32_t received = 0;
  for (uint32_t t = 0; received < 7; t += flash::kProgressPollMs) {
    clock.Advance(flash::kProgressPollMs);
    if (t >= 1500 && (t - 1500) % 100 == 0) ++received;
    view->Poll(received);
  }
  view->Close(false);
  std::fflush(out);
  std::rewind(out);
  std::string text;
  for (int c; (c = std::fgetc(out)) != EOF;) text.push_back(static_cast<char>(c));
  std::fclose(out);
  return text;
}

TEST(ProgressLine, JsonLinesFollowThePhasesAtMostTenASecond) {
  const std::vector<json> lines = JsonLines(DriveView(ProgressMode::kJson));
  ExpectWellFormedUpdates(lines);
  std::vector<std::string> phases;
  for (const json& l : lines) {
    if (phases.empty() || phases.back() != l["phase"]) phases.push_back(l["phase"]);
  }
  EXPECT_EQ(phases, kPhaseOrder);
  EXPECT_EQ(lines.back()["done"], 7);
  EXPECT_EQ(lines.back()["left_s"], 0.0);
  // At most one update per 100 ms over the view's time, the first at Open.
  const double span_ms = (lines.back()["elapsed_s"].get<double>() - lines.front()["elapsed_s"].get<double>()) * 1000;
  EXPECT_LE(lines.size(), static_cast<size_t>(span_ms / kProgressUpdateMs) + 1);
  for (size_t i = 1; i < lines.size(); ++i) {
    EXPECT_GE(lines[i]["elapsed_s"].get<double>() - lines[i - 1]["elapsed_s"].get<double>(), 0.0999);
  }
  // The estimate: at a steady answer per 100 ms every line that has one foresees the same end,
  // the last answer's time, which the closing line shows (or a little after it).
  std::optional<double> end_s;
  for (const json& l : lines) {
    if (l["left_s"].is_null() || l["done"] == 7) continue;
    const double foreseen = l["elapsed_s"].get<double>() + l["left_s"].get<double>();
    if (!end_s) end_s = foreseen;
    EXPECT_NEAR(foreseen, *end_s, 0.001) << l;
  }
  ASSERT_TRUE(end_s.has_value());
  EXPECT_LE(*end_s, lines.back()["elapsed_s"].get<double>() + 0.001);
  EXPECT_GE(*end_s, lines.back()["elapsed_s"].get<double>() - kProgressUpdateMs / 1000.0);
}

TEST(ProgressLine, TheBarShowsPhasePercentElapsedAndWhatIsLeft) {
  const std::string text = DriveView(ProgressMode::kBar);
  EXPECT_NE(text.find("\rerase"), std::string::npos) << text;
  EXPECT_NE(text.find("instruction rows"), std::string::npos);
  EXPECT_NE(text.find("s left"), std::string::npos);
  EXPECT_NE(text.find("100%"), std::string::npos);
  EXPECT_EQ(text.back(), '\n');  // the line ends as the view closes
}

TEST(ProgressLine, SummaryText) {
  struct Case {
    RunSummary summary;
    const char* text;
  } cases[] = {
      {{RunSummary::Verb::kProgrammed, 24576, 2048, 16.61}, "programmed 24576 words + 2048 data-flash bytes, verified, 16.6 s"},
      {{RunSummary::Verb::kRead, 512, 0, 0.04}, "read 512 words + 0 data-flash bytes, 0.0 s"},
      {{RunSummary::Verb::kCompared, 512, 256, 1.25}, "compared 512 words + 256 data-flash bytes, same, 1.2 s"},
  };
  for (const Case& c : cases) EXPECT_EQ(SummaryText(c.summary), c.text);
}

TEST(ProgressLine, ModesByName) {
  EXPECT_EQ(ParseProgressMode("json"), ProgressMode::kJson);
  EXPECT_EQ(ParseProgressMode("none"), ProgressMode::kNone);
  EXPECT_EQ(ParseProgressMode("bar"), ProgressMode::kBar);
  EXPECT_EQ(ParseProgressMode("auto"), ProgressMode::kAuto);
  EXPECT_EQ(ParseProgressMode("quiet"), std::nullopt);
}

TEST(ProgressLine, ExitStatusAfterAnInterrupt) {
  // Before any SIGINT the status stands as it is.
  EXPECT_EQ(ExitAfterInterrupt(kExitFailed), kExitFailed);
  EXPECT_EQ(ExitAfterInterrupt(kExitOk), kExitOk);
}

// A full image for program-flash: 24576 instruction words (all programmed) and 2048 data-flash bytes.
class ProgressCli : public Cli {
 protected:
  void SetUp() override {
    Cli::SetUp();
    std::ofstream(Path("data.bin"), std::ios::binary) << std::string(2048, '\x5A');
    std::ofstream(Path("instr.bin"), std::ios::binary) << std::string(24576 * 3, '\x00');
  }
  std::string ProgramArgs() const { return "program-flash --data " + Path("data.bin") + " --instr " + Path("instr.bin"); }
};

TEST_F(ProgressCli, JsonLinesAndTheSummaryOfAFullImage) {
  const Outcome o = Veltorw("--progress json " + ProgramArgs());
  ASSERT_EQ(o.exit, kExitOk) << o.err;
  const std::vector<json> lines = JsonLines(o.err);
  ExpectWellFormedUpdates(UpdatesOf(lines));
  EXPECT_EQ(UpdatesOf(lines).back()["done"], 2 * 384 + 1);
  EXPECT_EQ(UpdatesOf(lines).back()["phase"], "finishing");
  ASSERT_TRUE(lines.back().contains("summary")) << o.err;
  EXPECT_EQ(lines.back()["summary"].get<std::string>().rfind("programmed 24576 words + 2048 data-flash bytes, verified, ", 0), 0u)
      << lines.back();
}

TEST_F(ProgressCli, QuietModesPrintNoProgress) {
  struct Case {
    const char* options;
  } cases[] = {{"--progress none"}, {""}, {"-q --progress auto"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    const Outcome o = Veltorw(std::string(c.options) + " " + ProgramArgs());
    EXPECT_EQ(o.exit, kExitOk) << o.err;
    EXPECT_EQ(o.err, "");
  }
}

TEST_F(ProgressCli, ReadBackJsonLinesGoFromDataFlashToInstructionRows) {
  const Outcome o = Veltorw("--progress json read-flash --words 2048 --data-out " + Path("d.bin"));
  ASSERT_EQ(o.exit, kExitOk) << o.err;
  const std::vector<json> updates = UpdatesOf(JsonLines(o.err));
  ExpectWellFormedUpdates(updates);
  EXPECT_EQ(updates.front()["phase"], "data flash");
  EXPECT_EQ(updates.back()["phase"], "finishing");
}

// The EraseInstrFlash write word to 0x17 with tag 0, as the trace shows it.
constexpr char kEraseInstrFlashPut[] = "put AA 04 00 00 00 04 17 07 DE 83";

// Ctrl-C in the instruction rows of a run at a tenth of real time: the run cancels through its
// own clean-up, which erases the instruction flash, and veltorw exits 130.
TEST_F(ProgressCli, CtrlCCancelsTheRunErasesTheInstructionFlashAndExits130) {
  const std::string state = Path("board.json");
  const std::string err = Path("run.err");
  const std::string trace_path = Path("run.trace");
  const pid_t pid = ::fork();
  if (pid == 0) {
    setenv("VELTO_EMU_SCALE", "0.1", 1);
    if (!std::freopen(err.c_str(), "w", stderr) || !std::freopen("/dev/null", "w", stdout)) ::_exit(99);
    const std::string board = "emu:" + state;
    const std::string data = Path("data.bin");
    const std::string instr = Path("instr.bin");
    ::execl(VELTORW_PATH, VELTORW_PATH, "--trace", trace_path.c_str(), "--board", board.c_str(), "--progress", "json", "program-flash", "--data",
            data.c_str(), "--instr", instr.c_str(), static_cast<char*>(nullptr));
    ::_exit(98);
  }
  ASSERT_GT(pid, 0);
  ASSERT_EQ(InterruptWhen(pid, err, "\"instruction rows\""), kExitInterrupted) << Slurp(err);
  EXPECT_NE(Slurp(err).find("result 34"), std::string::npos) << Slurp(err);

  // The run's clean-up: its last write is the instruction flash's erase (a write word of
  // EraseInstrFlash, tag 0), followed by nothing but its delay. Rows put before the engine saw the
  // cancel may still stand between the last answer and the erase: a loaded machine lets the engine
  // run ahead of its receiver. The trace tells it, not the state file: an emulated board's state is
  // saved as the host closes it, before its adapter has carried out what was queued.
  std::istringstream trace(Slurp(trace_path));
  std::string last_write;
  int erases = 0;
  for (std::string line; std::getline(trace, line);) {
    if (line.rfind("put ", 0) != 0 || line.rfind("put AA 88 ", 0) == 0) continue;
    last_write = line;
    if (line.rfind(kEraseInstrFlashPut, 0) == 0) ++erases;
  }
  EXPECT_EQ(last_write.rfind(kEraseInstrFlashPut, 0), 0u) << last_write;
  EXPECT_EQ(erases, 2) << "the run's own erase before its rows, and the clean-up's";
}

}  // namespace
}  // namespace velto::cli::testing
