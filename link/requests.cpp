// The request builders and the word-answer reader.
#include "link/requests.h"

#include <algorithm>
#include <initializer_list>

#include "link/packet.h"
#include "link/result_codes.h"

namespace velto::link {
namespace {

// Lays out each request payload as a short head of fixed bytes, followed for some kinds by the
// caller's data, and passes the result to the transaction and packet functions. Requests without
// data come straight from Make; those with data go through WithData, which gives an empty optional
// when head and data exceed the payload array. The optional overloads near the end turn that empty
// value into kTooLong, so a builder's result can be passed on without a test. No state is kept
// between calls.
Request Make(uint8_t command, std::initializer_list<uint8_t> head) {
  Request request;
  request.command = command;
  std::copy(head.begin(), head.end(), request.payload.begin());
  request.length = static_cast<int>(head.size());
  return request;
}

// The head, then the data; refused when they do not fit the request.
std::optional<Request> WithData(uint8_t command, std::initializer_list<uint8_t> head, std::span<const uint8_t> data) {
  // Must come before the copies, because payload is a fixed array and neither Make nor std::copy
  // checks its bounds.
  if (head.size() + data.size() > kMaxTaggedPayload) return std::nullopt;
  Request request = Make(command, head);
  std::copy(data.begin(), data.end(), request.payload.begin() + request.length);
  request.length += static_cast<int>(data.size());
  return request;
}

// The cast keeps only the low byte, but WithData measures the span itself, so data too long for
// the payload is refused whatever count was computed here.
uint8_t Count(std::span<const uint8_t> data) { return static_cast<uint8_t>(data.size()); }

}  // namespace

Request SmbReadWord(uint8_t target, uint8_t command) { return Make(cmd::kSmbReadWord, {target, command}); }

Request SmbWriteWord(uint8_t target, uint8_t command, uint16_t word) {
  // Low byte first: the word 0x1234 is laid out as 0x34, 0x12.
  return Make(cmd::kSmbWriteWord, {target, command, static_cast<uint8_t>(word & 0xFF), static_cast<uint8_t>(word >> 8)});
}

Request SmbSendCommand(uint8_t target, uint8_t command) { return Make(cmd::kSmbSendCommand, {target, command}); }

Request SmbReadBlock(uint8_t target, uint8_t command) { return Make(cmd::kSmbReadBlock, {target, command}); }

std::optional<Request> SmbWriteBlock(uint8_t target, uint8_t command, std::span<const uint8_t> data) {
  return WithData(cmd::kSmbWriteBlock, {target, command, Count(data)}, data);
}

Request I2cReadBlock(uint8_t target, uint8_t word_address, uint8_t count) {
  return Make(cmd::kI2cReadBlock, {target, word_address, count});
}

std::optional<Request> I2cWriteBlock(uint8_t target, uint8_t word_address, std::span<const uint8_t> data) {
  return WithData(cmd::kI2cWriteBlock, {target, word_address, Count(data)}, data);
}

Request I2cSmbReadBlock(uint8_t target, uint8_t sub_command, uint8_t count) {
  return Make(cmd::kI2cSmbReadBlock, {target, sub_command, count});
}

Request I2cSmbReadNoCmd(uint8_t target, uint8_t count) { return Make(cmd::kI2cSmbReadNoCmd, {target, count}); }

std::optional<Request> I2cSmbWriteBlock(uint8_t target, uint8_t sub_command, std::span<const uint8_t> data) {
  return WithData(cmd::kI2cSmbWriteBlock, {target, sub_command, Count(data)}, data);
}

std::optional<Request> I2cSmbWriteRead(uint8_t target, uint8_t sub_command, uint8_t read_count,
                                       std::span<const uint8_t> data) {
  // The write count precedes the read count, unlike the parameter order: two data bytes with
  // read_count 4 give target, sub_command, 2, 4, then the data.
  return WithData(cmd::kI2cSmbWriteRead, {target, sub_command, Count(data), read_count}, data);
}

Request NameRead() { return Make(cmd::kName, {0}); }

uint16_t AnswerWord(const ReceiveBuffer& answer) {
  // Payload byte 0 is the echoed command, so 0x34, 0x12 in bytes 1 and 2 give 0x1234. Kind and
  // length are not checked here.
  return static_cast<uint16_t>(PayloadByte(answer, 1) | (PayloadByte(answer, 2) << 8));
}

int RequestAnswer(const Request& request, int answer_kind, ReceiveBuffer& answer, Drain drain) {
  return RequestAnswer(request.command, request.bytes(), answer_kind, answer, drain);
}

int WriteRequest(const Request& request, Drain drain) { return WriteRequest(request.command, request.bytes(), drain); }

int RequestAnswer(const std::optional<Request>& request, int answer_kind, ReceiveBuffer& answer, Drain drain) {
  // Dereferencing selects the plain Request overload, so this does not call itself; when the
  // request is empty, the answer buffer is left untouched.
  return request ? RequestAnswer(*request, answer_kind, answer, drain) : rc::kTooLong;
}

int WriteRequest(const std::optional<Request>& request, Drain drain) {
  return request ? WriteRequest(*request, drain) : rc::kTooLong;
}

bool SendTaggedRequest(const Request& request, uint16_t tag) {
  return SendTaggedPacket(request.command, tag, request.payload.data(), request.length);
}

}  // namespace velto::link
