// A program linked against the installed driver library: open a board (the built-in emulated one
// by default), list the boards it knows, close it. Usage: example [FIRMWARE] [BOARD].
#include <veltorw/veltousb.h>

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
  const char* board = argc > 2 ? argv[2] : "emu";
  if (int opened = OpenDevice(board); opened != VELTOUSB_OK) {
    std::fprintf(stderr, "cannot open %s (result %d)\n", board, opened);
    return 1;
  }
  unsigned char list[256];
  int size = static_cast<int>(sizeof list);
  if (!GetAllBoards(8, list, &size)) {
    std::fprintf(stderr, "no board list\n");
    CloseDevice();
    return 1;
  }
  const int count = list[0] | (list[1] << 8);
  std::printf("%s open; %d board(s) known, the first %s\n", board, count, reinterpret_cast<char*>(list + 2));
  return CloseDevice() == VELTOUSB_OK ? 0 : 1;
}
