// ReadSMBusWord end to end: through the driver library against the in-process emulated board at
// scale 0, and over TCP against a qd5140-emu server at scale 0, next to a raw loopback round trip of
// the same sizes (10 bytes out, 11 back). The time spent in gets that came back empty (the drain's
// look under the 1 ms time-out the last receive left) is reported apart as wait_us; beyond_wait_us
// is the rest: the host's cost, plus the link's round trip over TCP.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "bench/child_process.h"
#include "bench/wait_meter.h"
#include "bus/smbus.h"
#include "driver/install.h"
#include "link/driver.h"
#include "link/packet.h"
#include "link/transaction.h"
#include "link/wire.h"

namespace {

using namespace velto;

constexpr short kRegister = 0x09;
constexpr short kTarget = 0x16;
constexpr int kWordRequestBytes = 2 + link::kPacketOverhead;  // target, command
constexpr int kWordAnswerBytes = 3 + link::kPacketOverhead;   // command echo, low, high

double Seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

void Report(benchmark::State& state, double wall_s, double wait_s) {
  using benchmark::Counter;
  const double n = static_cast<double>(state.iterations());
  state.counters["wait_us"] = Counter(wait_s * 1e6 / n);
  state.counters["beyond_wait_us"] = Counter((wall_s - wait_s) * 1e6 / n);
}

// Opens `board` through the driver library for one benchmark and reads words from it.
void ReadWordsFrom(benchmark::State& state, const std::string& board) {
  driver::InstallAsDefault();
  bench::WaitMeter meter(driver::LibraryDriver());
  link::ScopedDriver scoped(meter);
  if (meter.OpenDevice(board.c_str()) != 0) {
    state.SkipWithError(("cannot open " + board).c_str());
    return;
  }
  short word = 0;
  bus::ReadSMBusWord(kRegister, word, kTarget);  // leaves the 1 ms time-out every later read sees
  meter.Reset();
  auto t0 = std::chrono::steady_clock::now();
  for (auto _ : state) {
    if (bus::ReadSMBusWord(kRegister, word, kTarget) != 0) {
      state.SkipWithError("ReadSMBusWord failed");
      break;
    }
  }
  double wall = Seconds(std::chrono::steady_clock::now() - t0);
  Report(state, wall, meter.WaitedSeconds());
  meter.CloseDevice();
}

void BM_ReadSMBusWord_InProcess(benchmark::State& state) { ReadWordsFrom(state, "emu?scale=0"); }
BENCHMARK(BM_ReadSMBusWord_InProcess)->UseRealTime()->Unit(benchmark::kMicrosecond);

// A put-only method: no drain, no answer, so no wait at all; the host's cost of one request.
void BM_WriteSMBusWord_InProcess(benchmark::State& state) {
  driver::InstallAsDefault();
  link::SetDriver(nullptr);
  if (link::CurrentDriver().OpenDevice("emu?scale=0") != 0) {
    state.SkipWithError("cannot open emu");
    return;
  }
  for (auto _ : state) {
    if (bus::WriteSMBusWord(kRegister, 0x1234, kTarget) != 0) {
      state.SkipWithError("WriteSMBusWord failed");
      break;
    }
  }
  link::CurrentDriver().CloseDevice();
}
BENCHMARK(BM_WriteSMBusWord_InProcess)->UseRealTime()->Unit(benchmark::kMicrosecond);

// A streamed run's pattern with nothing in between: word requests put on this thread, their
// answers received on another, as fast as both go. Per request: the driver's put and get paths
// with both threads in them at once (their locks and shared state), the emulator's work and the
// receiver's wake-ups.
void BM_PutHereReceiveThere_InProcess(benchmark::State& state) {
  constexpr int kBatch = 1000;
  driver::InstallAsDefault();
  link::SetDriver(nullptr);
  if (link::CurrentDriver().OpenDevice("emu?scale=0") != 0) return state.SkipWithError("cannot open emu");
  uint8_t request[kWordRequestBytes];
  const uint8_t payload[] = {kTarget, kRegister};
  link::BuildPacket(request, link::cmd::kSmbReadWord, 2, payload);
  for (auto _ : state) {
    std::thread receiver([] {
      link::ReceiveBuffer answer;
      for (int got = 0; got < kBatch && link::ReceivePacket(answer.data(), 500) > 0; ++got) {
      }
    });
    for (int i = 0; i < kBatch; ++i) link::CurrentDriver().PutPacket(0, kWordRequestBytes, request);
    receiver.join();
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
  link::CurrentDriver().CloseDevice();
}
BENCHMARK(BM_PutHereReceiveThere_InProcess)->UseRealTime()->Unit(benchmark::kMillisecond);

std::string EmulatorBinary() {
  if (const char* path = std::getenv("VELTO_EMU_BINARY"); path && *path) return path;
  return VELTO_EMU_BINARY;
}

// Runs `body(state, board_name)` against a qd5140-emu process serving a board at `scale`.
template <typename Body>
void AgainstServer(benchmark::State& state, const char* scale, Body body) {
  bench::EmulatorServer server(EmulatorBinary(), {"--scale", scale});
  if (server.port() == 0) return state.SkipWithError("qd5140-emu did not start");
  body(state, "tcp:127.0.0.1:" + std::to_string(server.port()));
}

void BM_ReadSMBusWord_Tcp(benchmark::State& state) { AgainstServer(state, "0", ReadWordsFrom); }
BENCHMARK(BM_ReadSMBusWord_Tcp)->UseRealTime()->Unit(benchmark::kMicrosecond);

// The same request and answer without the drain before it: the transaction alone, no wait.
void RequestWordsFrom(benchmark::State& state, const std::string& board) {
  driver::InstallAsDefault();
  link::SetDriver(nullptr);
  if (link::CurrentDriver().OpenDevice(board.c_str()) != 0) {
    state.SkipWithError(("cannot open " + board).c_str());
    return;
  }
  const uint8_t payload[] = {kTarget, kRegister};
  link::ReceiveBuffer answer;
  for (auto _ : state) {
    if (link::RequestAnswer(link::cmd::kSmbReadWord, payload, link::answer::kWord, answer, link::Drain::kNo) != 0) {
      state.SkipWithError("RequestAnswer failed");
      break;
    }
  }
  link::CurrentDriver().CloseDevice();
}

void BM_RequestAnswerNoDrain_Tcp(benchmark::State& state) { AgainstServer(state, "0", RequestWordsFrom); }
BENCHMARK(BM_RequestAnswerNoDrain_Tcp)->UseRealTime()->Unit(benchmark::kMicrosecond);

// At scale 1 the adapter's worker thread produces the answer after its modelled time: in process it
// wakes the connection directly, over TCP it wakes the server, which writes the answer out. The two
// side by side show what serving a paced board over TCP adds to a transaction.
void BM_RequestAnswerNoDrain_InProcessScale1(benchmark::State& state) { RequestWordsFrom(state, "emu?scale=1"); }
BENCHMARK(BM_RequestAnswerNoDrain_InProcessScale1)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_RequestAnswerNoDrain_TcpScale1(benchmark::State& state) { AgainstServer(state, "1", RequestWordsFrom); }
BENCHMARK(BM_RequestAnswerNoDrain_TcpScale1)->UseRealTime()->Unit(benchmark::kMicrosecond);

// The floor over loopback: write a word request's 10 bytes, read a word answer's 11.
void BM_RawLoopbackRoundTrip(benchmark::State& state) {
  bench::RawAnswerer answerer(kWordRequestBytes, kWordAnswerBytes);
  int fd = answerer.port() ? bench::ConnectLoopback(answerer.port()) : -1;
  if (fd < 0) {
    state.SkipWithError("no loopback peer");
    return;
  }
  uint8_t request[kWordRequestBytes] = {link::kStartByte};
  uint8_t answer[kWordAnswerBytes];
  const bool idle_first = state.range(0) != 0;
  for (auto _ : state) {
    if (idle_first) {
      // As a ReadSMBusWord does, spend 1 ms idle before the request; only the round trip is timed.
      state.PauseTiming();
      ::usleep(1000);
      state.ResumeTiming();
    }
    if (!bench::WriteAll(fd, request, sizeof request) || !bench::ReadAll(fd, answer, sizeof answer)) {
      state.SkipWithError("loopback peer went away");
      break;
    }
  }
  ::close(fd);
}
BENCHMARK(BM_RawLoopbackRoundTrip)->Arg(0)->Arg(1)->ArgName("idle_first")->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
