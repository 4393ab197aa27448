// The i2c-dev transport: the adapter over the bus, its answers read from its port, the bus's
// messages kept for the host that asks why.
#include "driver/i2c_transport.h"

#include <mutex>
#include <utility>

#include "adapter/adapter.h"
#include "adapter/port.h"
#include "driver/clock_hook.h"
#include "driver/port_transport.h"

namespace velto::driver {
namespace {
#ifdef __linux__

// How long a close waits for the bus to carry out what it was given (a mass erase's delay is 0.62 s).
constexpr uint32_t kCloseWorkOffMs = 5000;
constexpr char kNamePrefix[] = "QD5140 adapter on ";

class I2cTransport : public PortTransport<Transport> {
 public:
  explicit I2cTransport(std::unique_ptr<adapter::I2cDevBus> bus) : bus_(std::move(bus)), adapter_(*bus_) {
    const std::string name = kNamePrefix + bus_->path();
    adapter_.name().assign(name.begin(), name.end());
    // The first message since the host last asked is the cause; the refusals a run's later packets
    // meet after it are counted, not kept.
    bus_->set_message_sink([this](const std::string& message) {
      std::lock_guard<std::mutex> lock(message_mutex_);
      if (message_.empty()) {
        message_ = message;
      } else {
        ++more_messages_;
      }
    });
    adapter::PortOptions options;
    options.scale = 0;
    options.worker = true;
    options.tick_ms = &Tick;
    port_ = std::make_unique<adapter::Port>(adapter_, options);
  }

  // The port's worker stops before the adapter and bus it runs on go (the port lives in the base).
  ~I2cTransport() override { port_.reset(); }

  int Close() override {
    if (!port_) return VELTOUSB_OK;
    port_->WaitIdleFor(kCloseWorkOffMs);
    port_.reset();
    return VELTOUSB_OK;
  }
  std::string TakeBusMessage() override {
    std::lock_guard<std::mutex> lock(message_mutex_);
    std::string message = std::exchange(message_, std::string());
    if (more_messages_ > 0) message += " (and " + std::to_string(more_messages_) + " more after it)";
    more_messages_ = 0;
    return message;
  }

 private:
  std::unique_ptr<adapter::I2cDevBus> bus_;
  adapter::Adapter adapter_;
  std::mutex message_mutex_;
  std::string message_;    // guarded by message_mutex_
  int more_messages_ = 0;  // guarded by message_mutex_
};
#endif

}  // namespace

std::unique_ptr<Transport> OpenI2cTransport(const std::string& path, const adapter::I2cDevOptions& options, int& result,
                                            std::string& reason) {
#ifdef __linux__
  int error = 0;
  std::unique_ptr<adapter::I2cDevBus> bus = adapter::I2cDevBus::Open(path, options, reason, error);
  if (!bus) {
    result = VELTOUSB_CANNOT_CONNECT;
    return nullptr;
  }
  result = VELTOUSB_OK;
  return std::make_unique<I2cTransport>(std::move(bus));
#else
  (void)path;
  (void)options;
  reason = "I2C buses (i2c-dev) exist on Linux only";
  result = VELTOUSB_CANNOT_CONNECT;
  return nullptr;
#endif
}

}  // namespace velto::driver
