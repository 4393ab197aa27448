// The in-process transport: an emulated board behind an EmulatedPort, its state kept in a file
// that this process holds locked from open to close.
#include "driver/clock_hook.h"
#include "driver/emu_transport.h"
#include "driver/port_transport.h"

namespace velto::driver {
namespace {

// How long a close waits for a paced board to work off what it was given: a mass erase at scale 1
// is 0.62 s; more than this is a board slowed far below real time, or stalled.
constexpr uint32_t kCloseWorkOffMs = 5000;

int OpenResult(emu::StateOpen status) {
  switch (status) {
    case emu::StateOpen::kOpened: return VELTOUSB_OK;
    case emu::StateOpen::kInUse: return VELTOUSB_IN_USE;
    case emu::StateOpen::kBad: break;
  }
  return VELTOUSB_BAD_STATE_FILE;
}

class EmuTransport : public PortTransport<EmulatedTransport> {
 public:
  EmuTransport(const EmuSettings& settings) : settings_(settings) {}
  // The port's worker stops before the board it runs on goes (the port lives in the base).
  ~EmuTransport() override { port_.reset(); }

  bool Start(int& result, std::string* reason) {
    if (!settings_.state_path.empty()) {
      result = OpenResult(state_.Open(settings_.state_path, settings_.lock_wait_ms, board_, reason));
      if (result != VELTOUSB_OK) return false;
    }
    if (!board_.faults().Arm(settings_.faults)) {
      state_.Close();  // nothing was changed: the file stays as it was
      result = VELTOUSB_UNKNOWN_BOARD;
      return false;
    }
    emu::PortOptions options;
    options.scale = settings_.scale;
    options.tick_ms = &Tick;
    port_ = std::make_unique<emu::EmulatedPort>(board_, options);
    return true;
  }

  int Close() override {
    if (!port_) return VELTOUSB_OK;
    // The adapter carries out what it was given before the host let go (a cancelled run's erase
    // is often the last put); bounded, since a paced board at a small scale may hold a lot.
    port_->WaitIdleFor(kCloseWorkOffMs);
    port_.reset();  // stops the worker; nothing runs on the board after this
    if (!state_.is_open()) return VELTOUSB_OK;
    // Saved before the lock is let go, so the next holder loads this session's state.
    const bool saved = state_.Save(board_, &close_failure_);
    state_.Close();
    return saved ? VELTOUSB_OK : VELTOUSB_SAVE_FAILED;
  }
  std::string CloseFailure() const override { return close_failure_; }
  emu::Board& board() override { return board_; }
  emu::EmulatedPort* port() override { return port_.get(); }

 private:
  EmuSettings settings_;
  emu::Board board_;
  emu::StateFile state_;
  std::string close_failure_;  // why the state could not be saved
};

}  // namespace

std::unique_ptr<EmulatedTransport> OpenEmuTransport(const EmuSettings& settings, int& result, std::string* reason) {
  auto transport = std::make_unique<EmuTransport>(settings);
  if (!transport->Start(result, reason)) return nullptr;
  result = VELTOUSB_OK;
  return transport;
}

}  // namespace velto::driver
