// A byte transport to an adapter: the in-process emulator (driver/emu_transport.h), the adapter in
// process over a Linux I2C bus (driver/i2c_transport.h), a TCP stream or a serial tty.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "driver/veltousb.h"

namespace velto::driver {

class Transport {
 public:
  virtual ~Transport() = default;
  // Puts `count` bytes; returns how many were taken (blocking while the adapter is behind).
  virtual int Write(const uint8_t* bytes, int count) = 0;
  // Copies what has arrived, up to `max` bytes, without waiting; -1 when the link has failed.
  virtual int ReadAvailable(uint8_t* buffer, int max) = 0;
  // Waits up to `wall_us` of real time for bytes to arrive.
  virtual void WaitReadable(uint64_t wall_us) = 0;
  virtual void FlushTransmit() {}
  virtual void FlushReceive() {}
  // Ends the connection; a VELTOUSB_* result.
  virtual int Close() { return 0; }
  // Why the adapter last refused or failed a transfer, in words, and forgets it; "" when it said
  // nothing (only an adapter in this process over a real bus says anything).
  virtual std::string TakeBusMessage() { return ""; }
  // Why the last Close failed, in the system's words; "" when it did not or has nothing to add.
  virtual std::string CloseFailure() const { return std::string(); }
};

// Each returns nullptr with a VELTOUSB_* code in `result` when the transport cannot be opened, and
// in `reason` what the system said ("cannot connect: Connection refused").
std::unique_ptr<Transport> OpenTcpTransport(const std::string& host, const std::string& port, int& result,
                                            std::string& reason);
// `baud`: the line speed (one of kSerialBauds in board_name.h); 0 leaves the port's own.
std::unique_ptr<Transport> OpenSerialTransport(const std::string& path, int& result, std::string& reason,
                                               int baud = 0);

}  // namespace velto::driver
