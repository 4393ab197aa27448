// The floor under a streamed run's host CPU on this machine: a program that does nothing but what
// every run must, the mandated pauses and one hand-off to a waiting receiving thread per answer,
// with a run's counts spread evenly over its packets. A run's host figure over this one, measured
// side by side, is what the control adds beyond the kernel's cost of the run's shape. Over TCP the
// floor also carries every packet in one write to a loopback peer in another process, which sends
// each answer back for the receiving thread to read.
#pragma once

#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "bench/child_process.h"
#include "bench/thread_cpu_meter.h"
#include "platform/clock.h"

namespace velto::bench {

struct RunShape {
  int packets = 0;
  int answers = 0;
  int pauses = 0;
  uint32_t pause_ms = 0;
};

// True when the `n`th of `count` events spread evenly over `packets` falls on packet `i`.
inline bool FallsOn(int i, int count, int packets) {
  return static_cast<int64_t>(i) * count / packets != static_cast<int64_t>(i + 1) * count / packets;
}

// CPU seconds of both threads for one run of `shape`.
inline double RunFloorSeconds(const RunShape& shape) {
  std::mutex mutex;
  std::condition_variable ready_cv;
  int ready = 0;
  bool done = false;
  double receiver = 0;
  std::thread receiving([&] {
    const double t0 = ThreadCpuSeconds();
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
      ready_cv.wait_for(lock, std::chrono::milliseconds(500), [&] { return ready > 0 || done; });
      if (ready > 0) {
        --ready;
      } else if (done) {
        break;
      }
    }
    receiver = ThreadCpuSeconds() - t0;
  });
  const double t0 = ThreadCpuSeconds();
  for (int i = 0; i < shape.packets; ++i) {
    if (FallsOn(i, shape.answers, shape.packets)) {
      {
        std::lock_guard<std::mutex> lock(mutex);
        ++ready;
      }
      ready_cv.notify_one();
    }
    if (FallsOn(i, shape.pauses, shape.packets)) platform::SleepMs(shape.pause_ms);
  }
  const double caller = ThreadCpuSeconds() - t0;
  {
    std::lock_guard<std::mutex> lock(mutex);
    done = true;
  }
  ready_cv.notify_one();
  receiving.join();
  return caller + receiver;
}

// The same over loopback TCP: packets of `packet_bytes` written one per write, answers of
// `answer_bytes` read by a receiving thread that blocks in read. -1 when no peer could be started.
inline double RunLoopbackFloorSeconds(const RunShape& shape, int packet_bytes, int answer_bytes) {
  RawAnswerer peer(packet_bytes, answer_bytes);
  const int fd = peer.port() ? ConnectLoopback(peer.port()) : -1;
  if (fd < 0) return -1;
  double receiver = 0;
  std::thread receiving([&] {
    const double t0 = ThreadCpuSeconds();
    std::vector<char> answer(static_cast<size_t>(answer_bytes));
    for (int i = 0; i < shape.answers && ReadAll(fd, answer.data(), answer_bytes); ++i) {
    }
    receiver = ThreadCpuSeconds() - t0;
  });
  std::vector<char> packet(static_cast<size_t>(packet_bytes), 0x55);
  const double t0 = ThreadCpuSeconds();
  for (int i = 0; i < shape.packets; ++i) {
    packet[0] = FallsOn(i, shape.answers, shape.packets) ? 1 : 0;  // the peer answers this one
    WriteAll(fd, packet.data(), packet_bytes);
    if (FallsOn(i, shape.pauses, shape.packets)) platform::SleepMs(shape.pause_ms);
  }
  const double caller = ThreadCpuSeconds() - t0;
  receiving.join();
  ::close(fd);
  return caller + receiver;
}

}  // namespace velto::bench
