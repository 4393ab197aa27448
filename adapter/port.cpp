// An adapter behind a byte port: inline at scale 0, a paced worker thread otherwise.
#include "adapter/port.h"

#include <algorithm>
#include <chrono>
#include <limits>


namespace velto::adapter {
namespace {

constexpr size_t kFeedChunk = 128;  // bytes the worker moves into the parser per look

bool DueBy(uint32_t due_ms, uint32_t now_ms) { return static_cast<int32_t>(now_ms - due_ms) >= 0; }

}  // namespace

Port::Port(Adapter& adapter, PortOptions options) : adapter_(adapter), options_(options) {
  if (options_.scale < 0) options_.scale = 0;
  if (options_.input_capacity == 0) options_.input_capacity = 1;
  last_due_ms_ = Now();
  if (Threaded()) worker_ = std::thread([this] { Run(); });
}

Port::~Port() {
  {
    std::lock_guard<std::mutex> lock(in_mutex_);
    stop_ = true;
  }
  in_cv_.notify_all();
  if (worker_.joinable()) worker_.join();
}

int Port::Put(const uint8_t* bytes, int count) {
  if (count <= 0) return 0;
  int taken = adapter_.faults().OnPut(count);
  if (taken <= 0) {
    WakeReaderIfDisconnected();
    return 0;
  }
  if (!Threaded()) {
    std::vector<Emission> out;
    {
      std::lock_guard<std::mutex> lock(adapter_.mutex());
      adapter_.Feed(bytes, static_cast<size_t>(taken), out);
    }
    Emit(out);
    WakeReaderIfDisconnected();
    return taken;
  }
  std::unique_lock<std::mutex> lock(in_mutex_);
  for (int i = 0; i < taken;) {
    // A full buffer holds the putter until the adapter has worked some of it off.
    in_cv_.wait(lock, [&] { return stop_ || input_.size() < options_.input_capacity; });
    if (stop_) return i;
    size_t room = options_.input_capacity - input_.size();
    size_t now = std::min(room, static_cast<size_t>(taken - i));
    input_.insert(input_.end(), bytes + i, bytes + i + now);
    i += static_cast<int>(now);
    in_cv_.notify_all();
  }
  return taken;
}

void Port::Run() {
  using Clock = std::chrono::steady_clock;
  auto deadline = Clock::now();
  for (;;) {
    std::vector<Emission> out;
    Micros cost = 0;
    {
      std::unique_lock<std::mutex> adapter_lock(adapter_.mutex());
      Micros before = adapter_.busy_time();
      bool stepped = adapter_.Step(out);
      if (!stepped) {
        adapter_lock.unlock();
        std::unique_lock<std::mutex> lock(in_mutex_);
        executing_ = false;
        in_cv_.notify_all();
        in_cv_.wait(lock, [&] { return stop_ || !input_.empty(); });
        if (stop_) return;
        size_t n = std::min(kFeedChunk, input_.size());
        std::vector<uint8_t> chunk(input_.begin(), input_.begin() + static_cast<long>(n));
        input_.erase(input_.begin(), input_.begin() + static_cast<long>(n));
        executing_ = true;
        in_cv_.notify_all();
        lock.unlock();
        adapter_lock.lock();
        adapter_.Push(chunk.data(), chunk.size());
        // An idle adapter does not bank time: pacing starts again from now.
        deadline = std::max(deadline, Clock::now());
        continue;
      }
      cost = adapter_.busy_time() - before;
    }
    Emit(out);
    WakeReaderIfDisconnected();
    deadline += std::chrono::microseconds(static_cast<int64_t>(static_cast<double>(cost) * options_.scale));
    // Paced, but a closing port does not wait out a long modelled delay.
    std::unique_lock<std::mutex> lock(in_mutex_);
    in_cv_.wait_until(lock, deadline, [&] { return stop_; });
    if (stop_) return;
  }
}

void Port::Emit(std::vector<Emission>& emissions) {
  if (emissions.empty()) return;
  bool wake = false;
  {
    std::lock_guard<std::mutex> lock(out_mutex_);
    uint32_t now = Now();
    // A waiting reader learns of a new front, held or not, so it can wait for exactly its due tick.
    wake = output_.empty();
    for (Emission& e : emissions) {
      uint32_t due = now + e.delay_ms;
      if (!DueBy(last_due_ms_, due)) due = last_due_ms_;  // held bytes keep later ones behind them
      last_due_ms_ = due;
      wake = wake || DueBy(due, now);
      output_.push_back({std::move(e.bytes), due});
    }
  }
  // One wake per put's answers, after the unlock, so the reader does not block on it at once.
  if (!wake) return;
  out_cv_.notify_one();
  if (options_.on_readable) options_.on_readable();
}

void Port::WakeReaderIfDisconnected() {
  if (!adapter_.faults().Disconnected()) return;
  // Through the lock, so a reader between its look and its wait cannot miss the wake.
  { std::lock_guard<std::mutex> lock(out_mutex_); }
  out_cv_.notify_all();
  if (options_.on_readable) options_.on_readable();
}

int Port::Read(uint8_t* buffer, int max) {
  if (adapter_.faults().Disconnected()) return -1;
  std::lock_guard<std::mutex> lock(out_mutex_);
  uint32_t now = Now();
  int got = 0;
  while (got < max && !output_.empty() && DueBy(output_.front().due_ms, now)) {
    Ready& front = output_.front();
    size_t n = std::min(static_cast<size_t>(max - got), front.bytes.size() - out_offset_);
    std::copy_n(front.bytes.begin() + static_cast<long>(out_offset_), n, buffer + got);
    got += static_cast<int>(n);
    out_offset_ += n;
    if (out_offset_ == front.bytes.size()) {
      output_.pop_front();
      out_offset_ = 0;
    }
  }
  return got;
}

bool Port::TakeReady(std::vector<uint8_t>& bytes) {
  std::lock_guard<std::mutex> lock(out_mutex_);
  if (output_.empty() || !DueBy(output_.front().due_ms, Now())) return false;
  bytes.assign(output_.front().bytes.begin() + static_cast<long>(out_offset_), output_.front().bytes.end());
  output_.pop_front();
  out_offset_ = 0;
  return true;
}

int Port::MsUntilReadable() {
  std::lock_guard<std::mutex> lock(out_mutex_);
  if (output_.empty()) return -1;
  const uint32_t now = Now();
  const uint32_t due = output_.front().due_ms;
  return DueBy(due, now) ? 0 : static_cast<int>(due - now);
}

void Port::WaitReadable(uint64_t wall_us) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::microseconds(wall_us);
  std::unique_lock<std::mutex> lock(out_mutex_);
  for (;;) {
    if (adapter_.faults().Disconnected()) return;
    if (output_.empty()) {
      // Emit and a disconnecting put wake the reader: nothing else makes bytes readable.
      if (out_cv_.wait_until(lock, deadline) == std::cv_status::timeout) return;
      continue;
    }
    const uint32_t now = Now();
    const uint32_t due = output_.front().due_ms;
    if (DueBy(due, now)) return;
    // A held answer falls due on the tick: look again then, not before.
    const auto until = std::min(deadline, Clock::now() + std::chrono::milliseconds(due - now));
    out_cv_.wait_until(lock, until);
    if (Clock::now() >= deadline) return;
  }
}

void Port::WaitIdle() {
  if (!Threaded()) return;
  std::unique_lock<std::mutex> lock(in_mutex_);
  in_cv_.wait(lock, [&] { return stop_ || (input_.empty() && !executing_); });
}

bool Port::WaitIdleFor(uint32_t wall_ms) {
  if (!Threaded()) return true;
  std::unique_lock<std::mutex> lock(in_mutex_);
  return in_cv_.wait_for(lock, std::chrono::milliseconds(wall_ms), [&] { return stop_ || (input_.empty() && !executing_); });
}

size_t Port::InputRoom() {
  if (!Threaded()) return std::numeric_limits<size_t>::max();
  std::lock_guard<std::mutex> lock(in_mutex_);
  return options_.input_capacity - std::min(options_.input_capacity, input_.size());
}

bool Port::Idle() {
  {
    std::lock_guard<std::mutex> lock(in_mutex_);
    if (!input_.empty() || executing_) return false;
  }
  std::lock_guard<std::mutex> lock(out_mutex_);
  return output_.empty();
}

void Port::FlushInput() {
  {
    std::lock_guard<std::mutex> lock(in_mutex_);
    input_.clear();
    in_cv_.notify_all();
  }
  std::lock_guard<std::mutex> lock(adapter_.mutex());
  adapter_.DropPendingInput();
}

void Port::FlushOutput() {
  std::lock_guard<std::mutex> lock(out_mutex_);
  output_.clear();
  out_offset_ = 0;
}

}  // namespace velto::adapter
