// An adapter behind a byte port: the host side puts bytes and reads answers, the adapter carries
// them out at a time scale. Scale 0 runs every packet at once on the putting thread;
// scale s > 0 runs a worker thread that spends s wall seconds per modelled second, behind a
// bounded input buffer, so Put blocks when the adapter falls behind. A real bus spends real time
// and models none: its port runs the worker at scale 0 (`worker`), so a put returns while the bus
// works, until the input buffer is full. Thread-safe: one thread may
// Put while another reads.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "adapter/adapter.h"
#include "platform/clock.h"

namespace velto::adapter {

// The largest time scale a port takes (wall seconds per modelled second): its waits stay finite.
inline constexpr double kMaxScale = 1e6;

struct PortOptions {
  double scale = 1.0;                 // wall time per adapter time; 0 = instant
  bool worker = false;                // a worker thread at scale 0 too (a real bus)
  size_t input_capacity = 4096;       // bytes the adapter buffers before Put blocks
  // The millisecond tick that held (delayed) answers fall due on; platform::TickMs when null. The
  // driver library passes its host program's clock, so a virtual clock reaches delay faults too.
  uint32_t (*tick_ms)() = nullptr;
  // Called outside the port's locks whenever a waiting reader is woken (see WaitReadable), from
  // the thread that emitted: for a reader that waits on other things too, such as a server's poll.
  std::function<void()> on_readable = nullptr;
};

class Port {
 public:
  Port(Adapter& adapter, PortOptions options);
  ~Port();
  Port(const Port&) = delete;
  Port& operator=(const Port&) = delete;

  // Hands `count` bytes to the adapter; returns how many it took (all, unless a fault says
  // otherwise). Blocks while the input buffer is full.
  int Put(const uint8_t* bytes, int count);
  // Copies up to `max` answer bytes that are ready now. -1 once disconnected.
  int Read(uint8_t* buffer, int max);
  // Takes the next ready emission whole (a server writes one packet per write). False when none.
  bool TakeReady(std::vector<uint8_t>& bytes);
  // Milliseconds on the port's clock until the output's front may be read: 0 when it may now, -1
  // when there is none.
  int MsUntilReadable();
  // Waits up to `wall_us` of real time for bytes to become ready: woken by answers as they are
  // emitted and by a disconnect, and by itself when a held answer falls due.
  void WaitReadable(uint64_t wall_us);
  // Waits until every byte put so far has been executed (scale > 0; immediate at scale 0).
  void WaitIdle();
  // The same, for at most `wall_ms` of real time; true when it got there.
  bool WaitIdleFor(uint32_t wall_ms);
  // Bytes a Put can hand over now without blocking (unbounded at scale 0): a putter that must not
  // block, such as a server's loop, puts no more than this.
  size_t InputRoom();
  // Everything put has been executed and every answer, held ones included, has been taken.
  bool Idle();
  void FlushInput();   // drops bytes put but not yet executed
  void FlushOutput();  // drops answers not yet read

  Adapter& adapter() { return adapter_; }
  double scale() const { return options_.scale; }

 private:
  void Run();                                   // the worker at scale > 0
  void Emit(std::vector<Emission>& emissions);
  void WakeReaderIfDisconnected();
  uint32_t Now() const { return options_.tick_ms ? options_.tick_ms() : platform::TickMs(); }
  bool Threaded() const { return options_.scale > 0 || options_.worker; }

  Adapter& adapter_;
  PortOptions options_;

  std::mutex in_mutex_;                          // input queue, guarded; worker and putters
  std::condition_variable in_cv_;
  std::deque<uint8_t> input_;
  bool executing_ = false;
  bool stop_ = false;

  struct Ready {
    std::vector<uint8_t> bytes;
    uint32_t due_ms;                             // platform tick at which the bytes may be read
  };
  std::mutex out_mutex_;                         // output queue; putters/worker write, reader reads
  std::condition_variable out_cv_;               // one reader waits at a time (the connection's)
  std::deque<Ready> output_;
  size_t out_offset_ = 0;                        // bytes of output_.front() already read
  uint32_t last_due_ms_ = 0;

  std::thread worker_;
};

}  // namespace velto::adapter
