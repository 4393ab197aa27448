// Shared pieces of the fuzz targets: a per-process scratch file for targets whose subject reads a
// file, an in-process link to an emulated board that never waits on a real clock, and a byte
// reader that turns the fuzzer's input into choices.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "emu/board.h"
#include "link/driver.h"
#include "platform/clock.h"

namespace velto::fuzz {

// Unless `ok`, writes "<target>: <what>" to stderr and aborts: a broken invariant is a finding.
void Check(bool ok, const char* target, const char* what);

// Writes `size` bytes to this process's scratch file `name` (in a private temporary directory
// removed at exit) and returns its path. Aborts when the file cannot be written: a fuzz run that
// silently tests nothing is worse than one that stops.
std::string WriteScratch(const char* name, const uint8_t* data, size_t size);

// Takes bytes off the front of the input; past the end every read gives 0.
class Input {
 public:
  Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  uint8_t Byte() { return pos_ < size_ ? data_[pos_++] : 0; }
  uint16_t Word() { return static_cast<uint16_t>(Byte() | (Byte() << 8)); }
  uint32_t Long() { return Word() | (static_cast<uint32_t>(Word()) << 16); }
  // Up to `max` bytes (fewer when the input runs out).
  std::vector<uint8_t> Bytes(size_t max);
  std::vector<uint8_t> Rest() { return Bytes(size_ - pos_); }
  bool Empty() const { return pos_ >= size_; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

// A link::Driver over an emu::Board in this process: every put goes straight into the board's
// parser, answers queue up in order (held answers are not held: time is virtual), and a read that
// comes up short advances the virtual clock by its time-out instead of waiting. Installs itself
// and its clock for its lifetime.
class BoardLink : public link::Driver {
 public:
  BoardLink();
  ~BoardLink() override;
  BoardLink(const BoardLink&) = delete;
  BoardLink& operator=(const BoardLink&) = delete;

  emu::Board& board() { return board_; }
  uint64_t puts() const { return puts_; }

  int OpenDevice(const char*) override { return 0; }
  int CloseDevice() override { return 0; }
  bool GetFreeBoards(int, uint8_t*, int*) override { return false; }
  bool GetAllBoards(int, uint8_t*, int*) override { return false; }
  int PutPacket(int channel, int count, const uint8_t* bytes) override;
  int GetPacket(int channel, int count, uint8_t* buffer) override;
  int SetTimeout(int, int ms) override;
  int FlushTransmitBuffer(int, int) override { return 0; }
  int FlushReceiveBuffer(int, int) override;

 private:
  platform::VirtualClock clock_;
  platform::ScopedClock scoped_clock_{clock_};
  emu::Board board_;
  std::deque<uint8_t> rx_;
  std::vector<emu::Emission> emissions_;
  int timeout_ms_ = 500;
  uint64_t puts_ = 0;
};

}  // namespace velto::fuzz
