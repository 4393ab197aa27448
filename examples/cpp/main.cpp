// A first program over libveltorw: open the board, read a word from the target chip, program the
// chip from an S-record file. Usage: example FIRMWARE.srec [BOARD]   (BOARD: default "emu")
#include <cstdio>
#include <string>

#include <veltorw/veltorw.hpp>

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s FIRMWARE.srec [BOARD]\n", argv[0]);
    return 2;
  }
  const std::string board = argc > 2 ? argv[2] : "emu";

  veltorw::Control control;  // the process's one connection to the adapter
  const veltorw::OpenResult opened = control.OpenDevice(board);
  if (opened != veltorw::OpenResult::kOk) {
    std::fprintf(stderr, "cannot open %s: %s\n", board.c_str(), veltorw::OpenResultText(opened).c_str());
    return 1;
  }

  const veltorw::Reply<uint16_t> charge = control.ReadSMBusWord(0x0D, 0x16);  // command 0x0D at target 0x16
  std::printf("word 0x0D: %u (%s)\n", charge.value, veltorw::ResultText(charge.result).c_str());

  const veltorw::Result programmed = control.ProgramFromSrec(argv[1], [](uint32_t received, uint32_t total) {
    std::printf("\rprogramming: %u of %u", received, total);
    std::fflush(stdout);
    return true;  // false would cancel the run
  });
  std::printf("\nprogram %s: %s\n", argv[1], veltorw::ResultText(programmed).c_str());
  return charge.ok() && programmed == veltorw::Result::kOk ? 0 : 1;
}
