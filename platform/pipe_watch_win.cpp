// PipeWatch on Windows: a thread per pipe reads it to its end into one queue, which Wait takes
// from. The threads share the queue with the watch, not the watch itself, so a thread whose
// writer outlives the watch ends on its own when the pipe does.
#include "platform/pipe_watch.h"

#include <windows.h>
#include <io.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

namespace velto::platform {
namespace {

constexpr DWORD kReadChunk = 4096;

}  // namespace

struct PipeWatch::State {
  std::mutex lock;
  std::condition_variable changed;
  std::deque<PipeOutput> outputs;  // under `lock`
  size_t watched = 0;              // pipes whose end Wait has not handed out yet, under `lock`
};

namespace {

void Push(PipeWatch::State& state, PipeOutput output) {
  std::lock_guard<std::mutex> hold(state.lock);
  state.outputs.push_back(std::move(output));
  state.changed.notify_all();
}

// Reads `fd` to its end (its writer gone or the pipe broken), then closes it.
void ReadToEnd(std::shared_ptr<PipeWatch::State> state, int fd, size_t tag) {
  const HANDLE pipe = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
  char buffer[kReadChunk];
  DWORD got = 0;
  while (pipe != INVALID_HANDLE_VALUE && ::ReadFile(pipe, buffer, sizeof buffer, &got, nullptr) && got > 0) {
    Push(*state, {tag, std::string(buffer, got)});
  }
  ::_close(fd);
  Push(*state, {tag, {}, true});
}

}  // namespace

PipeWatch::PipeWatch() : state_(std::make_shared<State>()) {}

// The threads hold the state; each ends with its pipe.
PipeWatch::~PipeWatch() = default;

void PipeWatch::Add(int fd, size_t tag) {
  {
    std::lock_guard<std::mutex> hold(state_->lock);
    ++state_->watched;
  }
  std::thread(ReadToEnd, state_, fd, tag).detach();
}

size_t PipeWatch::watching() const {
  std::lock_guard<std::mutex> hold(state_->lock);
  return state_->watched;
}

std::vector<PipeOutput> PipeWatch::Wait(int timeout_ms) {
  std::unique_lock<std::mutex> hold(state_->lock);
  std::vector<PipeOutput> outputs;
  if (state_->watched == 0) return outputs;
  state_->changed.wait_for(hold, std::chrono::milliseconds(timeout_ms), [&] { return !state_->outputs.empty(); });
  for (PipeOutput& output : state_->outputs) {
    if (output.ended) --state_->watched;
    outputs.push_back(std::move(output));
  }
  state_->outputs.clear();
  return outputs;
}

}  // namespace velto::platform
