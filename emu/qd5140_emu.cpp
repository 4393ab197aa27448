// qd5140-emu: serves an emulated QD5140 board, or the adapter over a Linux I2C bus, over TCP, a
// pseudo-terminal and/or a USB gadget.
#include <atomic>
#include <csignal>
#include <memory>
#include <cstdio>
#include <mutex>
#include <optional>
#include <string>

#include "adapter/adapter.h"
#ifdef __linux__
#include "adapter/i2c_dev_bus.h"
#endif
#include "emu/command_line.h"
#include "emu/server.h"
#include "emu/state_file.h"
#include "emu/stop_signals.h"

namespace {

std::atomic<bool> g_stop{false};
void OnSignal(int) { g_stop.store(true); }

int Failed(const std::string& message) {
  std::fprintf(stderr, "qd5140-emu: %s\n", message.c_str());
  return velto::emu::kExitFailed;
}

}  // namespace

int main(int argc, char** argv) {
  velto::emu::CommandLine o;
  if (const std::optional<int> exit = velto::emu::ParseCommandLine(argc, argv, o)) return *exit;
  const std::optional<velto::emu::Endpoint>& endpoint = o.listen;
  std::string error;

  velto::emu::Board board;
  velto::emu::StateFile state;
  if (!o.state.empty()) {
    const velto::emu::StateOpen opened = state.Open(o.state, o.lock_wait_ms, board, &error);
    if (opened != velto::emu::StateOpen::kOpened) return Failed(error);
  }
  if (!board.faults().Arm(o.faults, &error)) return velto::emu::UsageError("--faults: " + error);

  // Saved after every host, so a server that is killed keeps what the hosts before were told.
  bool saved = true;
  auto save = [&] {
    if (!state.is_open()) return;
    std::string why;
    std::lock_guard<std::mutex> lock(board.mutex());
    saved = state.Save(board, &why);
    if (!saved) std::fprintf(stderr, "qd5140-emu: %s\n", why.c_str());
  };
  // Before the server and its port's worker thread exist, which inherit the blocked signals.
  velto::emu::StopSignals stop_signals;
  velto::emu::PortOptions options;
  options.scale = o.scale;
  // --bus i2c:N: the same adapter over a real bus, which spends real time on a worker of its own.
  velto::adapter::Adapter* served = &board;
#ifdef __linux__
  std::unique_ptr<velto::adapter::I2cDevBus> real_bus;
  std::unique_ptr<velto::adapter::Adapter> real_adapter;
  if (!o.bus_path.empty()) {
    int errno_value = 0;
    real_bus = velto::adapter::I2cDevBus::Open(o.bus_path, o.bus_options, error, errno_value);
    if (!real_bus) return Failed(error);
    real_bus->set_message_sink([](const std::string& message) { std::fprintf(stderr, "qd5140-emu: %s\n", message.c_str()); });
    real_adapter = std::make_unique<velto::adapter::Adapter>(*real_bus);
    if (!real_adapter->faults().Arm(o.faults, &error)) return velto::emu::UsageError("--faults: " + error);
    served = real_adapter.get();
    options.scale = 0;
    options.worker = true;
  }
#else
  if (!o.bus_path.empty()) return Failed("I2C buses (i2c-dev) exist on Linux only");
#endif
  velto::emu::ServerOptions server_options;
  server_options.idle_timeout_ms = o.idle_timeout_ms;
  server_options.on_host_gone = save;
  server_options.stop_fd = stop_signals.fd();
  velto::emu::Server server(*served, options, server_options);
  // Before the port is printed: a SIGTERM that comes as soon as a caller knows the port still
  // saves. The handler serves only when the stop signals could not be had as a descriptor.
  std::signal(SIGINT, OnSignal);
  std::signal(SIGTERM, OnSignal);
#ifdef SIGPIPE  // POSIX: a closed stdout or host is an error to see, not the end of the server
  std::signal(SIGPIPE, SIG_IGN);
#endif
  if (endpoint) {
    if (!server.ListenTcp(endpoint->host, endpoint->port, &error)) return Failed(error);
    if (!server.tcp_loopback()) {
      std::fprintf(stderr,
                   "qd5140-emu: warning: listening on %s, beyond this machine; the server has no "
                   "authentication and any peer that reaches it can drive the board\n",
                   velto::emu::ShownHost(endpoint->host).c_str());
    }
    std::printf("listening on %s:%d\n", velto::emu::ShownHost(endpoint->host).c_str(), server.tcp_port());
  }
  if (o.pty) {
    if (!server.OpenPty(&error)) return Failed(error);
    std::printf("pty %s\n", server.pty_path().c_str());
  }
  if (!o.usb_gadget.empty()) {
#ifdef _WIN32
    return velto::emu::UsageError("--usb-gadget: a HID gadget node is served on Linux only");
#else
    if (!server.OpenUsbGadget(o.usb_gadget, &error)) return Failed(error);
    std::printf("usb gadget %s\n", o.usb_gadget.c_str());
#endif
  }
  std::fflush(stdout);
  server.Run(g_stop);
  save();
  return saved ? velto::emu::kExitOk : velto::emu::kExitFailed;
}
