// The in-process transport: an emulated board behind an EmulatedPort, its state kept in a file.
#include <fstream>

#include "driver/clock_hook.h"
#include "driver/transport.h"
#include "emu/board_state.h"

namespace velto::driver {
namespace {

class EmuTransport : public Transport {
 public:
  EmuTransport(const EmuSettings& settings) : settings_(settings) {}

  bool Start(int& result) {
    if (!settings_.state_path.empty() && std::ifstream(settings_.state_path).good()) {
      if (!emu::LoadBoardState(board_, settings_.state_path)) {
        result = VELTOUSB_BAD_STATE_FILE;
        return false;
      }
    }
    if (!board_.faults().Arm(settings_.faults)) {
      result = VELTOUSB_UNKNOWN_BOARD;
      return false;
    }
    emu::PortOptions options;
    options.scale = settings_.scale;
    options.tick_ms = &Tick;
    port_ = std::make_unique<emu::EmulatedPort>(board_, options);
    return true;
  }

  // Once closed, every call gets the failure value of a board that has gone.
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
  int Close() override {
    if (!port_) return VELTOUSB_OK;
    port_.reset();  // stops the worker; nothing runs on the board after this
    if (settings_.state_path.empty()) return VELTOUSB_OK;
    return emu::SaveBoardState(board_, settings_.state_path) ? VELTOUSB_OK : VELTOUSB_SAVE_FAILED;
  }
  emu::Board* board() override { return &board_; }
  emu::EmulatedPort* port() override { return port_.get(); }

 private:
  EmuSettings settings_;
  emu::Board board_;
  std::unique_ptr<emu::EmulatedPort> port_;
};

}  // namespace

std::unique_ptr<Transport> OpenEmuTransport(const EmuSettings& settings, int& result) {
  auto transport = std::make_unique<EmuTransport>(settings);
  if (!transport->Start(result)) return nullptr;
  result = VELTOUSB_OK;
  return transport;
}

}  // namespace velto::driver
