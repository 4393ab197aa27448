// The refusal line of an adapter server that serves another host, found wherever it arrives.
// Such a server takes a new connection in, writes its refusal and closes; an open looks for the
// line for a moment (kRefusalLookMs), but on a loaded machine the server may write it only after
// that look, when the host is already waiting for its first answer. The host must then learn
// that the board is in use, not that no answer came: every byte a TCP transport reads passes
// through this filter, which holds the first bytes while they may be the start of the line.
#pragma once

#include <cstddef>
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace velto::driver {

// What the driver says of a refusal that came after the open.
inline constexpr char kLateRefusalMessage[] =
    "board in use: its server serves another host (it said so only after the connection was made)";

class RefusalFilter {
 public:
  // `buffer` holds `count` bytes just read, in room for `max`: the bytes that belong to the stream
  // are left at its start and their number returned. Bytes held back, or that did not fit, come
  // out of Backlog later.
  int Pass(uint8_t* buffer, int count, int max);
  // Copies bytes held back that now belong to the stream; their number (0 when none).
  int Backlog(uint8_t* buffer, int max);
  // Forgets bytes held back (a flush of what was received).
  void DropBacklog() { backlog_.clear(); }
  // The stream has ended or failed: true when its first bytes were the refusal, whole or cut.
  bool EndedInRefusal() const { return refused_ || (watching_ && matched_ > 0); }
  // Called by the receive side when the stream ends; the message is then taken, once, by any thread.
  void NoteEnd() {
    if (EndedInRefusal()) refusal_said_ = true;
  }
  // kLateRefusalMessage once after a stream that ended in the refusal, "" otherwise.
  std::string TakeMessage() { return refusal_said_.exchange(false) ? kLateRefusalMessage : ""; }

 private:
  bool watching_ = true;  // nothing but the start of the refusal has come yet
  bool refused_ = false;
  size_t matched_ = 0;    // bytes of the refusal held so far
  std::vector<uint8_t> backlog_;
  std::atomic<bool> refusal_said_{false};  // set on the receive side, taken by the host's thread
};

}  // namespace velto::driver
