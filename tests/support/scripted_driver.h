// A driver for tests: records every put and serves prepared bytes, with time-outs decided by a
// virtual clock so that 500 ms waits and short reads run in microseconds.
//
//   platform::VirtualClock clock;
//   ScriptedDriver driver(&clock);          // installs itself and the clock; restores on destruction
//   driver.ReplyToNextPut(Packet('A', 0, {0x0D, 0x34, 0x12}));
//   ... call the method under test ...
//   EXPECT_EQ(driver.PutsHex(), "AA 01 00 00 00 02 16 0D 03 55");
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <initializer_list>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "link/driver.h"
#include "platform/clock.h"

namespace velto::testing {

using Bytes = std::vector<uint8_t>;

// "AA 01 0d" -> bytes; spaces optional between pairs.
Bytes Hex(std::string_view text);
// bytes -> "AA 01 0D" (uppercase, space-separated).
std::string ToHex(const Bytes& bytes);
// A valid packet with the given kind, tag and payload (CRC computed).
Bytes Packet(uint8_t command, uint16_t tag, const Bytes& payload);
// Shorthands for answers: an error answer 'F' with adapter code `code` in payload byte 1.
Bytes ErrorAnswer(uint8_t code, uint16_t tag = 0);

class ScriptedDriver : public link::Driver {
 public:
  // With a clock, time-outs advance it; the clock and the driver are installed for the lifetime
  // of this object. Without one, GetPacket never waits (only what is queued is served).
  explicit ScriptedDriver(platform::VirtualClock* clock = nullptr);
  ~ScriptedDriver() override;

  // Bytes already waiting in the receive path.
  void Pending(const Bytes& bytes);
  // Bytes that arrive `delay_ms` after the next put that has no reply yet. Each put takes the
  // next queued reply, in order; puts beyond the queue get none.
  void ReplyToNextPut(const Bytes& bytes, uint32_t delay_ms = 0);
  // Put number `index` (0-based, counting every put) takes only `accepted` bytes.
  void AcceptOnPut(int index, int accepted);
  // Called on every put after it is recorded, for dynamic answers (may call Pending/Arrive).
  void OnPut(std::function<void(const Bytes& put, ScriptedDriver& driver)> handler);
  // Called on every put with the bytes it handed over (fewer than put under AcceptOnPut), for a
  // device behind the driver that sees only what reached it.
  void OnTaken(std::function<void(const Bytes& taken, ScriptedDriver& driver)> handler);
  // Bytes that arrive `delay_ms` from now (virtual time).
  void Arrive(const Bytes& bytes, uint32_t delay_ms);
  // GetPacket returns -1 from now on.
  void FailReads(bool fail) { fail_reads_ = fail; }

  // What the control did.
  std::vector<Bytes> Puts() const;
  std::string PutsHex(std::string_view separator = " | ") const;
  std::vector<int> Timeouts() const;
  int ReceiveFlushes() const;
  int TransmitFlushes() const;
  size_t BytesWaiting() const;  // queued receive bytes not yet read (arrived or not)

  // Board list and open results served to the control.
  void SetBoards(bool ok, const Bytes& list) { boards_ok_ = ok, boards_ = list; }
  std::vector<std::string> opened;  // names passed to OpenDevice
  int open_result = 0;
  int close_calls = 0;

  // link::Driver
  int OpenDevice(const char* name) override;
  int CloseDevice() override;
  bool GetFreeBoards(int max_boards, uint8_t* buffer, int* size) override;
  bool GetAllBoards(int max_boards, uint8_t* buffer, int* size) override;
  int PutPacket(int channel, int count, const uint8_t* bytes) override;
  int GetPacket(int channel, int count, uint8_t* buffer) override;
  int SetTimeout(int channel, int ms) override;
  int FlushTransmitBuffer(int channel, int arg) override;
  int FlushReceiveBuffer(int channel, int arg) override;

 private:
  struct Timed {
    uint32_t at;
    uint8_t byte;
  };
  struct Reply {
    Bytes bytes;
    uint32_t delay;
  };
  uint32_t Now() const;
  void ArriveLocked(const Bytes& bytes, uint32_t at);
  bool ListBoards(uint8_t* buffer, int* size);

  platform::VirtualClock* clock_;
  mutable std::recursive_mutex mu_;
  std::deque<Timed> rx_;
  std::deque<Reply> replies_;
  std::map<int, int> accept_;
  std::function<void(const Bytes&, ScriptedDriver&)> on_put_;
  std::function<void(const Bytes&, ScriptedDriver&)> on_taken_;
  std::vector<Bytes> puts_;
  std::vector<int> timeouts_;
  int timeout_ms_ = 500;
  int rx_flushes_ = 0;
  int tx_flushes_ = 0;
  bool fail_reads_ = false;
  bool boards_ok_ = false;
  Bytes boards_;
};

}  // namespace velto::testing
