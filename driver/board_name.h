// Board names and the settings that go with them.
//
//   emu[:PATH][?OPTIONS]   the in-process emulated board; PATH keeps its state (loaded at open if it
//                          exists, saved at close)
//   tcp:HOST:PORT          a byte stream to an adapter server such as qd5140-emu --listen; PORT
//                          1 to 65535, an IPv6 HOST in brackets as the server prints it
//                          (tcp:[::1]:5140)
//   serial:/dev/...[?baud=N] a serial tty in raw mode, at N bits per second (one of
//                          kSerialBauds; without it, at the speed the tty has)
//   usb[:SERIAL]           a QD5140 on USB (driver/usb_board_name.h; also usb:VID:PID[:SERIAL])
//   i2c:N, i2c:/dev/PATH[?retries=N&scale=S]
//                          the adapter in this process over the Linux I2C/SMBus bus /dev/i2c-N
//                          (or the node PATH); retries: further tries after EAGAIN/EBUSY (default
//                          3); scale: real time per delay-command time (default 1; below 1 only for
//                          emulated nodes, whose chip ages as fast)
// OPTIONS: key=value pairs joined by '&': scale=S (wall seconds per modelled second, 0 = instant),
// faults=LIST (emu/faults.h). Environment: VELTO_EMU_SCALE (default 1) and VELTO_EMU_FAULTS apply
// to every emulated board; options in the name take precedence over the scale and add to the faults.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "adapter/i2c_dev_bus.h"
#include "driver/emu_transport.h"
#include "driver/usb_board_name.h"

namespace velto::driver {

enum class BoardKind { kEmu, kTcp, kSerial, kUsb, kI2c };

struct BoardName {
  BoardKind kind = BoardKind::kEmu;
  EmuSettings emu;
  std::string host;
  std::string port;
  std::string path;
  int baud = 0;  // serial: the line speed; 0 leaves the tty's own
  UsbSelector usb;
  adapter::I2cDevOptions i2c;  // i2c: the bus's options (the node is `path`)
};

// The line speeds a serial board name may ask for.
inline constexpr int kSerialBauds[] = {1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200, 230400, 460800, 921600};

// False, with the reason in `error`, when the name selects no transport or its options are bad.
bool ParseBoardName(std::string_view name, BoardName& board, std::string* error = nullptr);

// The names GetAllBoards reports: "emu", then those of VELTO_BOARDS (comma-separated: a colon is
// part of names such as tcp:HOST:PORT), then the I2C buses of this host (i2c:N, Linux), without
// repeats.
std::vector<std::string> KnownBoards();

// Writes the list layout of the board-list operations. False when not even the count fits.
bool WriteBoardList(const std::vector<std::string>& names, int max_boards, unsigned char* buffer, int* size);

}  // namespace velto::driver
