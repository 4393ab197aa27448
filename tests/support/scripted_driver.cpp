// The scripted test driver.
#include "tests/support/scripted_driver.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "link/packet.h"
#include "link/wire.h"

namespace velto::testing {

// Plays the adapter's side of the link without hardware. PutPacket records what the tested code
// sends and moves the next prepared reply into rx_, where bytes wait with the tick at which they
// arrive; GetPacket serves them from there and advances the virtual clock instead of sleeping. A
// reply is tied to a put when the put happens, so it must be queued before the call under test.
// The queues and records share one mutex, and the hex and packet helpers build the bytes and the
// text that tests compare.
Bytes Hex(std::string_view text) {
  Bytes out;
  int high = -1;
  for (char c : text) {
    if (std::isspace(static_cast<unsigned char>(c))) continue;
    // A letter counts from 'A' plus 10, so 'd' gives 3 + 10 = 13.
    int v = std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : std::toupper(static_cast<unsigned char>(c)) - 'A' + 10;
    if (v < 0 || v > 15) throw std::invalid_argument("bad hex text");
    if (high < 0) {
      high = v;
    } else {
      out.push_back(static_cast<uint8_t>(high * 16 + v));
      high = -1;
    }
  }
  if (high >= 0) throw std::invalid_argument("odd hex text");
  return out;
}

std::string ToHex(const Bytes& bytes) {
  std::string out;
  char pair[4];
  for (size_t i = 0; i < bytes.size(); ++i) {
    std::snprintf(pair, sizeof pair, "%02X", bytes[i]);
    if (i) out += ' ';
    out += pair;
  }
  return out;
}

Bytes Packet(uint8_t command, uint16_t tag, const Bytes& payload) {
  Bytes packet(payload.size() + link::kPacketOverhead);
  packet[0] = link::kStartByte;
  packet[1] = command;
  packet[2] = static_cast<uint8_t>(tag);
  packet[3] = static_cast<uint8_t>(tag >> 8);
  packet[4] = 0;
  packet[5] = static_cast<uint8_t>(payload.size());
  std::copy(payload.begin(), payload.end(), packet.begin() + link::kOffsetPayload);
  packet.back() = link::kEndByte;
  // Runs last because it gets only a pointer: the header and payload must already be in place.
  link::PacketCrc(packet.data());
  return packet;
}

Bytes ErrorAnswer(uint8_t code, uint16_t tag) { return Packet(link::answer::kError, tag, {0x00, code}); }

ScriptedDriver::ScriptedDriver(platform::VirtualClock* clock) : clock_(clock) {
  if (clock_) platform::SetClock(clock_);
  link::SetDriver(this);
}

ScriptedDriver::~ScriptedDriver() {
  // Undoes the constructor in reverse order; a clock that was never installed is not reset.
  link::SetDriver(nullptr);
  if (clock_) platform::SetClock(nullptr);
}

// Without a clock the time stays 0, so bytes queued with no delay are due at once and delayed ones
// do not come due.
uint32_t ScriptedDriver::Now() const { return clock_ ? clock_->TickMs() : 0; }

void ScriptedDriver::ArriveLocked(const Bytes& bytes, uint32_t at) {
  // The caller holds mu_. Bytes join the back whatever their tick, and readers look only at the
  // front, so a byte due now still waits behind an earlier one due in 100 ms.
  for (uint8_t b : bytes) rx_.push_back({at, b});
}

void ScriptedDriver::Pending(const Bytes& bytes) {
  std::lock_guard lock(mu_);
  ArriveLocked(bytes, Now());
}

void ScriptedDriver::Arrive(const Bytes& bytes, uint32_t delay_ms) {
  std::lock_guard lock(mu_);
  ArriveLocked(bytes, Now() + delay_ms);
}

void ScriptedDriver::ReplyToNextPut(const Bytes& bytes, uint32_t delay_ms) {
  std::lock_guard lock(mu_);
  replies_.push_back({bytes, delay_ms});
}

void ScriptedDriver::AcceptOnPut(int index, int accepted) {
  std::lock_guard lock(mu_);
  accept_[index] = accepted;
}

void ScriptedDriver::OnPut(std::function<void(const Bytes&, ScriptedDriver&)> handler) {
  std::lock_guard lock(mu_);
  on_put_ = std::move(handler);
}

void ScriptedDriver::OnTaken(std::function<void(const Bytes&, ScriptedDriver&)> handler) {
  std::lock_guard lock(mu_);
  on_taken_ = std::move(handler);
}

std::vector<Bytes> ScriptedDriver::Puts() const {
  std::lock_guard lock(mu_);
  return puts_;
}

std::string ScriptedDriver::PutsHex(std::string_view separator) const {
  std::lock_guard lock(mu_);
  std::string out;
  for (size_t i = 0; i < puts_.size(); ++i) {
    if (i) out += separator;
    out += ToHex(puts_[i]);
  }
  return out;
}

std::vector<int> ScriptedDriver::Timeouts() const {
  std::lock_guard lock(mu_);
  return timeouts_;
}

int ScriptedDriver::ReceiveFlushes() const {
  std::lock_guard lock(mu_);
  return rx_flushes_;
}

int ScriptedDriver::TransmitFlushes() const {
  std::lock_guard lock(mu_);
  return tx_flushes_;
}

size_t ScriptedDriver::BytesWaiting() const {
  std::lock_guard lock(mu_);
  return rx_.size();
}

int ScriptedDriver::OpenDevice(const char* name) {
  std::lock_guard lock(mu_);
  opened.emplace_back(name);
  return open_result;
}

int ScriptedDriver::CloseDevice() {
  std::lock_guard lock(mu_);
  ++close_calls;
  return 0;
}

bool ScriptedDriver::ListBoards(uint8_t* buffer, int* size) {
  std::lock_guard lock(mu_);
  if (!boards_ok_) return false;
  // Takes *size as the buffer's capacity, so a longer list is cut to fit.
  size_t n = std::min(boards_.size(), static_cast<size_t>(*size));
  std::memcpy(buffer, boards_.data(), n);
  return true;
}

bool ScriptedDriver::GetFreeBoards(int, uint8_t* buffer, int* size) { return ListBoards(buffer, size); }
bool ScriptedDriver::GetAllBoards(int, uint8_t* buffer, int* size) { return ListBoards(buffer, size); }

int ScriptedDriver::PutPacket(int, int count, const uint8_t* bytes) {
  std::function<void(const Bytes&, ScriptedDriver&)> handler, taken_handler;
  Bytes put;
  {
    std::lock_guard lock(mu_);
    int index = static_cast<int>(puts_.size());
    int accepted = count;
    if (auto it = accept_.find(index); it != accept_.end()) accepted = std::min(count, it->second);
    put.assign(bytes, bytes + std::max(count, 0));
    puts_.push_back(put);
    if (!replies_.empty()) {
      ArriveLocked(replies_.front().bytes, Now() + replies_.front().delay);
      replies_.pop_front();
    }
    handler = on_put_;
    taken_handler = on_taken_;
    count = accepted;
  }
  if (handler) handler(put, *this);
  if (taken_handler) {
    taken_handler(Bytes(put.begin(), put.begin() + std::clamp(count, 0, static_cast<int>(put.size()))), *this);
  }
  return count;
}

int ScriptedDriver::GetPacket(int, int count, uint8_t* buffer) {
  std::lock_guard lock(mu_);
  if (fail_reads_) return -1;
  int timeout = timeout_ms_ < 0 ? 1 : timeout_ms_;
  // One deadline covers the whole read, not one per byte. With a 500 ms time-out and bytes due at
  // 100 and 600, the read returns one byte and leaves the clock at 500.
  uint32_t deadline = Now() + static_cast<uint32_t>(timeout);
  int got = 0;
  while (got < count) {
    // The signed difference keeps the order right when the tick wraps: a byte due at 5 is still 7
    // ms away at tick 0xFFFFFFFE.
    if (!rx_.empty() && static_cast<int32_t>(rx_.front().at - Now()) <= 0) {
      buffer[got++] = rx_.front().byte;
      rx_.pop_front();
      continue;
    }
    // Nothing has arrived yet: wait (virtually) for the next byte if it comes before the deadline.
    if (!clock_ || timeout == 0) break;
    if (!rx_.empty() && static_cast<int32_t>(rx_.front().at - deadline) <= 0) {
      clock_->Advance(rx_.front().at - Now());
      continue;
    }
    // Spends the rest of the time-out, so the tested code sees the full wait pass.
    clock_->Advance(deadline - Now());
    break;
  }
  return got;
}

int ScriptedDriver::SetTimeout(int, int ms) {
  std::lock_guard lock(mu_);
  timeout_ms_ = ms;
  timeouts_.push_back(ms);
  return 0;
}

int ScriptedDriver::FlushTransmitBuffer(int, int) {
  std::lock_guard lock(mu_);
  ++tx_flushes_;
  return 0;
}

int ScriptedDriver::FlushReceiveBuffer(int, int) {
  std::lock_guard lock(mu_);
  ++rx_flushes_;
  // Only what has arrived is dropped; bytes still on their way keep coming.
  while (!rx_.empty() && static_cast<int32_t>(rx_.front().at - Now()) <= 0) rx_.pop_front();
  return 0;
}

}  // namespace velto::testing
