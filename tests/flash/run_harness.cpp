// The engine tests' clock, driver wrapper and recording progress UI.
#include "tests/flash/run_harness.h"

#include <chrono>

#include "flash/progress_dialog.h"
#include "flash/run_state.h"

namespace velto::flash::testing {

// Only a reference to the inner driver is kept, so it must outlive this wrapper. The destructor
// leaves no driver in force; it does not restore an earlier one.
IdleTrackingDriver::IdleTrackingDriver(link::Driver& inner) : inner_(inner) { link::SetDriver(this); }
IdleTrackingDriver::~IdleTrackingDriver() { link::SetDriver(nullptr); }

int IdleTrackingDriver::PutPacket(int channel, int count, const uint8_t* bytes) {
  // The counter is odd while a put is under way and even between puts, so one put takes it from 0
  // through 1 to 2.
  put_gen_.fetch_add(1);
  int put = inner_.PutPacket(channel, count, bytes);
  put_gen_.fetch_add(1);
  if (on_put) on_put(std::vector<uint8_t>(bytes, bytes + count));
  return put;
}

int IdleTrackingDriver::GetPacket(int channel, int count, uint8_t* buffer) {
  // Taken before the read, so that a put landing meanwhile is not missed: if 4 is loaded and a put
  // moves the counter to 6, storing 4 leaves Idle() false. An odd value is not stored, because the
  // read overlapped a put.
  const uint64_t gen = put_gen_.load();
  int got = inner_.GetPacket(channel, count, buffer);
  if (got < count) {
    if (gen % 2 == 0) idle_gen_.store(gen);
    // Under a virtual clock an empty look returns at once; give the processor away so that a
    // receiver at raised (real-time) priority does not starve the engine.
    std::this_thread::sleep_for(std::chrono::microseconds(50));
  }
  return got;
}

int IdleTrackingDriver::FlushTransmitBuffer(int channel, int arg) {
  transmit_flushes_.fetch_add(1);
  if (channel != 0 || arg != 1) odd_transmit_flush_.store(true);
  return inner_.FlushTransmitBuffer(channel, arg);
}

// Returns once no receiver runs or, unless told to wait for it to leave, once the receiver has
// emptied the driver. After three real seconds it gives up without reporting anything.
void RunClock::Settle(bool until_receiver_left) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  while (std::chrono::steady_clock::now() < deadline) {
    const bool receiving = ProgramState().ReceiverRunning || ReadState().ReceiverRunning;
    if (!receiving || (!until_receiver_left && driver_ && driver_->Idle())) return;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
}

void RunClock::SleepMs(uint32_t ms) {
  if (std::this_thread::get_id() == engine_) {
    // The hook runs before settling, so the receiver can still react to what a test does here
    // before the wait is counted.
    if (on_engine_wait) on_engine_wait(ms);
    // The 20 ms looks wait for the receiver to leave: let it, so that one look is counted.
    if (ms >= 20) Settle(ms == 20);
    engine_slept_.fetch_add(ms);
  } else if (ms >= kProgressPollMs) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  VirtualClock::SleepMs(ms);
}

class RecordingView : public ProgressView {
 public:
  // The view keeps an index, not a pointer, because views_ may move its elements when it grows.
  RecordingView(RecordingUi& ui, size_t index) : ui_(ui), index_(index) {}
  void Open(const ProgressInfo& info) override {
    {
      std::lock_guard lock(ui_.mutex_);
      ui_.views_[index_].info = info;
    }
    // Set only after the info is stored, so whoever sees a view opened also finds its info.
    ui_.opened_ = true;
  }
  bool Poll(int32_t received) override {
    std::lock_guard lock(ui_.mutex_);
    ui_.views_[index_].polls.push_back(received);
    return ui_.cancel_at >= 0 && received >= ui_.cancel_at;
  }
  void Close(bool cancelled) override {
    std::lock_guard lock(ui_.mutex_);
    ui_.views_[index_].closed = true;
    ui_.views_[index_].cancelled = cancelled;
  }

 private:
  RecordingUi& ui_;
  size_t index_;
};

RecordingUi::RecordingUi() { SetProgressUi(this); }
RecordingUi::~RecordingUi() {
  // The view thread writes into this object, so it has to finish before the UI is withdrawn and
  // the members go.
  JoinProgressDialog();
  SetProgressUi(nullptr);
}

std::unique_ptr<ProgressView> RecordingUi::CreateView(RunKind) {
  std::lock_guard lock(mutex_);
  views_.emplace_back();
  return std::make_unique<RecordingView>(*this, views_.size() - 1);
}

void RecordingUi::ShowMessage(const std::string& text) {
  std::lock_guard lock(mutex_);
  messages_.push_back(text);
}

std::vector<RecordingUi::Seen> RecordingUi::views() const {
  std::lock_guard lock(mutex_);
  return views_;
}

std::vector<std::string> RecordingUi::messages() const {
  std::lock_guard lock(mutex_);
  return messages_;
}

// The flag is never reset, so with several runs on one recorder it answers for the first view that
// opened.
bool RecordingUi::WaitOpened() const {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  while (!opened_ && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(std::chrono::microseconds(100));
  return opened_;
}

}  // namespace velto::flash::testing
