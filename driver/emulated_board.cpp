// Test and tool access to the in-process emulated board.
#include "driver/emulated_board.h"

#include "driver/connection.h"
#include "driver/emu_transport.h"

namespace velto::driver {

namespace {

// The open transport when it is an emulated board. It stays alive while open; Close is the
// caller's signal that the pointer is gone.
EmulatedTransport* OpenEmulatedTransport() {
  return dynamic_cast<EmulatedTransport*>(Connection::Instance().Current().get());
}

}  // namespace

emu::Board* OpenEmulatedBoard() {
  EmulatedTransport* transport = OpenEmulatedTransport();
  return transport ? &transport->board() : nullptr;
}

emu::EmulatedPort* OpenEmulatedPort() {
  EmulatedTransport* transport = OpenEmulatedTransport();
  return transport ? transport->port() : nullptr;
}

}  // namespace velto::driver
