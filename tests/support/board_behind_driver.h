// The emulated board (emu::Board: the adapter over the emulator's chip) answering the scripted
// driver's puts, so that engine and loader tests run on the one chip model the emulator has,
// while the scripted driver keeps its own faults (partial puts, failed reads) and virtual clock.
// The adapter's fault plan (board().faults()) drops, delays or corrupts answers; the two answer
// faults it has no kind for are added here: an answer replaced by given bytes, and a well-framed
// answer whose first data byte is changed (a wrong sum the link cannot notice).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>

#include "emu/board.h"
#include "tests/support/scripted_driver.h"

namespace velto::testing {

// The payload bytes of a framed packet.
Bytes PayloadOf(const Bytes& packet);

class BoardBehindDriver {
 public:
  // Hooks itself to `driver`'s puts; the chip starts erased with its default device type.
  explicit BoardBehindDriver(ScriptedDriver& driver);

  emu::Board& board() { return board_; }
  emu::TargetChip& chip() { return board_.chip(); }
  const emu::TargetChip& chip() const { return board_.chip(); }

  // Every answer tagged `tag` is replaced by `bytes` (none at all when empty).
  void ReplaceAnswer(uint16_t tag, const Bytes& bytes);
  // Every answer tagged `tag` keeps its frame but has its first data byte changed.
  void TamperAnswer(uint16_t tag);
  // Every answer tagged `tag` is dropped (the adapter's own fault).
  void DropAnswer(uint16_t tag);
  // Every answer goes through `alter` last, with the bytes of the request it answers; what it
  // returns is sent (nothing when empty).
  using Alter = std::function<Bytes(const Bytes& request, const Bytes& answer)>;
  void AlterAnswers(Alter alter);

  // Instruction-flash erases the chip was sent.
  int instr_erases() const;

 private:
  void Take(const Bytes& taken, ScriptedDriver& driver);
  Bytes Altered(const Bytes& request, const Bytes& answer) const;

  mutable std::mutex mutex_;
  emu::Board board_;
  std::map<uint16_t, Bytes> replaced_;
  std::map<uint16_t, bool> tampered_;
  Alter alter_;
  int instr_erases_ = 0;
};

}  // namespace velto::testing
