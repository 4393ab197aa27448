// The process-wide state of the two streamed runs (programming and read-back), shared without
// locks by the engine's thread, the receiving thread and the progress-view thread. Every shared
// field is an atomic; the comments say which thread writes it. A counter the engine writes for
// every row and one the receiver writes for every answer sit on cache lines of their own, so
// neither thread's writes evict what the other is using.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <thread>

namespace velto::flash {

inline constexpr size_t kCacheLineBytes = 64;

// Row tags of a programming run: entry 0 is the data-flash sum, entries 1..1023 the row sums of
// instruction rows 0..1022 (tag r + 1). So a run holds at most 511 blocks of two rows.
inline constexpr int kExpectedSumEntries = 1024;
inline constexpr int kMaxProgramBlocks = (kExpectedSumEntries - 1) / 2;  // 511

// What both runs hold alike, and all that the run's skeleton (streamed_run.h) and its receiving
// loop (answer_receiver.h) touch.
struct StreamedRunState {
  std::atomic<int32_t> RunError{0};          // receiver (answer faults), engine (rc::kCancelled)
  std::atomic<bool> Stop{false};             // engine, receiver, finisher
  std::atomic<bool> ReceiverRunning{false};  // engine sets, receiver clears on exit
  std::atomic<bool> Cancel{false};           // view: cleared as it starts and is made, set on Cancel
  std::atomic<uint32_t> StartedMs{0};        // engine: the run's start (platform::TickMs), for its view
  alignas(kCacheLineBytes) std::atomic<int32_t> ReceivedCount{0};  // receiver only: good answers (rows stored)
  // The engine's thread only, never shared: the receiving thread, started by the run's start and
  // joined by its finisher (or by the next run's start).
  std::thread Receiver;
};

struct ProgramRunState : StreamedRunState {
  // engine writes entry t before the first packet tagged t; receiver reads it when t answers.
  std::array<std::atomic<uint32_t>, kExpectedSumEntries> ExpectedSums{};
  alignas(kCacheLineBytes) std::atomic<int32_t> SentCount{0};      // engine only: answers the run expects
  alignas(kCacheLineBytes) std::atomic<int32_t> ProgressRange{0};  // engine only: 2 * nBlocks + 1
};

struct ReadRunState : StreamedRunState {
  std::atomic<uint8_t*> DataFlashDest{nullptr};  // engine; receiver writes through it during a run
  std::atomic<uint32_t*> InstrDest{nullptr};     // engine; as above
  std::atomic<uint32_t> DataFlashRows{0};        // engine: rows requested, for the receiver's check
  std::atomic<uint32_t> InstrRows{0};            // engine: as above
  alignas(kCacheLineBytes) std::atomic<int32_t> ExpectedCount{0};  // engine only: dfRows + instrRows
};

// The single instances, alive from first use to process exit.
ProgramRunState& ProgramState();
ReadRunState& ReadState();

// What a progress view may touch of its run: values to read and the cancel flag.
struct ProgressLink {
  const std::atomic<int32_t>* range;
  const std::atomic<int32_t>* received;
  const std::atomic<bool>* stop;
  std::atomic<bool>* cancel;
  const std::atomic<uint32_t>* started_ms;
  const std::atomic<uint32_t>* data_flash_rows;  // read-back only; null for programming
};

inline ProgressLink LinkOf(ProgramRunState& s) {
  return {&s.ProgressRange, &s.ReceivedCount, &s.Stop, &s.Cancel, &s.StartedMs, nullptr};
}
inline ProgressLink LinkOf(ReadRunState& s) {
  return {&s.ExpectedCount, &s.ReceivedCount, &s.Stop, &s.Cancel, &s.StartedMs, &s.DataFlashRows};
}

}  // namespace velto::flash
