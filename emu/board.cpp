// The emulated adapter: frame parser with resynchronisation, the command table, answers and faults.
#include "emu/board.h"

#include <algorithm>
#include <iterator>

#include "emu/adapter_codes.h"
#include "link/packet.h"
#include "link/wire.h"

namespace velto::emu {

namespace cmd = link::cmd;
namespace answer = link::answer;

// Turns a raw byte stream into the answers of an emulated adapter. Push only stores bytes; Step
// takes one frame or one stretch of noise off the front, and Feed repeats it until more input is
// needed. A valid frame goes to Execute, which looks up its handler, checks the payload size, runs
// it and applies faults before appending frames to `out`. Handlers change the board's state and
// return an Outcome. Bus time, which handlers receive as `now`, and link time are added up
// separately.
struct Board::Request {
  uint8_t command = 0;
  uint16_t tag = 0;
  std::vector<uint8_t> payload;
  // Size of the whole frame, header and trailer included; Step removes this many bytes and Execute
  // charges link time for them.
  int frame_bytes = 0;
};

namespace {

constexpr int kHeaderBytes = 6;            // start, command, tag (2), reserved, length
constexpr uint8_t kStatusOk = 0;
constexpr uint8_t kStatusNoAck = 1;        // I2C byte read: the device did not acknowledge
// Echo, count and 99 data bytes make a payload of 101, the same total as count and 100 data bytes
// for 'P'.
constexpr int kMaxBlockAnswerData = 99;    // 'B', 'N', 'O', 'R': echo, count, data
constexpr int kMaxNoCmdAnswerData = 100;   // 'P': count, data
constexpr uint8_t kLineModeMax = 1;

// What carrying out one request produced.
struct Outcome {
  // May be set together with `error`; Execute then sends the ordinary answer first and the error
  // answer after it.
  bool answers = false;         // an ordinary answer of `kind` with `payload`
  uint8_t kind = 0;
  std::vector<uint8_t> payload;
  uint8_t error = 0;            // non-zero: an error answer 'F' with this code
  uint8_t error_status = 0;     // payload byte 2 of that error answer
  Micros bus_us = 0;            // time on a bus or in a delay
};

// Neither an answer nor an error: the host hears nothing when such a command succeeds.
Outcome Ok() { return {}; }
Outcome Error(uint8_t code, Micros bus_us = 0) {
  Outcome o;
  o.error = code;
  o.bus_us = bus_us;
  return o;
}
Outcome Reply(uint8_t kind, std::vector<uint8_t> payload, Micros bus_us) {
  Outcome o;
  o.answers = true;
  o.kind = kind;
  o.payload = std::move(payload);
  o.bus_us = bus_us;
  return o;
}
// A bus status other than kAck is used directly as the code of the error answer, so its values
// must be adapter codes. Success is silent and only costs bus time.
Outcome Status(BusStatus status, Micros bus_us) { return status == kAck ? Outcome{{}, 0, {}, 0, 0, bus_us} : Error(status, bus_us); }

// Low byte first: 0x34, 0x12 gives 0x1234. The caller must know that p[at + 1] exists.
uint16_t Word(const std::vector<uint8_t>& p, int at) { return static_cast<uint16_t>(p[at] | (p[at + 1] << 8)); }

// Block answers: echo, count, data, then a status byte for the SMBus read block.
std::vector<uint8_t> CountedData(uint8_t echo, const std::vector<uint8_t>& data, bool with_status) {
  std::vector<uint8_t> payload;
  payload.reserve(data.size() + 3);
  payload.push_back(echo);
  payload.push_back(static_cast<uint8_t>(data.size()));
  payload.insert(payload.end(), data.begin(), data.end());
  if (with_status) payload.push_back(kStatusOk);
  return payload;
}

using Handler = Outcome (*)(Board&, const std::vector<uint8_t>&, Micros now);

// ----- SMBus -----
Outcome SmbReadWord(Board& b, const std::vector<uint8_t>& p, Micros now) {
  uint16_t word = 0;
  BusStatus s = b.chip().ReadWord(p[0], p[1], now, word);
  // A failed transfer is charged for one byte, as it ends at the address.
  if (s != kAck) return Error(s, SmbTransferUs(1));
  // Five bytes cross the bus: address, command, address again for the read, and two of data.
  return Reply(answer::kWord, {p[1], static_cast<uint8_t>(word & 0xFF), static_cast<uint8_t>(word >> 8)}, SmbTransferUs(5));
}
Outcome SmbReadBlock(Board& b, const std::vector<uint8_t>& p, Micros now) {
  std::vector<uint8_t> data;
  BusStatus s = b.chip().ReadBlock(p[0], p[1], now, data);
  if (s != kAck) return Error(s, SmbTransferUs(1));
  // The status byte takes one place, so the data is cut to 98: echo, count, 98 bytes and status
  // again make 101.
  if (static_cast<int>(data.size()) > kMaxBlockAnswerData - 1) data.resize(kMaxBlockAnswerData - 1);
  Micros bus = SmbTransferUs(4 + static_cast<int>(data.size()));
  return Reply(answer::kBlock, CountedData(p[1], data, true), bus);
}
Outcome SmbWriteWord(Board& b, const std::vector<uint8_t>& p, Micros now) {
  BusStatus s = b.chip().WriteWord(p[0], p[1], Word(p, 2), now);
  return Status(s, s == kAck ? SmbTransferUs(4) : SmbTransferUs(1));
}
Outcome SmbWriteBlock(Board& b, const std::vector<uint8_t>& p, Micros now) {
  int count = p[2];
  // The count must match the bytes that came exactly; this also keeps the chip from reading past
  // the payload. With a count of 4 the payload must be 7 bytes.
  if (static_cast<int>(p.size()) != 3 + count) return Error(code::kBadPayload);
  BusStatus s = b.chip().WriteBlock(p[0], p[1], p.data() + 3, count, now);
  return Status(s, s == kAck ? SmbTransferUs(3 + count) : SmbTransferUs(1));
}
Outcome SmbSendCommand(Board& b, const std::vector<uint8_t>& p, Micros now) {
  BusStatus s = b.chip().SendCommand(p[0], p[1], now);
  return Status(s, SmbTransferUs(2));
}

// ----- I2C over the SMBus port -----
Outcome I2cSmbRead(Board& b, const std::vector<uint8_t>& p, Micros) {
  // Tested before the chip is touched, so a refused read has no effect on it.
  if (p[2] > kMaxBlockAnswerData) return Error(code::kBadPayload);
  std::vector<uint8_t> data;
  BusStatus s = b.chip().I2cRead(p[0], p[1], p[2], data);
  if (s != kAck) return Error(s, SmbTransferUs(1));
  return Reply(answer::kI2cSmbRead, CountedData(p[1], data, false), SmbTransferUs(3 + p[2]));
}
Outcome I2cSmbWrite(Board& b, const std::vector<uint8_t>& p, Micros) {
  int count = p[2];
  if (static_cast<int>(p.size()) != 3 + count) return Error(code::kBadPayload);
  BusStatus s = b.chip().I2cWrite(p[0], p[1], p.data() + 3, count);
  return Status(s, SmbTransferUs(2 + count));
}
// Writes the w bytes at the sub-command's offset, then reads r bytes from that offset.
Outcome I2cSmbWriteRead(Board& b, const std::vector<uint8_t>& p, Micros) {
  int write_count = p[2];
  int read_count = p[3];
  // Both counts are checked before the write, so a request with a bad read count does not leave a
  // half-done write behind.
  if (static_cast<int>(p.size()) != 4 + write_count || read_count > kMaxBlockAnswerData) return Error(code::kBadPayload);
  BusStatus s = b.chip().I2cWrite(p[0], p[1], p.data() + 4, write_count);
  if (s != kAck) return Error(s, SmbTransferUs(1));
  std::vector<uint8_t> data;
  b.chip().I2cRead(p[0], p[1], read_count, data);
  return Reply(answer::kI2cSmbWriteRead, CountedData(p[1], data, false), SmbTransferUs(4 + write_count + read_count));
}
Outcome I2cSmbReadNoCmd(Board& b, const std::vector<uint8_t>& p, Micros) {
  // This answer carries no echo byte, which leaves room for one more data byte than the other
  // block reads.
  if (p[1] > kMaxNoCmdAnswerData) return Error(code::kBadPayload);
  std::vector<uint8_t> data;
  BusStatus s = b.chip().I2cReadNext(p[0], p[1], data);
  if (s != kAck) return Error(s, SmbTransferUs(1));
  std::vector<uint8_t> payload{static_cast<uint8_t>(data.size())};
  payload.insert(payload.end(), data.begin(), data.end());
  return Reply(answer::kI2cSmbReadNoCmd, std::move(payload), SmbTransferUs(2 + p[1]));
}

// ----- single wire -----
constexpr Micros WireUs(int bytes) { return static_cast<Micros>(bytes) * 8 * kWireBitUs; }

// One body serves the single-wire reads. The table passes the command byte as the answer kind too,
// so the answer carries the same letter as its request.
template <WireBus kBus, uint8_t kAnswerKind>
Outcome WireRead(Board& b, const std::vector<uint8_t>& p, Micros) {
  uint16_t value = b.wire().Read(kBus, p[0]);
  std::vector<uint8_t> payload{p[0], static_cast<uint8_t>(value & 0xFF)};
  // Only HDQ16 has a high byte: 0x1234 is sent as 0x34, 0x12, while the other buses send just the
  // low byte.
  if (kBus == WireBus::kHdq16) payload.push_back(static_cast<uint8_t>(value >> 8));
  payload.push_back(kStatusOk);
  return Reply(kAnswerKind, std::move(payload), WireUs(kBus == WireBus::kHdq16 ? 3 : 2));
}
template <WireBus kBus>
Outcome WireWrite(Board& b, const std::vector<uint8_t>& p, Micros) {
  uint16_t value = p[1];
  // Only HDQ16 takes a 16-bit value; the other buses write p[1] alone.
  if (p.size() > 2 && kBus == WireBus::kHdq16) value = Word(p, 1);
  b.wire().Write(kBus, p[0], value);
  return Status(kAck, WireUs(static_cast<int>(p.size())));
}
Outcome LineControl(Board& b, const std::vector<uint8_t>& p, Micros) {
  // Each of the two line modes must be 0 or 1; the check covers both before either is applied.
  if (p[0] > kLineModeMax || p[1] > kLineModeMax) return Error(code::kBadPayload);
  b.wire().LineControl(p[0], p[1]);
  return Status(kAck, WireUs(1));
}

// ----- I2C port -----
Outcome I2cPower(Board& b, const std::vector<uint8_t>& p, Micros) {
  b.i2c().power = p[0];
  return Ok();
}
Outcome I2cWireControl(Board& b, const std::vector<uint8_t>& p, Micros) {
  b.i2c().wire_control = p[0];
  return Ok();
}
Outcome I2cReadByte(Board& b, const std::vector<uint8_t>& p, Micros) {
  if (!b.i2c().Present(p[0])) {
    // The status says what failed; the error answer behind it gives the host the code at once.
    Outcome o = Reply(answer::kI2cByte, {p[0], 0, kStatusNoAck}, SmbTransferUs(1));
    // With both parts set, Execute sends two frames under the same tag.
    o.error = code::kNotAcknowledged;
    o.error_status = kStatusNoAck;
    return o;
  }
  return Reply(answer::kI2cByte, {p[0], b.i2c().Read(p[1]), kStatusOk}, SmbTransferUs(4));
}
Outcome I2cWriteByte(Board& b, const std::vector<uint8_t>& p, Micros) {
  if (!b.i2c().Present(p[0])) return Error(code::kNotAcknowledged, SmbTransferUs(1));
  b.i2c().Write(p[1], p[2]);
  return Status(kAck, SmbTransferUs(3));
}
Outcome I2cReadBlock(Board& b, const std::vector<uint8_t>& p, Micros) {
  // The count is tested before the address, so an oversized read of an absent device is reported
  // as a bad payload.
  if (p[2] > kMaxBlockAnswerData) return Error(code::kBadPayload);
  if (!b.i2c().Present(p[0])) return Error(code::kNotAcknowledged, SmbTransferUs(1));
  return Reply(answer::kI2cBlock, CountedData(p[1], b.i2c().ReadBlock(p[1], p[2]), false), SmbTransferUs(3 + p[2]));
}
Outcome I2cWriteBlock(Board& b, const std::vector<uint8_t>& p, Micros) {
  int count = p[2];
  if (static_cast<int>(p.size()) != 3 + count) return Error(code::kBadPayload);
  if (!b.i2c().Present(p[0])) return Error(code::kNotAcknowledged, SmbTransferUs(1));
  b.i2c().WriteBlock(p[1], p.data() + 3, count);
  return Status(kAck, SmbTransferUs(2 + count));
}

// ----- the adapter itself -----
Outcome Version(Board& b, const std::vector<uint8_t>&, Micros) {
  // The version goes high byte first, unlike the data words: 0x0102 is sent as 1, 2 and then the
  // revision.
  return Reply(answer::kVersion, {static_cast<uint8_t>(b.version >> 8), static_cast<uint8_t>(b.version & 0xFF), b.revision}, 0);
}
Outcome Delay(Board&, const std::vector<uint8_t>& p, Micros) {
  Outcome o;
  // Nothing really waits: the delay only moves the emulated bus time on, so later requests see a
  // later `now`.
  o.bus_us = p[0] * kDelayUnitUs;
  return o;
}
// A payload of one byte 0 is the read; a write of length 0 looks the same and is answered as a read.
Outcome Name(Board& b, const std::vector<uint8_t>& p, Micros) {
  if (p.size() == 1 && p[0] == 0) {
    std::vector<uint8_t> payload{static_cast<uint8_t>(b.name().size())};
    payload.insert(payload.end(), b.name().begin(), b.name().end());
    return Reply(answer::kName, std::move(payload), 0);
  }
  int count = p[0];
  // The capacity limit also keeps the length byte of a later name answer in step with the stored
  // name.
  if (count > kNameCapacity || static_cast<int>(p.size()) != 1 + count) return Error(code::kBadPayload);
  b.name().assign(p.begin() + 1, p.end());
  return Ok();
}
Outcome GpioMask(Board& b, const std::vector<uint8_t>& p, Micros) {
  b.gpio().direction = p[0];
  return Ok();
}
Outcome GpioWrite(Board& b, const std::vector<uint8_t>& p, Micros) {
  Gpio& g = b.gpio();
  // p[0] holds the levels and p[1] selects the pins to change. A latch of 0xF0 with levels 0x05
  // and mask 0x0F becomes 0xF5.
  g.latch = static_cast<uint8_t>((g.latch & ~p[1]) | (p[0] & p[1]));
  return Ok();
}
Outcome GpioRead(Board& b, const std::vector<uint8_t>& p, Micros) {
  // Pins outside the mask read as 0.
  return Reply(answer::kGpio, {static_cast<uint8_t>(b.gpio().Levels() & p[0])}, 0);
}

// The command table. `min_payload` is the exact payload for fixed layouts and the part before the
// data for the variable ones (whose handlers check the rest).
struct CommandEntry {
  uint8_t command;
  int min_payload;
  // When true, min_payload is a lower bound and the handler must compare the count with the real
  // length itself.
  bool variable;
  // Called only after the size check in Execute, so a handler may index the first min_payload
  // bytes without testing.
  Handler handler;
};

// Searched from the top and the first match wins, so a command may be listed once only; otherwise
// the order is free. A new command needs its fixed payload size right here, since its handler
// relies on it.
constexpr CommandEntry kCommands[] = {
    {cmd::kSmbReadWord, 2, false, SmbReadWord},
    {cmd::kSmbReadBlock, 2, false, SmbReadBlock},
    {cmd::kSmbWriteWord, 4, false, SmbWriteWord},
    {cmd::kSmbWriteBlock, 3, true, SmbWriteBlock},
    {cmd::kSmbSendCommand, 2, false, SmbSendCommand},
    {cmd::kI2cSmbReadBlock, 3, false, I2cSmbRead},
    {cmd::kI2cSmbWriteBlock, 3, true, I2cSmbWrite},
    {cmd::kI2cSmbWriteRead, 4, true, I2cSmbWriteRead},
    {cmd::kI2cSmbReadNoCmd, 2, false, I2cSmbReadNoCmd},
    {cmd::kHdq8Read, 1, false, WireRead<WireBus::kHdq8, cmd::kHdq8Read>},
    {cmd::kHdq8Write, 2, false, WireWrite<WireBus::kHdq8>},
    {cmd::kHdq16Read, 1, false, WireRead<WireBus::kHdq16, cmd::kHdq16Read>},
    {cmd::kHdq16Write, 3, false, WireWrite<WireBus::kHdq16>},
    {cmd::kDqRead, 1, false, WireRead<WireBus::kDq, cmd::kDqRead>},
    {cmd::kDqWrite, 2, false, WireWrite<WireBus::kDq>},
    {cmd::kI2cPower, 1, false, I2cPower},
    {cmd::kI2cReadByte, 2, false, I2cReadByte},
    {cmd::kI2cWriteByte, 3, false, I2cWriteByte},
    {cmd::kLineControl, 2, false, LineControl},
    {cmd::kI2cWireControl, 1, false, I2cWireControl},
    {cmd::kI2cReadBlock, 3, false, I2cReadBlock},
    {cmd::kI2cWriteBlock, 3, true, I2cWriteBlock},
    {cmd::kHdq8WriteAssert, 3, false, WireWrite<WireBus::kHdq8>},
    {cmd::kSdqWrite, 2, false, WireWrite<WireBus::kSdq>},
    {cmd::kSdqRead, 1, false, WireRead<WireBus::kSdq, cmd::kSdqRead>},
    {cmd::kVersion, 0, false, Version},
    {cmd::kDelay, 1, false, Delay},
    {cmd::kName, 1, true, Name},
    {cmd::kGpioMask, 1, false, GpioMask},
    {cmd::kGpioWrite, 2, false, GpioWrite},
    {cmd::kGpioRead, 1, false, GpioRead},
};

const CommandEntry* FindCommand(uint8_t command) {
  for (const CommandEntry& e : kCommands) {
    if (e.command == command) return &e;
  }
  return nullptr;
}

std::vector<uint8_t> Frame(uint8_t kind, uint16_t tag, const std::vector<uint8_t>& payload) {
  std::vector<uint8_t> frame(payload.size() + link::kPacketOverhead);
  link::BuildTaggedPacket(frame.data(), kind, tag, payload.data(), static_cast<int>(payload.size()));
  return frame;
}

std::vector<uint8_t> ErrorFrame(uint8_t kind, uint8_t request, uint8_t code, uint8_t status, uint16_t tag) {
  // 'F' and 'M' carry the code in payload byte 1, 0xC3 in byte 0.
  std::vector<uint8_t> payload = kind == answer::kFailureC3 ? std::vector<uint8_t>{code, request, status}
                                                            : std::vector<uint8_t>{request, code, status};
  return Frame(kind, tag, payload);
}

// Maps an armed fault to the kind of its failure answer; a fault kind not named here gives an
// ordinary 'F'.
uint8_t FailureKind(FaultKind kind) {
  switch (kind) {
    case FaultKind::kFailureM: return answer::kFailureM;
    case FaultKind::kFailureC3: return answer::kFailureC3;
    default: return answer::kError;
  }
}

}  // namespace

Board::Board() : name_(std::begin(kDefaultName), std::end(kDefaultName) - 1) {}

void Board::Push(const uint8_t* bytes, size_t count) { input_.insert(input_.end(), bytes, bytes + count); }

void Board::Feed(const uint8_t* bytes, size_t count, std::vector<Emission>& out) {
  Push(bytes, count);
  while (Step(out)) {
  }
}

// Returns true when it consumed input and may be called again, false when it needs more bytes.
// Each true return removes at least one byte, so the loop in Feed ends.
bool Board::Step(std::vector<Emission>& out) {
  if (input_.empty()) return false;
  if (input_[0] != link::kStartByte) {
    // Noise before a start byte is dropped up to the next start byte.
    auto next = std::find(input_.begin(), input_.end(), link::kStartByte);
    // With no start byte in the buffer this empties it, and the next call returns false.
    input_.erase(input_.begin(), next);
    return true;
  }
  // Tag and length can be read only once the whole header is here.
  if (input_.size() < static_cast<size_t>(kHeaderBytes)) return false;
  Request request;
  // Copied out before anything is erased, because a refusal still quotes the command and tag after
  // the start byte has gone.
  request.command = input_[link::kOffsetCommand];
  request.tag = link::PacketTag(input_.data());
  int n = input_[link::kOffsetLength];
  request.frame_bytes = n + link::kPacketOverhead;
  auto refuse = [&] {
    // The start byte is dropped and the parser looks for the next one inside what followed it.
    ++refused_;
    input_.erase(input_.begin());
    out.push_back({ErrorFrame(answer::kError, request.command, code::kFrameRefused, 0, request.tag), 0});
    return true;
  };
  // Must come before the wait below: a damaged length byte would otherwise hold the parser up for
  // bytes that may never be sent.
  if (n > kMaxRequestPayload) return refuse();
  if (input_.size() < static_cast<size_t>(request.frame_bytes)) return false;
  // The CRC covers the command, two tag bytes, the reserved byte, the length and the payload,
  // hence n + 5; the start byte is left out.
  uint8_t crc = link::Crc8(input_.data() + link::kOffsetCommand, n + 5);
  if (crc != input_[link::kOffsetPayload + n] || input_[link::kOffsetPayload + n + 1] != link::kEndByte) return refuse();
  request.payload.assign(input_.begin() + link::kOffsetPayload, input_.begin() + link::kOffsetPayload + n);
  input_.erase(input_.begin(), input_.begin() + request.frame_bytes);
  if (faults_.Stalled()) return true;  // a stalled adapter swallows what it gets
  Execute(request, out);
  return true;
}

void Board::Execute(const Request& request, std::vector<Emission>& out) {
  // Counts every well-formed frame that gets here, even one whose command is unknown or whose
  // payload is refused.
  ++packets_;
  link_us_ += UsbTransferUs(request.frame_bytes);
  Outcome outcome;
  const CommandEntry* entry = FindCommand(request.command);
  int size = static_cast<int>(request.payload.size());
  if (!entry) {
    outcome = Error(code::kUnknownCommand);
  } else if (entry->variable ? size < entry->min_payload : size != entry->min_payload) {
    outcome = Error(code::kBadPayload);
  } else {
    // The handler sees the time at which its request starts; its own bus time is added afterwards.
    outcome = entry->handler(*this, request.payload, adapter_us_);
  }
  adapter_us_ += outcome.bus_us;

  // False for a write that succeeded, which lets the fault logic tell silent requests from
  // answered ones.
  bool has_answer = outcome.answers || outcome.error != 0;
  AnswerFaults faults = faults_.OnPacket(request.tag, has_answer);
  std::vector<std::vector<uint8_t>> frames;
  // A replacing fault puts one failure answer in place of whatever the handler produced. The
  // handler has already run, so its changes to the board remain.
  if (faults.replace) {
    frames.push_back(ErrorFrame(FailureKind(faults.replace->kind), request.command, faults.replace->code, 0, request.tag));
  } else {
    if (outcome.answers) frames.push_back(Frame(outcome.kind, request.tag, outcome.payload));
    if (outcome.error) frames.push_back(ErrorFrame(answer::kError, request.command, outcome.error, outcome.error_status, request.tag));
  }
  if (faults.drop) frames.clear();
  if (faults.corrupt) {
    // The second byte from the end is the CRC; inverting all its bits ensures that it no longer
    // matches.
    for (auto& frame : frames) frame[frame.size() - 2] ^= 0xFF;
  }
  // The delay belongs to the first emission only. With 50 ms, noise and one answer, the noise
  // carries 50 and the answer 0.
  uint32_t delay = faults.delay_ms;
  if (!faults.noise.empty()) {
    out.push_back({faults.noise, delay});
    delay = 0;
  }
  for (auto& frame : frames) {
    link_us_ += UsbTransferUs(static_cast<int>(frame.size()));
    out.push_back({std::move(frame), delay});
    delay = 0;
  }
}

}  // namespace velto::emu
