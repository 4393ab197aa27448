// program_run: one programming run of an S-record file against the in-process emulated board, for
// scripts/bench-compare. Prints one JSON line: the run's wall time, the board's modelled busy time
// (adapter and link apart) and the packets it executed. The modelled time does not depend on the
// scale, so a run at scale 0 gives in a few seconds the floor a run at scale 1 is held to.
//
//   program_run FILE [--scale S] [--device-type N]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "driver/emulated_board.h"
#include "driver/install.h"
#include "emu/board.h"
#include "flash/flash_methods.h"
#include "flash/progress_view.h"
#include "link/driver.h"
#include "link/result_codes.h"

namespace {

using namespace velto;

struct Counters {
  emu::Micros adapter_us = 0;
  emu::Micros link_us = 0;
  uint64_t packets = 0;
};

Counters Read(emu::Board& board) {
  std::lock_guard lock(board.mutex());
  return {board.adapter_time(), board.link_time(), board.packets_executed()};
}

int Usage() {
  std::fputs("usage: program_run FILE [--scale S] [--device-type N]\n", stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  const char* file = argv[1];
  std::string scale = "0";
  long device_type = 0x0300;  // the geometry row of a full 2048-byte data flash at 0x4000
  for (int i = 2; i < argc; ++i) {
    if (i + 1 < argc && std::strcmp(argv[i], "--scale") == 0) {
      scale = argv[++i];
    } else if (i + 1 < argc && std::strcmp(argv[i], "--device-type") == 0) {
      device_type = std::strtol(argv[++i], nullptr, 0);
    } else {
      return Usage();
    }
  }
  driver::InstallAsDefault();
  flash::SetProgressUi(&flash::SilentProgressUi());
  const std::string board_name = "emu?scale=" + scale;
  if (link::CurrentDriver().OpenDevice(board_name.c_str()) != 0) {
    std::fprintf(stderr, "program_run: cannot open %s\n", board_name.c_str());
    return 1;
  }
  emu::Board& board = *driver::OpenEmulatedBoard();
  {
    std::lock_guard lock(board.mutex());
    board.chip().set_device_type(static_cast<uint16_t>(device_type));
  }
  const Counters before = Read(board);
  const auto t0 = std::chrono::steady_clock::now();
  const short result = flash::ProgramFromSrec(file);
  const double wall_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  const Counters after = Read(board);
  link::CurrentDriver().CloseDevice();

  const double adapter_s = static_cast<double>(after.adapter_us - before.adapter_us) / 1e6;
  const double link_s = static_cast<double>(after.link_us - before.link_us) / 1e6;
  std::printf("{\"result\": %d, \"scale\": %s, \"wall_s\": %.4f, \"modelled_s\": %.4f, \"adapter_s\": %.4f, "
              "\"link_s\": %.4f, \"packets\": %llu}\n",
              result, scale.c_str(), wall_s, adapter_s + link_s, adapter_s, link_s,
              static_cast<unsigned long long>(after.packets - before.packets));
  return result == link::rc::kOk ? 0 : 1;
}
