// Streamed flash read-back: the run's requests, its storing of an answer and its end.
#include "flash/read_engine.h"

#include <cstring>

#include "flash/answer_receiver.h"
#include "flash/progress_view.h"
#include "flash/run_state.h"
#include "flash/streamed_run.h"
#include "target/target_commands.h"
#include "link/packet.h"
#include "link/result_codes.h"
#include "link/transaction.h"
#include "link/wire.h"

namespace velto::flash {

// The chip's command set and geometry, spoken throughout.
using target::ReadDataFlashRow;
using target::ReadInstrRow;
using target::SelectInstrRow;
using target::SendReadBlock;
using target::SendWriteBlock;
using target::SendWriteWord;
using target::SetDataFlashAddr;
using target::kDataFlashRowBytes;
using target::kInstrRowBytes;
using target::kInstrWordBytes;
using target::kInstrWordMask;
using target::kWordsPerRow;
namespace rc = link::rc;

namespace {

// Row answers: payload = (status, count, data..., status byte 0); data from answer byte 8.
constexpr int kRowDataByte = link::kOffsetPayload + 2;
constexpr int kDataFlashAnswerPayload = kDataFlashRowBytes + 3;  // 35
constexpr int kInstrAnswerPayload = kInstrRowBytes + 3;          // 99

// What a read-back run works with, handed in by ReadTarget.
struct ReadRun {
  ReadRunState& state;
  ProgressUi& ui;
  uint8_t target;  // of every request
};

// What a run reads, and where it puts it.
struct ReadRequest {
  int32_t dfStartRow;
  uint32_t dfRows;
  uint32_t instrRows;  // from row 0
  uint8_t* dfDest;
  uint32_t* instrDest;
};

// The length and trailing status byte of a row answer.
bool RowAnswerWellFormed(const link::ReceiveBuffer& answer, int payload) {
  return answer[link::kOffsetLength] == payload && answer[link::kOffsetPayload + payload - 1] == 0;
}

enum class Stored { kRow, kFault };

Stored StoreAnswer(ReadRunState& s, const link::ReceiveBuffer& answer) {
  const uint16_t tag = link::PacketTag(answer.data());
  const uint32_t df_row = static_cast<uint32_t>(tag - kReadDataFlashTagBase);
  const uint32_t instr_row = static_cast<uint32_t>(tag - kReadInstrTagBase);
  if (tag >= kReadDataFlashTagBase && tag <= kReadDataFlashTagLast && df_row < s.DataFlashRows) {
    if (!RowAnswerWellFormed(answer, kDataFlashAnswerPayload)) {
      s.RunError = rc::kGeneralFailure;
      return Stored::kFault;
    }
    std::memcpy(s.DataFlashDest.load() + kDataFlashRowBytes * df_row, answer.data() + kRowDataByte,
                kDataFlashRowBytes);
    return Stored::kRow;
  }
  if (tag >= kReadInstrTagBase && tag <= kReadInstrTagLast && instr_row < s.InstrRows) {
    if (!RowAnswerWellFormed(answer, kInstrAnswerPayload)) {
      s.RunError = rc::kGeneralFailure;
      return Stored::kFault;
    }
    uint32_t* words = s.InstrDest.load() + kWordsPerRow * instr_row;
    const uint8_t* bytes = answer.data() + kRowDataByte;
    for (int k = 0; k < kWordsPerRow; ++k, bytes += kInstrWordBytes) {
      words[k] = static_cast<uint32_t>(bytes[0] | (bytes[1] << 8) | (bytes[2] << 16)) & kInstrWordMask;
    }
    return Stored::kRow;
  }
  s.RunError = rc::kWrongAnswer;  // outside both windows, or a row the run did not ask for
  return Stored::kFault;
}

// Stores a row answer; the run stops at a fault or once every row it asked for is stored.
AnswerVerdict JudgeReadAnswer(ReadRunState& s, const link::ReceiveBuffer& answer) {
  if (StoreAnswer(s, answer) == Stored::kFault) return AnswerVerdict::kStop;
  return s.ReceivedCount.fetch_add(1) + 1 == s.ExpectedCount ? AnswerVerdict::kStop : AnswerVerdict::kNext;
}

// Each data-flash row's address and read, tagged 0x1000 + its index. Returns rc::kOk, or the code
// the run finishes with: rc::kPutShort, or a fault the receiver found (the run then stops).
int SendDataFlashRowReads(const ReadRun& run, const ReadRequest& request) {
  ReadRunState& s = run.state;
  for (uint32_t i = 0; i < request.dfRows; ++i) {
    const uint16_t tag = static_cast<uint16_t>(kReadDataFlashTagBase + i);
    const uint16_t address =
        static_cast<uint16_t>((static_cast<uint32_t>(request.dfStartRow) + i) * kDataFlashRowBytes);
    if (!SendWriteWord(run.target, SetDataFlashAddr, address, tag) ||
        !SendReadBlock(run.target, ReadDataFlashRow, tag)) {
      return rc::kPutShort;
    }
    if (s.RunError != rc::kOk) {
      s.Stop = true;
      return s.RunError;
    }
  }
  return rc::kOk;
}

// Each instruction row's select and read from row 0, tagged 0x1200 + its row; after each row the
// run error and the cancel check. Returns rc::kOk, or the code the run finishes with.
int SendInstrRowReads(const ReadRun& run, const ReadRequest& request) {
  ReadRunState& s = run.state;
  for (uint32_t i = 0; i < request.instrRows; ++i) {
    const uint16_t tag = static_cast<uint16_t>(kReadInstrTagBase + i);
    const uint8_t select[] = {static_cast<uint8_t>(i & 0xFF), static_cast<uint8_t>((i >> 8) & 0xFF), 0};
    if (!SendWriteBlock(run.target, SelectInstrRow, select, sizeof select, tag) ||
        !SendReadBlock(run.target, ReadInstrRow, tag)) {
      return rc::kPutShort;
    }
    if (s.RunError != rc::kOk) return s.RunError;
    if (StopSendingOnCancel(s)) return rc::kCancelled;
  }
  return rc::kOk;
}

// The end of every run that got past the start of its view: waits for the outstanding rows (one
// silent window, no message), stops and joins the receiver.
int FinishReadRun(const ReadRun& run, int code) {
  ReadRunState& s = run.state;
  const int outcome = FinishRun(s, {s.ExpectedCount, 0, nullptr}, code);
  return s.RunError != rc::kOk ? static_cast<int>(s.RunError) : outcome;
}

int RunRead(const ReadRun& run, const ReadRequest& request) {
  ReadRunState& s = run.state;
  const int started = StartRun(
      s,
      [&s, &request] {
        s.DataFlashDest = request.dfDest;
        s.InstrDest = request.instrDest;
        s.DataFlashRows = request.dfRows;
        s.InstrRows = request.instrRows;
        s.ExpectedCount = static_cast<int32_t>(request.dfRows + request.instrRows);
      },
      [&s](const link::ReceiveBuffer& answer) { return JudgeReadAnswer(s, answer); });
  if (started != rc::kOk) return started;
  if (const int code = StartRunView(s, RunKind::kRead, LinkOf(s), run.ui); code != rc::kOk) return code;

  if (const int code = SendDataFlashRowReads(run, request); code != rc::kOk) return FinishReadRun(run, code);
  if (const int code = SendInstrRowReads(run, request); code != rc::kOk) return FinishReadRun(run, code);
  return FinishReadRun(run, s.RunError);
}

}  // namespace

int ReadTarget(int32_t dfStartRow, uint32_t instrRows, uint32_t dfRows, uint8_t target, uint8_t* dfDest,
               uint32_t* instrDest) {
  if (dfRows > kMaxReadDataFlashRows || instrRows > kMaxReadInstrRows) return rc::kRunTooLarge;
  const ReadRun run{ReadState(), CurrentProgressUi(), target};
  return RunRead(run, {dfStartRow, dfRows, instrRows, dfDest, instrDest});
}

}  // namespace velto::flash
