// A transport whose adapter runs in this process behind a port (adapter/port.h): the emulated
// board, or the adapter over an I2C bus. The byte calls go to the port; once the port is gone
// (closed), every call gets the failure value of a board that has gone.
// REQUIRES: a derived class whose port runs on its own members resets port_ in its destructor.
#pragma once

#include <memory>

#include "adapter/port.h"
#include "driver/transport.h"

namespace velto::driver {

template <typename Base>
class PortTransport : public Base {
 public:
  int Write(const uint8_t* bytes, int count) override { return port_ ? port_->Put(bytes, count) : 0; }
  int ReadAvailable(uint8_t* buffer, int max) override { return port_ ? port_->Read(buffer, max) : -1; }
  void WaitReadable(uint64_t wall_us) override {
    if (port_) port_->WaitReadable(wall_us);
  }
  void FlushTransmit() override {
    if (port_) port_->FlushInput();
  }
  void FlushReceive() override {
    if (port_) port_->FlushOutput();
  }

 protected:
  std::unique_ptr<adapter::Port> port_;
};

}  // namespace velto::driver
