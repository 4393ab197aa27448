// Receive loop, error maps, drain and the shared transaction helpers.
#include "link/transaction.h"

#include <algorithm>
#include <atomic>
#include <cstddef>

#include "link/driver.h"
#include "link/packet.h"
#include "link/result_codes.h"
#include "platform/clock.h"

namespace velto::link {
namespace {

// Once a start byte is in, the rest of the packet must already be on its way.
constexpr int kRestOfPacketTimeoutMs = 1;
constexpr int kHeaderRest = 5;  // command, tag (2), reserved, length
// A pass after an invalid packet waits at least this long: a time-out of 0 would only take what
// is there, not wait.
constexpr int kAfterInvalidMinMs = 1;
// Once the budget is spent, a receive still takes what has already arrived (a budget of 0 looks
// only at that), but no more than one largest packet's worth: a peer that keeps sending does not
// hold it longer.
constexpr int kLateBytesMax = kReceiveBufferSize;

// Set by StopWaiting (a signal handler): a lock-free flag and nothing else.
std::atomic<bool> g_waiting_stopped{false};
static_assert(std::atomic<bool>::is_always_lock_free);

enum class OnStop { kReadOn, kEnd };

// One row of a map from the adapter's code byte to a host result code.
struct CodeMapping {
  uint8_t adapter_code;
  int result;
};

// Finds `adapter_code` in `map`, else `otherwise`.
template <size_t N>
int MapCode(const CodeMapping (&map)[N], uint8_t adapter_code, int otherwise) {
  // Linear search; the first matching row wins, so the order of rows matters only if a code is
  // listed twice.
  for (const CodeMapping& entry : map) {
    if (entry.adapter_code == adapter_code) return entry.result;
  }
  return otherwise;
}

// ErrorAnswerToCode: single transactions; every other code is kAdapterOtherError.
constexpr CodeMapping kErrorMap[] = {
    {0x91, rc::kAdapterCode91}, {0x92, rc::kAdapterCode92}, {0x93, rc::kAdapterStatus1},
    {0x94, rc::kAdapterCode92}, {0x95, rc::kAdapterCode95},
};

// FailureAnswerToCode: the flash receivers; every other code (0x89..0x8F among them) is
// kGeneralFailure.
constexpr CodeMapping kFailureMap[] = {
    {0x80, rc::kFailure},           {0x81, rc::kAdapterFailure81}, {0x82, rc::kAdapterFailure82},
    {0x83, rc::kAdapterFailure83},  {0x84, rc::kAdapterFailure84}, {0x85, rc::kAdapterFailure85},
    {0x86, rc::kAdapterFailure86},  {0x87, rc::kAdapterFailure87}, {0x88, rc::kAdapterFailure88},
    {0x90, rc::kAdapterFailure90},  {0x91, rc::kAdapterCode91},    {0x92, rc::kAdapterFailure92},
    {0x93, rc::kAdapterStatus1},    {0x94, rc::kAdapterFailure94}, {0x95, rc::kAdapterFailure95},
    {0x96, rc::kAdapterOtherError}, {0x97, rc::kAdapterFailure97}, {0x98, rc::kAdapterFailure98},
    {0x99, rc::kAdapterFailure99},
};

// The two maps disagree on purpose-built ranges: 0x92 gives 260 here but 92 in MapFailureCode, and
// 0x85 gives 6 here but 85 there. Callers must pick the map that fits the transaction.
int MapErrorCode(uint8_t adapter_code) { return MapCode(kErrorMap, adapter_code, rc::kAdapterOtherError); }
int MapFailureCode(uint8_t adapter_code) { return MapCode(kFailureMap, adapter_code, rc::kGeneralFailure); }

// ReceivePacket, and with OnStop::kEnd the receive of a single transaction, which StopWaiting
// ends.
int Receive(uint8_t* buffer, int budget_ms, OnStop on_stop) {
  Driver& drv = Drv();
  const uint32_t start = platform::TickMs();
  int least_ms = 0;    // the shortest wait of a pass: 1 ms once an invalid packet was skipped
  int late_bytes = 0;  // bytes taken by passes that began with the budget spent
  for (;;) {
    if (on_stop == OnStop::kEnd && g_waiting_stopped.load()) return 0;
    const int left = budget_ms - static_cast<int32_t>(platform::TickMs() - start);
    const bool late = left <= 0;
    if (late && late_bytes >= kLateBytesMax) return 0;
    drv.SetTimeout(0, std::max(left, least_ms));
    int got = drv.GetPacket(0, 1, buffer);
    drv.SetTimeout(0, kRestOfPacketTimeoutMs);
    if (got == 0 || got == -1) return 0;
    if (buffer[0] != kStartByte) {  // noise: the wait goes on to the same end
      if (late) late_bytes += 1;
      continue;
    }
    if (drv.GetPacket(0, kHeaderRest, buffer + 1) != kHeaderRest) return 0;
    int rest = buffer[kOffsetLength] + 2;
    if (drv.GetPacket(0, rest, buffer + kOffsetPayload) != rest) return 0;
    if (ValidatePacket(buffer) == kPacketValid) return buffer[kOffsetLength] + kPacketOverhead;
    least_ms = kAfterInvalidMinMs;
    if (late) late_bytes += 1 + kHeaderRest + rest;
  }
}

}  // namespace

int ReceivePacket(uint8_t* buffer, int budget_ms) { return Receive(buffer, budget_ms, OnStop::kReadOn); }

void StopWaiting() { g_waiting_stopped.store(true); }
void ResumeWaiting() { g_waiting_stopped.store(false); }

bool IsErrorAnswer(const uint8_t* packet) { return packet[kOffsetCommand] == answer::kError; }

int ErrorAnswerToCode(const uint8_t* packet) { return MapErrorCode(packet[kOffsetPayload + 1]); }

bool IsFailureAnswer(const uint8_t* packet) {
  uint8_t kind = packet[kOffsetCommand];
  return kind == answer::kError || kind == answer::kFailureM || kind == answer::kFailureC3;
}

// Kinds 'F' and 'M' carry the code in payload byte 1, kind 0xC3 in payload byte 0. The caller may
// pass a packet of any kind; one that is no failure answer gives kFailure.
int FailureAnswerToCode(const uint8_t* packet) {
  switch (packet[kOffsetCommand]) {
    case answer::kError:
    case answer::kFailureM: return MapFailureCode(packet[kOffsetPayload + 1]);
    case answer::kFailureC3: return MapFailureCode(packet[kOffsetPayload]);
    default: return rc::kFailure;
  }
}

void DrainPendingAnswer() {
  constexpr int kFirstLook = 2;
  constexpr int kMoreLook = 12;
  uint8_t scratch[kFirstLook + kMoreLook];
  Driver& drv = Drv();
  // A short first look keeps the idle case cheap: with nothing waiting, the second read and the
  // flush are skipped.
  int got = drv.GetPacket(0, kFirstLook, scratch);
  if (got == 0 || got == -1) return;
  drv.GetPacket(0, kMoreLook, scratch + kFirstLook);
  drv.FlushReceiveBuffer(0, 0);
}

int CheckForError() {
  ReceiveBuffer packet;
  // Budget 0, unlike the 500 ms that RequestAnswer allows.
  if (ReceivePacket(packet.data(), 0) == 0) return rc::kOk;
  if (IsErrorAnswer(packet.data())) return ErrorAnswerToCode(packet.data());
  return rc::kWrongAnswer;
}

namespace {

// Builds and puts one plain packet. Returns kOk, kTooLong (refused) or kPutShort (not all put).
int PutRequest(uint8_t command, std::span<const uint8_t> payload, Drain drain) {
  uint8_t packet[kMaxPlainPayload + kPacketOverhead];
  int length = static_cast<int>(payload.size());
  // A refused payload returns before the drain and the put, so nothing has touched the driver yet.
  if (!BuildPacket(packet, command, length, payload.data())) return rc::kTooLong;
  // Drains just before the put, so that an old answer is not taken for the answer to this request.
  if (drain == Drain::kYes) DrainPendingAnswer();
  int total = length + kPacketOverhead;
  return Drv().PutPacket(0, total, packet) == total ? rc::kOk : rc::kPutShort;
}

}  // namespace

int RequestAnswer(uint8_t command, std::span<const uint8_t> payload, int answer_kind, ReceiveBuffer& answer,
                  Drain drain) {
  if (int result = PutRequest(command, payload, drain); result != rc::kOk) return result;
  if (Receive(answer.data(), kAnswerBudgetMs, OnStop::kEnd) == 0) return rc::kNoAnswer;
  if (IsErrorAnswer(answer.data())) return ErrorAnswerToCode(answer.data());
  if (answer_kind != kAnyAnswerKind && answer[kOffsetCommand] != answer_kind) return rc::kWrongAnswer;
  return rc::kOk;
}

int WriteRequest(uint8_t command, std::span<const uint8_t> payload, Drain drain) {
  return PutRequest(command, payload, drain);
}

}  // namespace velto::link
