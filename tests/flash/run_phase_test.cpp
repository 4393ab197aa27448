// The phase a view tells from its run's counts and the erase's delay, and the erase's duration by
// the target configuration's delays.
#include <gtest/gtest.h>

#include "flash/run_phase.h"

namespace velto::flash::testing {
namespace {

// These tests run PhaseOf and EraseMs over tables of cases. PhaseOf picks a phase from a plan, the
// count of answers received and the current tick; EraseMs gives the length of an erase from the
// configured delays. The plans share kStart as their start tick, and each case gives its time as
// an offset that is added to it before the call.
constexpr uint32_t kStart = 5000;
// A programming run of 3 blocks: range 7, the data-flash sum first, 1240 ms of mass erase.
constexpr PhasePlan kProgram{7, 1, kStart, 1240};
// A read-back of 2 data-flash rows and 4 instruction rows.
constexpr PhasePlan kRead{6, 2, kStart, 0};
// With 0 data-flash answers expected, 0 received already completes that part, so the run begins at
// the instruction rows.
constexpr PhasePlan kReadNoDataFlash{4, 0, kStart, 0};

TEST(RunPhase, FollowsTheAnswersAndTheEraseTime) {
  struct Case {
    const char* name;
    PhasePlan plan;
    int32_t received;
    uint32_t since_start_ms;
    RunPhase phase;
  } cases[] = {
      {"programming, within the erase's delay", kProgram, 0, 10, RunPhase::kErase},
      {"programming, the erase's last millisecond", kProgram, 0, 1239, RunPhase::kErase},
      {"programming, erase over, no sum yet", kProgram, 0, 1240, RunPhase::kDataFlash},
      {"programming, the sum came", kProgram, 1, 1300, RunPhase::kInstrRows},
      {"programming, a sum early (no erase left)", kProgram, 1, 5, RunPhase::kInstrRows},
      {"programming, one row short", kProgram, 6, 2000, RunPhase::kInstrRows},
      {"programming, every answer", kProgram, 7, 2100, RunPhase::kFinishing},
      {"read-back, no row yet", kRead, 0, 0, RunPhase::kDataFlash},
      {"read-back, one data-flash row", kRead, 1, 3, RunPhase::kDataFlash},
      {"read-back, the data flash read", kRead, 2, 4, RunPhase::kInstrRows},
      {"read-back, every row", kRead, 6, 9, RunPhase::kFinishing},
      {"read-back of instruction rows only", kReadNoDataFlash, 0, 0, RunPhase::kInstrRows},
      {"a run of no answers at all", PhasePlan{0, 0, kStart, 0}, 0, 0, RunPhase::kFinishing},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Answers outrank the clock: 1 answer at 5 ms gives kInstrRows although 1240 ms of erase were
    // planned. With 0 answers the time decides, and 1239 is still erase while 1240 is not.
    EXPECT_EQ(PhaseOf(c.plan, c.received, kStart + c.since_start_ms), c.phase);
  }
}

TEST(RunPhase, TheEraseTimeSurvivesATickCountThatWrapped) {
  // The start lies 256 ticks before the 32-bit wrap, so the elapsed time has to come from unsigned
  // subtraction: 0x100 - 0xFFFFFF00 = 0x200.
  const PhasePlan wrapped{7, 1, 0xFFFFFF00u, 1240};
  EXPECT_EQ(PhaseOf(wrapped, 0, 0x100), RunPhase::kErase);      // 512 ms after the start
  EXPECT_EQ(PhaseOf(wrapped, 0, 0x1000), RunPhase::kDataFlash);  // 4352 ms after
}

TEST(RunPhase, EraseTimeByTheDelays) {
  struct Case {
    const char* name;
    bool mass;
    uint32_t pf, df, row, rows, ms;
  } cases[] = {
      {"mass erase, the default delays", true, 6200, 6200, 200, 64, 1240},
      {"mass erase ignores the rows", true, 6200, 6200, 200, 0, 1240},
      {"row erase of 64 rows", false, 6200, 6200, 200, 64, 620 + 1280},
      {"the largest delays do not overflow", true, 429'496'729, 429'496'729, 0, 0, 85'899'345},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Ten delay units make 1 ms: (6200 + 6200) / 10 = 1240 for a mass erase, and 64 rows of 200
    // add 1280. The delays are summed before the division, which drops the remainder: 858,993,458
    // / 10 gives 85,899,345, where dividing each one first would give 85,899,344.
    EXPECT_EQ(EraseMs(c.mass, c.pf, c.df, c.row, c.rows), c.ms);
  }
}

TEST(RunPhase, NamesEveryPhase) {
  EXPECT_STREQ(PhaseName(RunPhase::kErase), "erase");
  EXPECT_STREQ(PhaseName(RunPhase::kDataFlash), "data flash");
  EXPECT_STREQ(PhaseName(RunPhase::kInstrRows), "instruction rows");
  EXPECT_STREQ(PhaseName(RunPhase::kFinishing), "finishing");
}

}  // namespace
}  // namespace velto::flash::testing
