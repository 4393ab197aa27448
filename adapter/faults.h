// Faults on demand: armed from a test through this API or from outside through a text setting.
//
// Text syntax (items separated by ';'):   KIND[:ARG][@WHEN]
//   KIND drop            the answer is not sent
//        delay:MS        the answer (and everything after it) is held back MS milliseconds
//        corrupt         the answer's CRC byte is inverted
//        error:CODE      an 'F' answer with CODE replaces the answer (or is sent where none was due)
//        m:CODE          the same with an 'M' failure answer
//        c3:CODE         the same with a 0xC3 failure answer
//        noise:HEX       the bytes HEX (e.g. 0013) are sent before the answer
//        partial:K       the put takes only K bytes (the rest is dropped); WHEN counts puts
//        stall           from then on packets are swallowed: no execution, no answers
//        disconnect      from then on puts take nothing and gets fail (-1)
//   WHEN N               the Nth answer (1-based; partial: the Nth put); once
//        pkt=N           the Nth request packet the adapter executes (delays included); once
//        put=N           the Nth put (partial, disconnect, stall); once
//        tag=T           every packet carrying tag T (decimal or 0x hex)
//        *               every answer (every put for partial)
//   Without @WHEN: the next answer (the next put for partial/disconnect, the next packet for stall).
// Numbers are decimal or 0x-prefixed hex. Example: "drop@3;error:0x93@tag=0x1005;noise:0013@1".
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velto::adapter {

enum class FaultKind { kDrop, kDelay, kCorrupt, kError, kFailureM, kFailureC3, kNoise, kPartial, kStall, kDisconnect };

enum class FaultWhen {
  kAnswer,  // the `count`th answer
  kPacket,  // the `count`th executed request packet
  kPut,     // the `count`th put
  kTag,     // every packet with `tag`
  kEvery,   // every answer / put
};

struct Fault {
  FaultKind kind = FaultKind::kDrop;
  FaultWhen when = FaultWhen::kAnswer;
  uint64_t count = 1;              // for kAnswer / kPacket / kPut, counted from when the fault was armed
  uint16_t tag = 0;                // for kTag
  uint8_t code = 0;                // kError, kFailureM, kFailureC3
  uint32_t arg = 0;                // kDelay: ms; kPartial: bytes taken
  std::vector<uint8_t> bytes;      // kNoise
};

// What the fault plan says about one answer (or one packet without an answer).
struct AnswerFaults {
  bool drop = false;
  bool corrupt = false;
  uint32_t delay_ms = 0;
  std::optional<Fault> replace;    // kError / kFailureM / kFailureC3
  std::vector<uint8_t> noise;
};

// The armed faults. Thread-safe: a test may arm faults while the adapter runs.
class FaultPlan {
 public:
  // Parses `text` (syntax above) and arms its faults. Returns false, arming none, on a syntax error,
  // with the reason in `error` when given.
  bool Arm(std::string_view text, std::string* error = nullptr);
  void Arm(const Fault& fault);
  void Clear();  // disarms everything, including stall and disconnect

  // Called by the adapter for every executed request packet, in order. `has_answer` says whether the
  // command produces an answer; the counts of packets and answers advance here.
  AnswerFaults OnPacket(uint16_t tag, bool has_answer);
  // Called for every put of `count` bytes: how many bytes the adapter takes.
  int OnPut(int count);

  bool Stalled() const;
  bool Disconnected() const;

 private:
  struct Armed {
    Fault fault;
    uint64_t base = 0;  // the counter's value when armed
  };
  mutable std::mutex mutex_;
  std::vector<Armed> armed_;
  uint64_t packets_ = 0;
  uint64_t answers_ = 0;
  uint64_t puts_ = 0;
  bool stalled_ = false;
  bool disconnected_ = false;
};

// Parses one fault list without arming it (for checking a setting). Empty text is an empty list.
bool ParseFaults(std::string_view text, std::vector<Fault>& faults, std::string* error = nullptr);

}  // namespace velto::adapter
