// The programming engine against the emulated board: a full run at emulator scale 1 set beside
// the emulator's own modelled busy time (the ratio says how much the host's pacing adds), and the
// host CPU spent per packet at scale 0, in process and over TCP to a qd5140-emu server: the whole
// process's CPU beside the host's alone (the caller's and the receiver's threads, less the emulator's
// share where it runs in process).
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "bench/child_process.h"
#include "bench/run_floor.h"
#include "bench/thread_cpu_meter.h"
#include "automation/automation.h"
#include "driver/emulated_board.h"
#include "driver/install.h"
#include "emu/board.h"
#include "emu/port.h"
#include "flash/flash_methods.h"
#include "flash/program_engine.h"
#include "flash/progress_view.h"
#include "target/target_commands.h"
#include "link/driver.h"
#include "platform/clock.h"

namespace {

using namespace velto;

constexpr int kFullWords = 768 * 32;
constexpr uint16_t kLastRowDevice = 0x0300;

struct HostArrays {
  explicit HostArrays(int words) : df(2048), instr(static_cast<size_t>(words)) {
    for (size_t i = 0; i < df.size(); ++i) df[i] = static_cast<uint8_t>(i * 13);
    for (size_t i = 0; i < instr.size(); ++i) instr[i] = (static_cast<uint32_t>(i) * 2654435761u >> 9) & 0x3FFFFF;
  }
  short Program() { return flash::ProgramFlash(0x4000, 0, df, 0, 64, bus::WordsIn(instr), 0, 0x17); }
  std::vector<uint8_t> df;
  std::vector<uint32_t> instr;
};

bool Open(const char* board_name) {
  driver::InstallAsDefault();
  flash::SetProgressUi(&flash::SilentProgressUi());
  if (link::CurrentDriver().OpenDevice(board_name) != 0) return false;
  emu::Board* board = driver::OpenEmulatedBoard();
  std::lock_guard lock(board->mutex());
  board->chip().set_device_type(kLastRowDevice);
  return true;
}

emu::Micros BusyTime() {
  emu::Board* board = driver::OpenEmulatedBoard();
  std::lock_guard lock(board->mutex());
  return board->busy_time();
}

void BM_FullRunAtScale1(benchmark::State& state) {
  if (!Open("emu?scale=1")) return state.SkipWithError("cannot open the emulated board");
  HostArrays arrays(kFullWords);
  double modelled_s = 0;
  double wall_s = 0;
  for (auto _ : state) {
    const emu::Micros busy0 = BusyTime();
    const auto t0 = std::chrono::steady_clock::now();
    if (arrays.Program() != 0) state.SkipWithError("the run failed");
    wall_s += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    modelled_s += static_cast<double>(BusyTime() - busy0) / 1e6;
  }
  state.counters["modelled_s"] = modelled_s / static_cast<double>(state.iterations());
  state.counters["wall_over_modelled"] = modelled_s > 0 ? wall_s / modelled_s : 0;
  link::CurrentDriver().CloseDevice();
}
BENCHMARK(BM_FullRunAtScale1)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

double ProcessCpuSeconds() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// What one streamed run cost in CPU: the whole process, the caller's thread (engine, puts and, in
// process, the emulator executing each put), the receiving thread, and the emulator's share.
struct RunCpu {
  double process = 0;
  double caller = 0;
  double receiver = 0;
  double emulator = 0;
  double pauses = 0;  // the caller's mandated 5 ms pauses, at what one costs on this machine
  double floor = 0;   // the same runs' shape with nothing else done (bench/run_floor.h)
  double packets = 0;
};

// CPU the calling thread spends in one of the engine's pauses after a row or a block: the kernel's
// cost of a blocking sleep, the same whatever the control does around it.
double PauseCpuSeconds() {
  constexpr int kSamples = 50;
  const double t0 = bench::ThreadCpuSeconds();
  for (int i = 0; i < kSamples; ++i) platform::SleepMs(flash::kRowPauseMs);
  return (bench::ThreadCpuSeconds() - t0) / kSamples;
}

// The pauses of one run of HostArrays: one after each data-flash row (none is erased) and one
// after each instruction block.
constexpr int kPausesPerRun = 2048 / target::kDataFlashRowBytes + kFullWords / (2 * target::kWordsPerRow);
// Its answers: one row sum per instruction row and the data-flash sum.
constexpr int kAnswersPerRun = kFullWords / target::kWordsPerRow + 1;

// The floor of one run that put `packets` packets of `put_bytes` bytes in all and whose receiver
// got `answer_bytes`: in process, or with the link's bytes over loopback TCP.
enum class FloorLink { kInProcess, kLoopback };

double FloorSeconds(FloorLink link, int packets, uint64_t put_bytes, uint64_t answer_bytes) {
  const bench::RunShape shape{packets, kAnswersPerRun, kPausesPerRun, flash::kRowPauseMs};
  if (link == FloorLink::kInProcess) return bench::RunFloorSeconds(shape);
  const int packet_size = static_cast<int>(put_bytes / static_cast<uint64_t>(std::max(packets, 1)));
  const int answer_size = static_cast<int>(answer_bytes / kAnswersPerRun);
  return bench::RunLoopbackFloorSeconds(shape, std::max(packet_size, 1), std::max(answer_size, 1));
}

RunCpu MeasureRuns(benchmark::State& state, HostArrays& arrays, bench::ThreadCpuMeter& meter, FloorLink link) {
  RunCpu cpu;
  const double r0 = meter.ReceiverSeconds();
  const uint64_t p0 = meter.Puts();
  for (auto _ : state) {
    const uint64_t puts0 = meter.Puts();
    const uint64_t bytes0 = meter.PutBytes();
    const uint64_t received0 = meter.ReceivedBytes();
    const double process0 = ProcessCpuSeconds();
    const double caller0 = bench::ThreadCpuSeconds();
    if (arrays.Program() != 0) state.SkipWithError("the run failed");
    cpu.caller += bench::ThreadCpuSeconds() - caller0;
    cpu.process += ProcessCpuSeconds() - process0;
    // Alternating with the runs, so both see the same machine.
    const int packets = static_cast<int>(meter.Puts() - puts0);
    cpu.floor += FloorSeconds(link, packets, meter.PutBytes() - bytes0, meter.ReceivedBytes() - received0);
  }
  cpu.receiver = meter.ReceiverSeconds() - r0;
  cpu.pauses = PauseCpuSeconds() * kPausesPerRun * static_cast<double>(state.iterations());
  cpu.packets = static_cast<double>(meter.Puts() - p0);
  return cpu;
}

void Report(benchmark::State& state, const RunCpu& cpu) {
  auto per_packet = [&](double seconds) { return cpu.packets > 0 ? seconds * 1e6 / cpu.packets : 0; };
  const double host = cpu.caller + cpu.receiver - cpu.emulator;
  state.counters["packets_per_run"] = cpu.packets / static_cast<double>(state.iterations());
  state.counters["cpu_us_per_packet"] = per_packet(cpu.process);  // the whole process
  state.counters["host_us_per_packet"] = per_packet(host);        // caller + receiver - emulator
  state.counters["caller_us_per_packet"] = per_packet(cpu.caller);
  state.counters["receiver_us_per_packet"] = per_packet(cpu.receiver);
  if (cpu.emulator > 0) state.counters["emulator_us_per_packet"] = per_packet(cpu.emulator);
  state.counters["pauses_us_per_packet"] = per_packet(cpu.pauses);  // part of caller_us
  state.counters["host_beyond_pauses_us_per_packet"] = per_packet(host - cpu.pauses);
  state.counters["floor_us_per_packet"] = per_packet(cpu.floor);
  state.counters["host_over_floor"] = cpu.floor > 0 ? host / cpu.floor : 0;
}

// The emulator's share of the caller's thread in process: the same puts replayed into a fresh board
// behind a port at scale 0, on this thread, with no reader waiting. What the port does to wake a
// waiting receiver is not replayed, so it stays counted as the host's (an overstatement).
double EmulatorReplaySeconds(const std::vector<std::vector<uint8_t>>& puts, int runs) {
  constexpr int kReplays = 3;
  double best = 0;
  for (int replay = 0; replay < kReplays; ++replay) {
    emu::Board board;
    board.chip().set_device_type(kLastRowDevice);
    emu::EmulatedPort port(board, emu::PortOptions{.scale = 0.0});
    const double t0 = bench::ThreadCpuSeconds();
    for (int run = 0; run < runs; ++run) {
      for (const auto& put : puts) port.Put(put.data(), static_cast<int>(put.size()));
      port.FlushOutput();
    }
    const double spent = bench::ThreadCpuSeconds() - t0;
    if (replay == 0 || spent < best) best = spent;
  }
  return best;
}

// In process at scale 0: the emulator runs on the caller's thread, inside each put. Its share is
// measured by a replay and taken out of the host's figure.
void BM_HostCpuPerPacketAtScale0(benchmark::State& state) {
  driver::InstallAsDefault();
  bench::ThreadCpuMeter meter(driver::LibraryDriver());
  link::ScopedDriver scoped(meter);
  if (!Open("emu?scale=0")) return state.SkipWithError("cannot open the emulated board");
  HostArrays arrays(kFullWords);
  meter.KeepPuts(true);
  arrays.Program();  // a first run, kept for the replay; not measured
  meter.KeepPuts(false);
  RunCpu cpu = MeasureRuns(state, arrays, meter, FloorLink::kInProcess);
  const double one_run_puts = static_cast<double>(meter.KeptPuts().size());
  const int runs = static_cast<int>(state.iterations());
  // Scaled when a measured run put a different number of packets than the kept one.
  cpu.emulator = EmulatorReplaySeconds(meter.KeptPuts(), runs) * (cpu.packets / (one_run_puts * runs));
  Report(state, cpu);
  link::CurrentDriver().CloseDevice();
}
BENCHMARK(BM_HostCpuPerPacketAtScale0)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same run against a qd5140-emu process at scale 0: this process's CPU is the host's alone
// (engine, receiver, driver library and the link's system calls).
void BM_HostCpuPerPacketOverTcp(benchmark::State& state) {
  const std::string dir =
      (std::filesystem::temp_directory_path() / ("velto-flash-bench-" + std::to_string(::getpid()))).string();
  std::filesystem::create_directories(dir);
  const std::string state_file = dir + "/board.json";
  std::ofstream(state_file) << "{\"format\": 1, \"device_type\": " << kLastRowDevice << "}\n";
  {
    bench::EmulatorServer server(VELTO_EMU_BINARY, {"--scale", "0", "--state", state_file});
    driver::InstallAsDefault();
    flash::SetProgressUi(&flash::SilentProgressUi());
    bench::ThreadCpuMeter meter(driver::LibraryDriver());
    link::ScopedDriver scoped(meter);
    if (server.port() == 0 || meter.OpenDevice(("tcp:127.0.0.1:" + std::to_string(server.port())).c_str()) != 0) {
      state.SkipWithError("cannot reach qd5140-emu");
    } else {
      HostArrays arrays(kFullWords);
      Report(state, MeasureRuns(state, arrays, meter, FloorLink::kLoopback));
      meter.CloseDevice();
    }
  }
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_HostCpuPerPacketOverTcp)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
