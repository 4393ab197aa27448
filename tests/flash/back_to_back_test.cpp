// A run that starts right after another of its kind: the earlier run's view thread may not have
// looked at its stop flag yet when the next run clears it. It must still close, and the next run
// must not wait on it forever.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "flash/program_engine.h"
#include "flash/progress_dialog.h"
#include "flash/read_engine.h"
#include "link/result_codes.h"
#include "tests/flash/engine_fixture.h"

namespace velto::flash::testing {
namespace {

namespace rc = link::rc;
using namespace std::chrono_literals;

// A view thread held while `hold` is set, at the view's creation or in its Open: the view thread of
// a run that is slow to be scheduled, still before it takes the run's cancel flag for its own
// (kCreate) or before its first look at the run when the run has already ended (kOpen).
class HeldUi : public ProgressUi {
 public:
  enum class At { kCreate, kOpen };
  explicit HeldUi(At at) : at_(at) { SetProgressUi(this); }
  ~HeldUi() override {
    hold = false;
    JoinProgressDialog();
    SetProgressUi(nullptr);
  }
  std::unique_ptr<ProgressView> CreateView(RunKind) override {
    if (at_ == At::kCreate) Wait();
    return std::make_unique<View>(*this);
  }
  void ShowMessage(const std::string&) override {}

  std::atomic<bool> hold{false};
  std::atomic<bool> opened{false};

 private:
  void Wait() {
    while (hold) std::this_thread::sleep_for(100us);
  }
  struct View : ProgressView {
    explicit View(HeldUi& ui) : ui(ui) {}
    void Open(const ProgressInfo&) override {
      ui.opened = true;
      if (ui.at_ == At::kOpen) ui.Wait();
    }
    bool Poll(int32_t) override { return false; }
    void Close(bool) override {}
    HeldUi& ui;
  };
  const At at_;
};

struct BackToBack {
  const char* name;
  std::function<int()> run;
  std::function<std::atomic<bool>&()> stop;    // the run's stop flag
  std::function<std::atomic<bool>&()> cancel;  // the run's cancel flag
};

std::vector<uint8_t>& Instr() {
  static std::vector<uint8_t> instr = InstrBytes(Words(64, 3));
  return instr;
}

const BackToBack kRuns[] = {
    {"Program",
     [] {
       std::vector<uint8_t> df(2048, 0xFF);
       return ProgramTarget(Instr().data(), 64, 0x4000, df.data(), 2048, 64, 0x17);
     },
     []() -> std::atomic<bool>& { return ProgramState().Stop; },
     []() -> std::atomic<bool>& { return ProgramState().Cancel; }},
    {"ReadBack",
     [] {
       std::vector<uint32_t> words(64);
       return ReadTarget(0x200, 2, 0, 0x17, nullptr, words.data());
     },
     []() -> std::atomic<bool>& { return ReadState().Stop; },
     []() -> std::atomic<bool>& { return ReadState().Cancel; }},
};

void PrintTo(const BackToBack& runs, std::ostream* out) { *out << runs.name; }

class BackToBackRuns : public EngineTest, public ::testing::WithParamInterface<BackToBack> {};

TEST_P(BackToBackRuns, TheSecondRunDoesNotWaitForeverOnTheFirstRunsView) {
  HeldUi held(HeldUi::At::kOpen);
  held.hold = true;
  ASSERT_EQ(GetParam().run(), rc::kOk);
  // The run does not wait for its view: under load its thread may open it only after the return.
  const auto open_by = std::chrono::steady_clock::now() + 10s;
  while (!held.opened && std::chrono::steady_clock::now() < open_by) std::this_thread::sleep_for(100us);
  ASSERT_TRUE(held.opened) << "the first run's view never opened";

  // Let the first view go once the second run has begun (or would have begun by now), and break a
  // deadlock with the second run's stop flag so that the failure is reported, not hung.
  std::atomic<bool> second_done{false}, deadlocked{false};
  std::thread helper([&] {
    std::atomic<bool>& stop = GetParam().stop();
    const auto give_up = std::chrono::steady_clock::now() + 300ms;
    while (stop && std::chrono::steady_clock::now() < give_up) std::this_thread::sleep_for(100us);
    held.hold = false;
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!second_done && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
    if (!second_done) {
      deadlocked = true;
      stop = true;
    }
  });
  const int second = GetParam().run();
  second_done = true;
  helper.join();
  EXPECT_FALSE(deadlocked) << "the second run waited on the first run's view";
  if (!deadlocked) {
    EXPECT_EQ(second, rc::kOk);
  }
}

// A cancelled run leaves its flag set for its view's host to see; the next run's view takes the
// flag over and clears it. A run must not take the old flag for a Cancel of its own while its view
// thread is still on its way.
TEST_P(BackToBackRuns, AnEarlierRunsCancelDoesNotCancelTheNextRun) {
  GetParam().cancel() = true;
  HeldUi held(HeldUi::At::kCreate);
  held.hold = true;
  // Let the view be created once the run has ended, or after a while (then the run waits for it).
  std::atomic<bool> run_done{false};
  std::thread helper([&] {
    const auto give_up = std::chrono::steady_clock::now() + 2s;
    while (!run_done && std::chrono::steady_clock::now() < give_up) std::this_thread::sleep_for(100us);
    held.hold = false;
  });
  const int result = GetParam().run();
  run_done = true;
  helper.join();
  EXPECT_EQ(result, rc::kOk);
}

INSTANTIATE_TEST_SUITE_P(BothKinds, BackToBackRuns, ::testing::ValuesIn(kRuns),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace velto::flash::testing
