// The C ABI of the driver library.
#include "driver/veltousb.h"

#include <algorithm>

#include "driver/board_name.h"
#include "driver/connection.h"
#include "driver/serial_adapters.h"
#include "driver/usb_boards.h"

using velto::driver::Connection;

namespace {

// Gives C callers the driver's operations over one process-wide Connection and a list of known
// boards. The packet, time-out and flush calls test the channel before they touch the connection,
// and the list calls turn a bool into 1 or 0.
constexpr int kChannel = 0;
constexpr int kFailed = -1;

bool Listed(const std::vector<std::string>& names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// Everything this host can open by name: the driver's names with the attached USB adapters right
// after emu, then the serial adapters plugged in, each once.
std::vector<std::string> ListedBoards(bool free_only) {
  std::vector<std::string> names = velto::driver::KnownBoards();
  auto at = names.begin() + 1;
  for (const velto::driver::UsbBoard& board : velto::driver::AttachedUsbBoards(free_only)) {
    if (!Listed(names, board.name)) at = names.insert(at, board.name) + 1;
  }
  for (const std::string& adapter : velto::driver::SerialAdapters()) {
    if (!Listed(names, adapter)) names.push_back(adapter);
  }
  return names;
}

}  // namespace

extern "C" {

int OpenDevice(const char* name) { return Connection::Instance().Open(name); }
int CloseDevice(void) { return Connection::Instance().Close(); }

int GetAllBoards(int maxBoards, unsigned char* buffer, int* size) {
  return velto::driver::WriteBoardList(ListedBoards(false), maxBoards, buffer, size) ? 1 : 0;
}

int GetFreeBoards(int maxBoards, unsigned char* buffer, int* size) {
  std::vector<std::string> names = ListedBoards(true);
  std::string open = Connection::Instance().OpenName();
  std::erase(names, open);
  return velto::driver::WriteBoardList(names, maxBoards, buffer, size) ? 1 : 0;
}

int PutPacket(int channel, int count, const unsigned char* bytes) {
  return channel == kChannel ? Connection::Instance().Put(count, bytes) : 0;
}

int GetPacket(int channel, int count, unsigned char* buffer) {
  return channel == kChannel ? Connection::Instance().Get(count, buffer) : kFailed;
}

int SetTimeout(int channel, int ms) {
  if (channel != kChannel) return kFailed;
  // The connection reports nothing back here, so channel 0 returns 0 whatever `ms` is.
  Connection::Instance().SetTimeout(ms);
  return 0;
}

// The second argument is part of the ABI but is ignored.
int FlushTransmitBuffer(int channel, int) {
  if (channel != kChannel) return kFailed;
  Connection::Instance().FlushTransmit();
  return 0;
}

int FlushReceiveBuffer(int channel, int) {
  if (channel != kChannel) return kFailed;
  Connection::Instance().FlushReceive();
  return 0;
}

}  // extern "C"
