// The programming engine against the emulated board: a full run at emulator scale 1 set beside
// the emulator's own modelled busy time (the ratio says how much the host's pacing adds), and the
// host CPU spent per packet at scale 0: in process (the emulator runs on the putting thread there,
// so its work is included) and over TCP to a qd5140-emu server (the host's work alone).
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
#include "bench/wait_meter.h"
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

double ProcessCpuSeconds() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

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
    bench::WaitMeter meter(driver::LibraryDriver());
    link::ScopedDriver scoped(meter);
    if (server.port() == 0 || meter.OpenDevice(("tcp:127.0.0.1:" + std::to_string(server.port())).c_str()) != 0) {
      state.SkipWithError("cannot reach qd5140-emu");
    } else {
      HostArrays arrays(kFullWords);
      double cpu = 0;
      for (auto _ : state) {
        const double c0 = ProcessCpuSeconds();
        if (arrays.Program() != 0) state.SkipWithError("the run failed");
        cpu += ProcessCpuSeconds() - c0;
      }
      const double packets = static_cast<double>(meter.Puts());
      state.counters["packets_per_run"] = packets / static_cast<double>(state.iterations());
      state.counters["cpu_us_per_packet"] = packets > 0 ? cpu * 1e6 / packets : 0;
      meter.CloseDevice();
    }
  }
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_HostCpuPerPacketOverTcp)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
