// A Ctrl-C that comes too late to stop a streamed run: the run ends by its own result, the user is
// told, and the request does not linger to cancel the next run. At scale 0 a run ends before a
// signal could be timed into its last answers, so the test asks for the cancel as the signal
// handler would, after the run and while its view is closing.
#include <gtest/gtest.h>

#include <cstdlib>

#include "cli/verbs/method_files.h"
#include "cli/session/session.h"
#include "cli/verbs/verbs.h"
#include "flash/progress_dialog.h"
#include "flash/progress_view.h"
#include "flash/run_state.h"

namespace velto::cli::testing {
namespace {

using flash::RunKind;

// ProgramFlash of the whole data flash and 32 instruction words, as `call ProgramFlash` runs it.
const std::vector<std::string> kProgramFlashArgs = {"0x4000", "0", "size:2048", "2048", "64", "size:32", "32", "0x17"};

class LateCancel : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("VELTO_EMU_SCALE", "0", 1);
    options_.board = "emu";
    options_.output.verbosity = Verbosity::kQuiet;
    flash::TakeCancelRequest();
  }
  void TearDown() override {
    flash::TakeCancelRequest();
    flash::ProgramState().Cancel = false;
    flash::ReadState().Cancel = false;
  }
  int ProgramFlash(Session& session) { return RunMethod(session, "ProgramFlash", kProgramFlashArgs); }

  GlobalOptions options_;
};

TEST_F(LateCancel, ACancelTheRunDidNotActOnIsSeenOnceAndByItsRunOnly) {
  Session session(options_);
  ASSERT_EQ(ProgramFlash(session), kExitOk);
  EXPECT_FALSE(flash::TakeUnheededCancel(RunKind::kProgram));  // no Ctrl-C: nothing to tell

  // Ctrl-C once the view has closed: a request no view takes.
  flash::RequestCancel();
  EXPECT_TRUE(flash::TakeUnheededCancel(RunKind::kProgram));
  EXPECT_FALSE(flash::TakeUnheededCancel(RunKind::kProgram));  // taken

  // Ctrl-C while the finisher waited for the last answers: the view set the run's flag.
  flash::ProgramState().Cancel = true;
  EXPECT_TRUE(flash::TakeUnheededCancel(RunKind::kProgram));
  EXPECT_FALSE(flash::TakeUnheededCancel(RunKind::kRead));
}

TEST_F(LateCancel, TheUserIsToldWhenTheRunFinishedAnyway) {
  struct Case {
    const char* name;
    bool cancel;
    bool finished;
    bool told;
  } cases[] = {
      {"late Ctrl-C, run finished", true, true, true},
      {"late Ctrl-C, run failed", true, false, false},
      {"no Ctrl-C", false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.cancel) flash::RequestCancel();
    ::testing::internal::CaptureStderr();
    NoteLateCancel(RunKind::kProgram, c.finished);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.find(kLateCancelText) != std::string::npos, c.told) << err;
    EXPECT_FALSE(flash::TakeUnheededCancel(RunKind::kProgram));  // taken either way
  }
}

TEST_F(LateCancel, ALateCancelDoesNotCancelTheNextRun) {
  Session session(options_);
  flash::RequestCancel();  // came after the last run's view had closed
  NoteLateCancel(RunKind::kProgram, true);
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(ProgramFlash(session), kExitOk);
  EXPECT_EQ(::testing::internal::GetCapturedStderr().find("result 34"), std::string::npos);
}

}  // namespace
}  // namespace velto::cli::testing
