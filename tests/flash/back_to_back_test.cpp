// A run that starts right after another of its kind: the earlier run's view thread may not have
// looked at its stop flag yet when the next run clears it. It must still close, and the next run
// must not wait on it forever. And a cancel the earlier run's view set must not cancel the next
// run, however slow that run's view thread is to make its view.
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

// A view whose Open waits while `hold` is set: the view thread of a run that is slow to be
// scheduled, still before its first look at the run when the run has already ended.
class HeldOpenUi : public ProgressUi {
 public:
  HeldOpenUi() { SetProgressUi(this); }
  ~HeldOpenUi() override {
    hold = false;
    JoinProgressDialog();
    SetProgressUi(nullptr);
  }
  std::unique_ptr<ProgressView> CreateView(RunKind) override { return std::make_unique<View>(*this); }
  void ShowMessage(const std::string&) override {}

  // Waits (real time, bounded) until the view has opened; true when it has.
  bool WaitOpened() const {
    const auto deadline = std::chrono::steady_clock::now() + 3s;
    while (!opened && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(100us);
    return opened;
  }

  std::atomic<bool> hold{false};
  std::atomic<bool> opened{false};

 private:
  struct View : ProgressView {
    explicit View(HeldOpenUi& ui) : ui(ui) {}
    void Open(const ProgressInfo&) override {
      ui.opened = true;
      while (ui.hold) std::this_thread::sleep_for(100us);
    }
    bool Poll(int32_t) override { return false; }
    void Close(bool) override {}
    HeldOpenUi& ui;
  };
};

struct BackToBack {
  const char* name;
  std::function<int()> run;
  std::function<std::atomic<bool>&()> stop;  // the run's stop flag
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
     []() -> std::atomic<bool>& { return ProgramState().Stop; }},
    {"ReadBack",
     [] {
       std::vector<uint32_t> words(64);
       return ReadTarget(0x200, 2, 0, 0x17, nullptr, words.data());
     },
     []() -> std::atomic<bool>& { return ReadState().Stop; }},
};

void PrintTo(const BackToBack& runs, std::ostream* out) { *out << runs.name; }

class BackToBackRuns : public EngineTest, public ::testing::WithParamInterface<BackToBack> {};

TEST_P(BackToBackRuns, TheSecondRunDoesNotWaitForeverOnTheFirstRunsView) {
  HeldOpenUi held;
  held.hold = true;
  ASSERT_EQ(GetParam().run(), rc::kOk);
  // Under a virtual clock the run may end before its view thread was scheduled at all.
  ASSERT_TRUE(held.WaitOpened()) << "the first run's view never opened";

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

INSTANTIATE_TEST_SUITE_P(BothKinds, BackToBackRuns, ::testing::ValuesIn(kRuns),
                         [](const auto& info) { return std::string(info.param.name); });

// A UI whose views are slow to be made: CreateView returns once `made` is set (or after a bound),
// as a view thread that a loaded machine schedules late.
class SlowToCreateUi : public ProgressUi {
 public:
  SlowToCreateUi() { SetProgressUi(this); }
  ~SlowToCreateUi() override {
    made = true;
    JoinProgressDialog();
    SetProgressUi(nullptr);
  }
  std::unique_ptr<ProgressView> CreateView(RunKind) override {
    const auto deadline = std::chrono::steady_clock::now() + 2s;
    while (!made && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(100us);
    return nullptr;
  }
  void ShowMessage(const std::string&) override {}

  std::atomic<bool> made{false};
};

struct LeftCancel {
  const char* name;
  std::function<int()> run;
  std::function<std::atomic<bool>&()> cancel;  // the run's cancel flag
  uint16_t after_first_look;                   // a tag put only once the engine has looked at it
};

const LeftCancel kLeftCancels[] = {
    {"Program",  // two blocks: block 1, the engine's look, then block 0 (tags 1 and 2)
     [] {
       static std::vector<uint8_t> instr = InstrBytes(Words(128, 4));
       std::vector<uint8_t> df(2048, 0xFF);
       return ProgramTarget(instr.data(), 128, 0x4000, df.data(), 2048, 64, 0x17);
     },
     []() -> std::atomic<bool>& { return ProgramState().Cancel; }, 1},
    {"ReadBack", kRuns[1].run, []() -> std::atomic<bool>& { return ReadState().Cancel; }, 0x1201},
};

void PrintTo(const LeftCancel& c, std::ostream* out) { *out << c.name; }

class CancelLeftByTheLastRun : public EngineTest, public ::testing::WithParamInterface<LeftCancel> {};

TEST_P(CancelLeftByTheLastRun, DoesNotCancelTheNextRunOnceItsViewIsStarted) {
  const LeftCancel& c = GetParam();
  SlowToCreateUi slow;
  tracker.on_put = [&](const std::vector<uint8_t>& put) {
    if (link::PacketTag(put.data()) == c.after_first_look) slow.made = true;
  };
  c.cancel() = true;  // the last run's view set it after that run's last look
  EXPECT_EQ(c.run(), rc::kOk);
}

INSTANTIATE_TEST_SUITE_P(BothKinds, CancelLeftByTheLastRun, ::testing::ValuesIn(kLeftCancels),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace velto::flash::testing
