// The request payloads of the target transfers, each laid out here once, and the layouts of the
// word and block answers that come back. A payload names the target's address first, then its
// command (the SMBus command, an I2C word address or sub-command), then what the request kind
// carries; a Request also knows its adapter command, so no caller pairs a payload with the wrong one.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "link/transaction.h"
#include "link/wire.h"

namespace velto::link {

// Only the low byte of a host argument (a target address, a command, a count) reaches the adapter.
inline constexpr uint8_t LowByte(int value) { return static_cast<uint8_t>(value); }

// A block write's head: target, command, count; the data follow.
inline constexpr int kBlockRequestHead = 3;

// Largest data a block request holds: a tagged payload less target, command and count. The packet
// a request goes out in may hold less (plain packets: 98 data bytes); its builder refuses the rest.
inline constexpr int kMaxRequestBlockData = kMaxTaggedPayload - kBlockRequestHead;

struct Request {
  uint8_t command = 0;  // the adapter request, cmd::...
  std::array<uint8_t, kMaxTaggedPayload> payload{};
  int length = 0;

  std::span<const uint8_t> bytes() const { return {payload.data(), static_cast<size_t>(length)}; }
};

// SMBus transfers on the adapter's SMBus port.
Request SmbReadWord(uint8_t target, uint8_t command);                  // target, command
Request SmbWriteWord(uint8_t target, uint8_t command, uint16_t word);  // target, command, lo, hi
Request SmbSendCommand(uint8_t target, uint8_t command);               // target, command
Request SmbReadBlock(uint8_t target, uint8_t command);                 // target, command
// target, command, count, data. Empty when the data do not fit the request.
std::optional<Request> SmbWriteBlock(uint8_t target, uint8_t command, std::span<const uint8_t> data);

// The I2C port's block transfers from a one-byte word address; the read names its count.
Request I2cReadBlock(uint8_t target, uint8_t word_address, uint8_t count);  // target, address, count
std::optional<Request> I2cWriteBlock(uint8_t target, uint8_t word_address, std::span<const uint8_t> data);

// I2C-style blocks over the SMBus port: the host gives the counts.
Request I2cSmbReadBlock(uint8_t target, uint8_t sub_command, uint8_t count);  // target, sub, count
Request I2cSmbReadNoCmd(uint8_t target, uint8_t count);                       // target, count
std::optional<Request> I2cSmbWriteBlock(uint8_t target, uint8_t sub_command, std::span<const uint8_t> data);
// target, sub-command, write count, read count, data.
std::optional<Request> I2cSmbWriteRead(uint8_t target, uint8_t sub_command, uint8_t read_count,
                                       std::span<const uint8_t> data);

// The adapter's name read: the single byte 0 (a name write of length 0 would look the same).
Request NameRead();

// A word answer ('A'): the echoed command, then the word, low byte first.
uint16_t AnswerWord(const ReceiveBuffer& answer);

// Where a block answer keeps its count; its data follow the count.
struct BlockAnswer {
  uint8_t kind;
  int count_at;
};
inline constexpr BlockAnswer kSmbBlockAnswer{answer::kBlock, 1};
inline constexpr BlockAnswer kI2cBlockAnswer{answer::kI2cBlock, 1};
inline constexpr BlockAnswer kI2cSmbBlockAnswer{answer::kI2cSmbRead, 1};
inline constexpr BlockAnswer kI2cSmbWriteReadAnswer{answer::kI2cSmbWriteRead, 1};
inline constexpr BlockAnswer kI2cSmbNoCmdAnswer{answer::kI2cSmbReadNoCmd, 0};
inline constexpr BlockAnswer kNameAnswer{answer::kName, 0};

// The request/answer and write transactions of link/transaction.h on a built request.
int RequestAnswer(const Request& request, int answer_kind, ReceiveBuffer& answer, Drain drain);
int WriteRequest(const Request& request, Drain drain = Drain::kNo);
// A block request that did not fit is refused as the packet builder refuses it: kTooLong, nothing put.
int RequestAnswer(const std::optional<Request>& request, int answer_kind, ReceiveBuffer& answer, Drain drain);
int WriteRequest(const std::optional<Request>& request, Drain drain = Drain::kNo);
// One tagged packet of the streamed runs; true when the driver took it whole.
bool SendTaggedRequest(const Request& request, uint16_t tag);

}  // namespace velto::link
