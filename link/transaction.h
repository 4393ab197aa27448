// The conversation with the adapter: receiving an answer within a budget while skipping noise,
// error answers and their codes, draining stale answers, and the two transaction shapes
// (request/answer, and write) that every bus method is built on.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "link/wire.h"

namespace velto::link {

// Holds any packet a length byte can announce; the packet starts at byte 0.
using ReceiveBuffer = std::array<uint8_t, kReceiveBufferSize>;

// The standard budget for one answer, and the budget of a drain look before a streamed run.
inline constexpr int kAnswerBudgetMs = 500;

// Waits up to `budget_ms` for a valid packet. Returns its length (n + 8), or 0 when none came.
// The budget runs from the call: stray bytes and invalid packets before a valid one do not
// shorten the wait, but they do not start it again either, so a peer that keeps sending cannot
// hold the receive past its budget. Once a start byte has arrived the rest must follow within
// 1 ms. Leaves the driver's time-out at 1 ms.
int ReceivePacket(uint8_t* buffer, int budget_ms);

// Ctrl-C for single transfers. After StopWaiting, a request/answer transaction waits no longer
// for its answer: the wait under way ends at its next look (at the latest when its budget runs
// out) and later ones end at once, each with kNoAnswer, until ResumeWaiting. ReceivePacket
// itself, and so the streamed runs' receivers, keep reading: a run ends through its Cancel and
// needs its last answers. StopWaiting is async-signal-safe (a signal handler calls it).
void StopWaiting();
void ResumeWaiting();

bool IsErrorAnswer(const uint8_t* packet);        // kind 'F'
int ErrorAnswerToCode(const uint8_t* packet);     // map for single transactions (payload byte 1)
bool IsFailureAnswer(const uint8_t* packet);      // kinds 'F', 'M', 0xC3
int FailureAnswerToCode(const uint8_t* packet);   // map for the flash receivers

// Drops what waits in the receive path (up to 14 bytes, then a receive-buffer flush), under the
// time-out in force.
void DrainPendingAnswer();

// Host method: looks only at what has already arrived. kOk when nothing waits, the mapped code of
// a waiting error answer, kWrongAnswer for any other waiting packet.
int CheckForError();

enum class Drain { kNo, kYes };

// Accepts an answer of any kind (the single-wire reads): only error answers are told apart.
inline constexpr int kAnyAnswerKind = -1;

// Request/answer transaction: build (kTooLong), optionally drain, put whole (kPutShort), receive
// within 500 ms (kNoAnswer), map an error answer, check the kind (kWrongAnswer). On kOk `answer`
// holds the answer packet.
int RequestAnswer(uint8_t command, std::span<const uint8_t> payload, int answer_kind, ReceiveBuffer& answer,
                  Drain drain);

// Write transaction: build (kTooLong), optionally drain, put whole (kOk, else kPutShort). Nothing
// is received.
int WriteRequest(uint8_t command, std::span<const uint8_t> payload, Drain drain = Drain::kNo);

// Payload byte `i` of a packet in a receive buffer.
inline uint8_t PayloadByte(const ReceiveBuffer& packet, int i) { return packet[kOffsetPayload + i]; }
inline const uint8_t* PayloadAt(const ReceiveBuffer& packet, int i) { return packet.data() + kOffsetPayload + i; }

}  // namespace velto::link
