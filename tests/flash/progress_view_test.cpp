// The dialog thread's contract: it clears the cancel flag when created, closes on completion or
// stop, turns a Cancel (from the view or RequestCancel) into the run's cancel flag; the callback
// view reports (received, total).
#include <gtest/gtest.h>

#include "flash/progress_dialog.h"
#include "flash/run_state.h"
#include "flash/srec_file_name.h"
#include "tests/flash/run_harness.h"

namespace velto::flash::testing {
namespace {

// The view thread's body for a run of `kind`, over the process-wide state and the UI in force.
void RunDialogOf(RunKind kind) {
  const ProgressLink link = kind == RunKind::kProgram ? LinkOf(ProgramState()) : LinkOf(ReadState());
  RunProgressDialog(kind, link, CurrentProgressUi());
}

class ProgressDialogTest : public ::testing::Test {
 protected:
  ProgressDialogTest() {
    ProgramRunState& s = ProgramState();
    s.Stop = false;
    s.ReceivedCount = 0;
    s.ProgressRange = 7;
    s.Cancel = true;  // left from an earlier run
  }
  RunClock clock;
  platform::ScopedClock scoped{clock};
};

TEST_F(ProgressDialogTest, ClosesWhenTheCountReachesTheRangeAndClearsTheCancelFlag) {
  RecordingUi ui;
  SetCurrentSrecFileName("fw.srec");
  ProgramState().ReceivedCount = 7;
  RunDialogOf(RunKind::kProgram);
  auto views = ui.views();
  ASSERT_EQ(views.size(), 1u);
  EXPECT_FALSE(ProgramState().Cancel);
  EXPECT_EQ(views[0].info.file_name, "fw.srec");
  EXPECT_TRUE(views[0].info.shows_file);
  EXPECT_TRUE(views[0].closed);
  EXPECT_FALSE(views[0].cancelled);
}

TEST_F(ProgressDialogTest, ClosesOnStopWithoutSettingCancel) {
  RecordingUi ui;
  ReadState().Stop = true;
  ReadState().ExpectedCount = 5;
  RunDialogOf(RunKind::kRead);
  EXPECT_FALSE(ReadState().Cancel);
  EXPECT_STREQ(ui.views()[0].info.heading, kReadHeading);
  EXPECT_FALSE(ui.views()[0].info.shows_file);
}

TEST_F(ProgressDialogTest, CancelFromTheViewOrARequestSetsTheRunsFlag) {
  RecordingUi ui;
  ui.cancel_at = 2;
  ProgramState().ReceivedCount = 2;
  RunDialogOf(RunKind::kProgram);
  EXPECT_TRUE(ProgramState().Cancel);
  EXPECT_TRUE(ui.views()[0].cancelled);

  ui.cancel_at = -1;
  ProgramState().ReceivedCount = 0;
  RequestCancel();
  RunDialogOf(RunKind::kProgram);
  EXPECT_TRUE(ProgramState().Cancel);
  EXPECT_FALSE(TakeCancelRequest());  // taken by the view
}

TEST_F(ProgressDialogTest, CallbackViewReportsReceivedAndTotal) {
  std::vector<std::pair<int32_t, int32_t>> seen;
  std::vector<std::string> messages;
  CallbackProgressUi ui([&](int32_t received, int32_t total) {
    seen.emplace_back(received, total);
    return received >= 3;
  }, [&](const std::string& text) { messages.push_back(text); });
  SetProgressUi(&ui);
  ProgramState().ReceivedCount = 3;
  RunDialogOf(RunKind::kProgram);
  ui.ShowMessage("Expected = 9, Recd = 8");
  SetProgressUi(nullptr);
  ASSERT_GE(seen.size(), 2u);
  EXPECT_EQ(seen.front(), std::make_pair(0, 7));
  EXPECT_EQ(seen.back(), std::make_pair(3, 7));
  EXPECT_TRUE(ProgramState().Cancel);
  EXPECT_EQ(messages, std::vector<std::string>{"Expected = 9, Recd = 8"});
}

}  // namespace
}  // namespace velto::flash::testing
