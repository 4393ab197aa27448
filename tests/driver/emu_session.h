// Test helpers over the driver's C ABI: open an emulated board, put a request, read one answer.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "driver/emulated_board.h"
#include "driver/veltousb.h"
#include "link/packet.h"
#include "link/wire.h"
#include "tests/support/scripted_driver.h"

namespace velto::testing {

struct Answer {
  uint8_t kind = 0;
  uint16_t tag = 0;
  Bytes payload;
};

inline Bytes Request(uint8_t command, uint16_t tag, const Bytes& payload) { return Packet(command, tag, payload); }

inline int Put(const Bytes& packet) {
  return ::PutPacket(0, static_cast<int>(packet.size()), packet.data());
}

// Reads one whole answer within `timeout_ms`; nullopt when none (or an invalid one) came.
inline std::optional<Answer> Receive(int timeout_ms = 200) {
  uint8_t buffer[link::kReceiveBufferSize] = {};
  ::SetTimeout(0, timeout_ms);
  if (::GetPacket(0, 1, buffer) != 1 || buffer[0] != link::kStartByte) return std::nullopt;
  ::SetTimeout(0, 1);
  if (::GetPacket(0, 5, buffer + 1) != 5) return std::nullopt;
  int rest = buffer[link::kOffsetLength] + 2;
  if (::GetPacket(0, rest, buffer + 6) != rest) return std::nullopt;
  if (link::ValidatePacket(buffer) != link::kPacketValid) return std::nullopt;
  Answer a;
  a.kind = buffer[link::kOffsetCommand];
  a.tag = link::PacketTag(buffer);
  a.payload.assign(buffer + link::kOffsetPayload, buffer + link::kOffsetPayload + buffer[link::kOffsetLength]);
  return a;
}

inline std::optional<Answer> Exchange(uint8_t command, uint16_t tag, const Bytes& payload, int timeout_ms = 200) {
  Bytes packet = Request(command, tag, payload);
  if (Put(packet) != static_cast<int>(packet.size())) return std::nullopt;
  return Receive(timeout_ms);
}

// Nothing at all waits in the receive path.
inline bool Silent() {
  uint8_t byte = 0;
  ::SetTimeout(0, 0);
  return ::GetPacket(0, 1, &byte) == 0;
}

// A fixture holding an open emulated board at scale 0 (or as named).
class EmuSession : public ::testing::Test {
 protected:
  void Open(const std::string& name = "emu?scale=0") {
    ASSERT_EQ(::OpenDevice(name.c_str()), VELTOUSB_OK) << name;
    board_ = driver::OpenEmulatedBoard();
    ASSERT_NE(board_, nullptr);
  }
  void SetUp() override { Open(); }
  void TearDown() override { ::CloseDevice(); }
  emu::Board& board() { return *board_; }

  emu::Board* board_ = nullptr;
};

}  // namespace velto::testing
