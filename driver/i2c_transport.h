// The adapter in this process over a Linux I2C/SMBus bus (i2c:N): the adapter of adapter/ on an
// i2c-dev node, behind a port whose worker carries the packets out while the host puts more.
#pragma once

#include <memory>
#include <string>

#include "adapter/i2c_dev_bus.h"
#include "driver/transport.h"

namespace velto::driver {

// nullptr with a VELTOUSB_* code in `result` and the system's words in `reason` (the node and its
// errno) when the bus cannot be opened; on other systems than Linux always.
std::unique_ptr<Transport> OpenI2cTransport(const std::string& path, const adapter::I2cDevOptions& options, int& result,
                                            std::string& reason);

}  // namespace velto::driver
