// The adapter: frame parser with resynchronisation, the command table, answers and faults.
#include "adapter/adapter.h"

#include <algorithm>
#include <iterator>
#include <string>

#include "adapter/codes.h"
#include "link/packet.h"
#include "link/wire.h"
#include "target/target_commands.h"

namespace velto::adapter {

namespace cmd = link::cmd;
namespace answer = link::answer;

struct Adapter::Request {
  uint8_t command = 0;
  uint16_t tag = 0;
  std::vector<uint8_t> payload;
  int frame_bytes = 0;
};

namespace {

constexpr int kHeaderBytes = 6;            // start, command, tag (2), reserved, length
constexpr uint8_t kStatusOk = 0;
constexpr uint8_t kStatusNoAck = 1;        // I2C byte read: the device did not acknowledge
constexpr int kMaxBlockAnswerData = 99;    // 'B', 'N', 'O', 'R': echo, count, data
constexpr int kMaxNoCmdAnswerData = 100;   // 'P': count, data
constexpr uint8_t kLineModeMax = 1;

// What carrying out one request produced.
struct Outcome {
  bool answers = false;         // an ordinary answer of `kind` with `payload`
  uint8_t kind = 0;
  std::vector<uint8_t> payload;
  uint8_t error = 0;            // non-zero: an error answer 'F' with this code
  uint8_t error_status = 0;     // payload byte 2 of that error answer
};

Outcome Ok() { return {}; }
Outcome Error(uint8_t code) {
  Outcome o;
  o.error = code;
  return o;
}
Outcome Reply(uint8_t kind, std::vector<uint8_t> payload) {
  Outcome o;
  o.answers = true;
  o.kind = kind;
  o.payload = std::move(payload);
  return o;
}
Outcome Status(BusStatus status) { return status == kAck ? Ok() : Error(status); }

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

using Handler = Outcome (*)(Adapter&, const std::vector<uint8_t>&);

// ----- SMBus -----
Outcome SmbReadWord(Adapter& a, const std::vector<uint8_t>& p) {
  uint16_t word = 0;
  BusStatus s = a.bus().ReadWord(p[0], p[1], word);
  if (s != kAck) return Error(s);
  return Reply(answer::kWord, {p[1], static_cast<uint8_t>(word & 0xFF), static_cast<uint8_t>(word >> 8)});
}
Outcome SmbReadBlock(Adapter& a, const std::vector<uint8_t>& p) {
  std::vector<uint8_t> data;
  BusStatus s = a.bus().ReadBlock(p[0], p[1], kMaxBlockAnswerData - 1, data);
  if (s != kAck) return Error(s);
  return Reply(answer::kBlock, CountedData(p[1], data, true));
}
// The erases that begin a flash run: a bus that cannot carry the run refuses them, before any
// flash is touched.
bool StartsFlashRun(const std::vector<uint8_t>& p) {
  return p[0] == link::kTargetAddr &&
         (p[1] == target::EraseInstrFlash || p[1] == target::EraseDataFlash || p[1] == target::EraseDataFlashRow);
}
Outcome SmbWriteWord(Adapter& a, const std::vector<uint8_t>& p) {
  if (std::string why; StartsFlashRun(p) && !a.bus().CarriesFlashRun(why)) {
    a.bus().Tell(why);
    return Error(code::kNotCarried);
  }
  return Status(a.bus().WriteWord(p[0], p[1], Word(p, 2)));
}
Outcome SmbWriteBlock(Adapter& a, const std::vector<uint8_t>& p) {
  int count = p[2];
  if (static_cast<int>(p.size()) != 3 + count) return Error(code::kBadPayload);
  return Status(a.bus().WriteBlock(p[0], p[1], p.data() + 3, count));
}
Outcome SmbSendCommand(Adapter& a, const std::vector<uint8_t>& p) {
  return Status(a.bus().SendCommand(p[0], p[1]));
}

// ----- I2C over the SMBus port -----
Outcome I2cSmbRead(Adapter& a, const std::vector<uint8_t>& p) {
  if (p[2] > kMaxBlockAnswerData) return Error(code::kBadPayload);
  std::vector<uint8_t> data;
  BusStatus s = a.bus().I2cRead(p[0], p[1], p[2], data);
  if (s != kAck) return Error(s);
  return Reply(answer::kI2cSmbRead, CountedData(p[1], data, false));
}
Outcome I2cSmbWrite(Adapter& a, const std::vector<uint8_t>& p) {
  int count = p[2];
  if (static_cast<int>(p.size()) != 3 + count) return Error(code::kBadPayload);
  return Status(a.bus().I2cWrite(p[0], p[1], p.data() + 3, count));
}
// Writes the w bytes at the sub-command's offset, then reads r bytes from that offset.
Outcome I2cSmbWriteRead(Adapter& a, const std::vector<uint8_t>& p) {
  int write_count = p[2];
  int read_count = p[3];
  if (static_cast<int>(p.size()) != 4 + write_count || read_count > kMaxBlockAnswerData) return Error(code::kBadPayload);
  std::vector<uint8_t> data;
  BusStatus s = a.bus().I2cWriteRead(p[0], p[1], p.data() + 4, write_count, read_count, data);
  if (s != kAck) return Error(s);
  return Reply(answer::kI2cSmbWriteRead, CountedData(p[1], data, false));
}
Outcome I2cSmbReadNoCmd(Adapter& a, const std::vector<uint8_t>& p) {
  if (p[1] > kMaxNoCmdAnswerData) return Error(code::kBadPayload);
  std::vector<uint8_t> data;
  BusStatus s = a.bus().I2cReadNext(p[0], p[1], data);
  if (s != kAck) return Error(s);
  std::vector<uint8_t> payload{static_cast<uint8_t>(data.size())};
  payload.insert(payload.end(), data.begin(), data.end());
  return Reply(answer::kI2cSmbReadNoCmd, std::move(payload));
}

// ----- single wire -----
template <WireBus kBus, uint8_t kAnswerKind>
Outcome WireRead(Adapter& a, const std::vector<uint8_t>& p) {
  uint16_t value = 0;
  BusStatus s = a.bus().WireRead(kBus, p[0], value);
  if (s != kAck) return Error(s);
  std::vector<uint8_t> payload{p[0], static_cast<uint8_t>(value & 0xFF)};
  if (kBus == WireBus::kHdq16) payload.push_back(static_cast<uint8_t>(value >> 8));
  payload.push_back(kStatusOk);
  return Reply(kAnswerKind, std::move(payload));
}
template <WireBus kBus>
Outcome WireWrite(Adapter& a, const std::vector<uint8_t>& p) {
  return Status(a.bus().WireWrite(kBus, p.data(), static_cast<int>(p.size())));
}
Outcome LineControl(Adapter& a, const std::vector<uint8_t>& p) {
  if (p[0] > kLineModeMax || p[1] > kLineModeMax) return Error(code::kBadPayload);
  return Status(a.bus().LineControl(p[0], p[1]));
}

// ----- I2C port -----
Outcome I2cPower(Adapter& a, const std::vector<uint8_t>& p) { return Status(a.bus().I2cPortPower(p[0])); }
Outcome I2cWireControl(Adapter& a, const std::vector<uint8_t>& p) { return Status(a.bus().I2cPortWireControl(p[0])); }
Outcome I2cReadByte(Adapter& a, const std::vector<uint8_t>& p) {
  uint8_t value = 0;
  BusStatus s = a.bus().I2cPortReadByte(p[0], p[1], value);
  if (s != kAck) {
    // The status says what failed; the error answer behind it gives the host the code at once.
    Outcome o = Reply(answer::kI2cByte, {p[0], 0, kStatusNoAck});
    o.error = s;
    o.error_status = kStatusNoAck;
    return o;
  }
  return Reply(answer::kI2cByte, {p[0], value, kStatusOk});
}
Outcome I2cWriteByte(Adapter& a, const std::vector<uint8_t>& p) {
  return Status(a.bus().I2cPortWriteByte(p[0], p[1], p[2]));
}
Outcome I2cReadBlock(Adapter& a, const std::vector<uint8_t>& p) {
  if (p[2] > kMaxBlockAnswerData) return Error(code::kBadPayload);
  std::vector<uint8_t> data;
  BusStatus s = a.bus().I2cPortReadBlock(p[0], p[1], p[2], data);
  if (s != kAck) return Error(s);
  return Reply(answer::kI2cBlock, CountedData(p[1], data, false));
}
Outcome I2cWriteBlock(Adapter& a, const std::vector<uint8_t>& p) {
  int count = p[2];
  if (static_cast<int>(p.size()) != 3 + count) return Error(code::kBadPayload);
  return Status(a.bus().I2cPortWriteBlock(p[0], p[1], p.data() + 3, count));
}

// ----- the adapter itself -----
Outcome Version(Adapter& a, const std::vector<uint8_t>&) {
  return Reply(answer::kVersion, {static_cast<uint8_t>(a.version >> 8), static_cast<uint8_t>(a.version & 0xFF), a.revision});
}
Outcome Delay(Adapter& a, const std::vector<uint8_t>& p) {
  a.bus().Delay(p[0] * kDelayUnitUs);
  return Ok();
}
// A payload of one byte 0 is the read; a write of length 0 looks the same and is answered as a read.
Outcome Name(Adapter& a, const std::vector<uint8_t>& p) {
  if (p.size() == 1 && p[0] == 0) {
    std::vector<uint8_t> payload{static_cast<uint8_t>(a.name().size())};
    payload.insert(payload.end(), a.name().begin(), a.name().end());
    return Reply(answer::kName, std::move(payload));
  }
  int count = p[0];
  if (count > kNameCapacity || static_cast<int>(p.size()) != 1 + count) return Error(code::kBadPayload);
  a.name().assign(p.begin() + 1, p.end());
  return Ok();
}
Outcome GpioMask(Adapter& a, const std::vector<uint8_t>& p) { return Status(a.bus().GpioMask(p[0])); }
Outcome GpioWrite(Adapter& a, const std::vector<uint8_t>& p) { return Status(a.bus().GpioWrite(p[0], p[1])); }
Outcome GpioRead(Adapter& a, const std::vector<uint8_t>& p) {
  uint8_t levels = 0;
  BusStatus s = a.bus().GpioRead(p[0], levels);
  if (s != kAck) return Error(s);
  return Reply(answer::kGpio, {levels});
}

// The command table. `min_payload` is the exact payload for fixed layouts and the part before the
// data for the variable ones (whose handlers check the rest).
struct CommandEntry {
  uint8_t command;
  int min_payload;
  bool variable;
  Handler handler;
};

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

uint8_t FailureKind(FaultKind kind) {
  switch (kind) {
    case FaultKind::kFailureM: return answer::kFailureM;
    case FaultKind::kFailureC3: return answer::kFailureC3;
    default: return answer::kError;
  }
}

}  // namespace

Adapter::Adapter(Bus& bus) : bus_(bus), name_(std::begin(kDefaultName), std::end(kDefaultName) - 1) {}

void Adapter::Push(const uint8_t* bytes, size_t count) { input_.insert(input_.end(), bytes, bytes + count); }

void Adapter::Feed(const uint8_t* bytes, size_t count, std::vector<Emission>& out) {
  Push(bytes, count);
  while (Step(out)) {
  }
}

bool Adapter::Step(std::vector<Emission>& out) {
  if (input_.empty()) return false;
  if (input_[0] != link::kStartByte) {
    // Noise before a start byte is dropped up to the next start byte.
    auto next = std::find(input_.begin(), input_.end(), link::kStartByte);
    input_.erase(input_.begin(), next);
    return true;
  }
  if (input_.size() < static_cast<size_t>(kHeaderBytes)) return false;
  Request request;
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
  if (n > kMaxRequestPayload) return refuse();
  if (input_.size() < static_cast<size_t>(request.frame_bytes)) return false;
  uint8_t crc = link::Crc8(input_.data() + link::kOffsetCommand, n + 5);
  if (crc != input_[link::kOffsetPayload + n] || input_[link::kOffsetPayload + n + 1] != link::kEndByte) return refuse();
  request.payload.assign(input_.begin() + link::kOffsetPayload, input_.begin() + link::kOffsetPayload + n);
  input_.erase(input_.begin(), input_.begin() + request.frame_bytes);
  if (faults_.Stalled()) return true;  // a stalled adapter swallows what it gets
  Execute(request, out);
  return true;
}

void Adapter::Execute(const Request& request, std::vector<Emission>& out) {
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
    outcome = entry->handler(*this, request.payload);
  }

  bool has_answer = outcome.answers || outcome.error != 0;
  AnswerFaults faults = faults_.OnPacket(request.tag, has_answer);
  std::vector<std::vector<uint8_t>> frames;
  if (faults.replace) {
    frames.push_back(ErrorFrame(FailureKind(faults.replace->kind), request.command, faults.replace->code, 0, request.tag));
  } else {
    if (outcome.answers) frames.push_back(Frame(outcome.kind, request.tag, outcome.payload));
    if (outcome.error) frames.push_back(ErrorFrame(answer::kError, request.command, outcome.error, outcome.error_status, request.tag));
  }
  if (faults.drop) frames.clear();
  if (faults.corrupt) {
    for (auto& frame : frames) frame[frame.size() - 2] ^= 0xFF;
  }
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

}  // namespace velto::adapter
