// Test and tool access to the in-process emulated board.
#include "driver/emulated_board.h"

#include "driver/connection.h"

namespace velto::driver {

// The transport stays alive while open; Close is the caller's signal that the pointer is gone.
emu::Board* OpenEmulatedBoard() {
  std::shared_ptr<Transport> transport = Connection::Instance().Current();
  return transport ? transport->board() : nullptr;
}

emu::EmulatedPort* OpenEmulatedPort() {
  std::shared_ptr<Transport> transport = Connection::Instance().Current();
  return transport ? transport->port() : nullptr;
}

}  // namespace velto::driver
