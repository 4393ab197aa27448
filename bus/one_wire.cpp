// WriteOneWire, ReadOneWire and their shared read and line-control transactions.
#include "bus/one_wire.h"

#include <iterator>
#include <optional>
#include <span>

#include "link/result_codes.h"
#include "link/transaction.h"
#include "link/wire.h"

namespace velto::bus {

namespace rc = link::rc;
using link::Drain;

namespace {

// How a kind sends its command byte.
enum class Addressing {
  kPlain,     // DQ and SDQ writes, SDQ reads: the byte as given, bit 7 included
  kDqRead,    // c OR 0x80
  kHdq,       // the HDQ write and read rules, with the 0xFF page read for high registers
  kLine,      // line control: no command byte
};

struct Kind {
  uint8_t write_request;
  int write_size;             // 2: command, lo; 3: command, lo, hi
  std::optional<uint8_t> read_request;
  Addressing write_addressing;
  Addressing read_addressing;
  OneWireType page_read_kind;  // whose read request makes the HDQ 0xFF read
  uint8_t line_mode, line_selector;
};

// Indexed by OneWireType.
constexpr Kind kKinds[] = {
    {link::cmd::kDqWrite, 2, link::cmd::kDqRead, Addressing::kPlain, Addressing::kDqRead, vb_DQ, 0, 0},
    {link::cmd::kHdq8Write, 2, link::cmd::kHdq8Read, Addressing::kHdq, Addressing::kHdq, vb_HDQ8, 0, 0},
    {link::cmd::kHdq16Write, 3, link::cmd::kHdq16Read, Addressing::kHdq, Addressing::kHdq, vb_HDQ16, 0, 0},
    {link::cmd::kLineControl, 2, std::nullopt, Addressing::kLine, Addressing::kLine, vb_DQ, 0, 0},  // DQ break
    {link::cmd::kLineControl, 2, std::nullopt, Addressing::kLine, Addressing::kLine, vb_DQ, 0, 1},  // HDQ break
    {link::cmd::kLineControl, 2, std::nullopt, Addressing::kLine, Addressing::kLine, vb_DQ, 1, 0},  // low level
    {link::cmd::kLineControl, 2, std::nullopt, Addressing::kLine, Addressing::kLine, vb_DQ, 1, 1},  // high level
    {link::cmd::kHdq8WriteAssert, 3, std::nullopt, Addressing::kHdq, Addressing::kLine, vb_HDQ8, 0, 0},
    {link::cmd::kSdqWrite, 2, link::cmd::kSdqRead, Addressing::kPlain, Addressing::kPlain, vb_SDQ, 0, 0},
};
static_assert(std::size(kKinds) == vb_SDQ + 1);

constexpr uint8_t kPageRead = 0xFF;  // the read that selects the HDQ registers 0x80 and up
constexpr uint8_t kBit7 = 0x80;
constexpr uint8_t kLow7 = 0x7F;

bool InRange(short eType) { return eType >= vb_DQ && eType <= vb_SDQ; }

// Payload positions of a read answer.
constexpr int kEcho = 0;
constexpr int kData = 1;

uint8_t HdqWriteByte(OneWireType page_kind, uint8_t c) {
  if (c < kBit7) return c | kBit7;
  short ignored = 0;
  OneWireRead(page_kind, kPageRead, ignored);  // a failed page read does not stop the write
  return c & kLow7;
}

}  // namespace

int OneWireRead(OneWireType kind, uint8_t byte, short& value) {
  value = 0;
  const Kind& k = kKinds[kind];
  const uint8_t payload[] = {byte};
  link::ReceiveBuffer answer{};
  int result = link::RequestAnswer(*k.read_request, payload, link::kAnyAnswerKind, answer, Drain::kYes);
  if (result != rc::kOk) return result;
  bool word = kind == vb_HDQ16;
  int status_at = word ? 3 : 2;
  if (link::PayloadByte(answer, status_at) != 0) return link::CheckForError();
  if (link::PayloadByte(answer, kEcho) != byte) return rc::kOk;
  value = word ? static_cast<short>(link::PayloadByte(answer, kData) | (link::PayloadByte(answer, kData + 1) << 8))
               : static_cast<short>(link::PayloadByte(answer, kData));
  return rc::kOk;
}

int OneWireLineControl(uint8_t mode, uint8_t selector) {
  const uint8_t payload[] = {mode, selector};
  return link::WriteRequest(link::cmd::kLineControl, payload, Drain::kYes);
}

int WriteOneWire(short eType, short nOneWireCmd, short nWord) {
  if (!InRange(eType)) return rc::kBadArgument;
  const Kind& k = kKinds[eType];
  if (k.write_addressing == Addressing::kLine) return OneWireLineControl(k.line_mode, k.line_selector);
  uint8_t c = static_cast<uint8_t>(nOneWireCmd);
  uint8_t command = k.write_addressing == Addressing::kHdq ? HdqWriteByte(k.page_read_kind, c) : c;
  const uint8_t payload[] = {command, static_cast<uint8_t>(nWord), static_cast<uint8_t>(nWord >> 8)};
  int result = link::WriteRequest(k.write_request, std::span<const uint8_t>(payload, static_cast<size_t>(k.write_size)),
                                  Drain::kYes);
  if (result != rc::kOk) return result;
  return link::CheckForError();
}

int ReadOneWire(short eType, short nOneWireCmd, short& nWord) {
  if (!InRange(eType) || !kKinds[eType].read_request) return rc::kBadArgument;
  OneWireType kind = static_cast<OneWireType>(eType);
  uint8_t c = static_cast<uint8_t>(nOneWireCmd);
  uint8_t byte = c;
  switch (kKinds[eType].read_addressing) {
    case Addressing::kDqRead: byte = c | kBit7; break;
    case Addressing::kHdq:
      if (c < kLow7) {
        byte = c | kBit7;
      } else {
        // The page read's value stands in nWord unless the main read replaces it.
        if (int result = OneWireRead(kind, kPageRead, nWord); result != rc::kOk) return result;
        byte = (c & kLow7) == kLow7 ? kPageRead : c & kLow7;
      }
      break;
    default: break;
  }
  return OneWireRead(kind, byte, nWord);
}

}  // namespace velto::bus
