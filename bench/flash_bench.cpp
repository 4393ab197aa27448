// The programming engine against the emulated board: a full run at emulator scale 1 set beside
// the emulator's own modelled busy time (the ratio says how much the host's pacing adds), and the
// host CPU spent per packet at scale 0 (the emulator runs on the putting thread there, so its
// work is included).
#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>
#include <mutex>
#include <vector>

#include "control/automation.h"
#include "driver/emulated_board.h"
#include "driver/install.h"
#include "emu/board.h"
#include "flash/flash_methods.h"
#include "flash/progress_view.h"
#include "link/driver.h"

namespace {

using namespace velto;

constexpr int kFullWords = 768 * 32;
constexpr uint16_t kLastRowDevice = 0x0300;

struct HostArrays {
  explicit HostArrays(int words) {
    VariantInit(&df);
    VariantInit(&instr);
    df.vt = VT_ARRAY | VT_UI1;
    df.parray = SafeArrayCreateVector(VT_UI1, 0, 2048);
    auto* bytes = static_cast<uint8_t*>(df.parray->pvData);
    for (int i = 0; i < 2048; ++i) bytes[i] = static_cast<uint8_t>(i * 13);
    instr.vt = VT_ARRAY | VT_UI4;
    instr.parray = SafeArrayCreateVector(VT_UI4, 0, static_cast<ULONG>(words));
    auto* w = static_cast<uint32_t*>(instr.parray->pvData);
    for (int i = 0; i < words; ++i) w[i] = (static_cast<uint32_t>(i) * 2654435761u >> 9) & 0x3FFFFF;
  }
  ~HostArrays() {
    VariantClear(&df);
    VariantClear(&instr);
  }
  short Program() { return flash::ProgramFlash(0x4000, 0, &df, 0, 64, &instr, 0, 0x17); }
  VARIANT df;
  VARIANT instr;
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

uint64_t Packets() {
  emu::Board* board = driver::OpenEmulatedBoard();
  std::lock_guard lock(board->mutex());
  return board->packets_executed();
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

void BM_HostCpuPerPacketAtScale0(benchmark::State& state) {
  if (!Open("emu?scale=0")) return state.SkipWithError("cannot open the emulated board");
  HostArrays arrays(kFullWords);
  uint64_t packets = 0;
  std::clock_t cpu = 0;
  for (auto _ : state) {
    const uint64_t p0 = Packets();
    const std::clock_t c0 = std::clock();
    if (arrays.Program() != 0) state.SkipWithError("the run failed");
    cpu += std::clock() - c0;
    packets += Packets() - p0;
  }
  const double cpu_us = 1e6 * static_cast<double>(cpu) / CLOCKS_PER_SEC;
  state.counters["packets_per_run"] = static_cast<double>(packets) / static_cast<double>(state.iterations());
  state.counters["cpu_us_per_packet"] = packets ? cpu_us / static_cast<double>(packets) : 0;
  link::CurrentDriver().CloseDevice();
}
BENCHMARK(BM_HostCpuPerPacketAtScale0)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
