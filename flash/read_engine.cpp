// Streamed flash read-back: the request sequence, its receiving thread and its end.
#include "flash/read_engine.h"

#include <algorithm>
#include <cstring>
#include <thread>

#include "flash/answer_receiver.h"
#include "flash/program_engine.h"
#include "flash/progress_dialog.h"
#include "flash/run_state.h"
#include "target/target_commands.h"
#include "link/driver.h"
#include "link/packet.h"
#include "link/result_codes.h"
#include "link/transaction.h"
#include "link/wire.h"
#include "platform/clock.h"
#include "platform/thread.h"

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

std::thread g_receiver;

// The length and trailing status byte of a row answer.
bool RowAnswerWellFormed(const link::ReceiveBuffer& answer, int payload) {
  return answer[link::kOffsetLength] == payload && answer[link::kOffsetPayload + payload - 1] == 0;
}

enum class Stored { kRow, kFault };

Stored StoreAnswer(const link::ReceiveBuffer& answer) {
  ReadRunState& s = ReadState();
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
AnswerVerdict JudgeReadAnswer(const link::ReceiveBuffer& answer) {
  ReadRunState& s = ReadState();
  if (StoreAnswer(answer) == Stored::kFault) return AnswerVerdict::kStop;
  return s.ReceivedCount.fetch_add(1) + 1 == s.ExpectedCount ? AnswerVerdict::kStop : AnswerVerdict::kNext;
}

}  // namespace

void ReadAnswerReceiver() { ReceiveRunAnswers(ReadState(), JudgeReadAnswer); }

int FinishReadRun(int code) {
  ReadRunState& s = ReadState();
  int outcome = code;
  if (s.Cancel) {
    link::Drv().FlushTransmitBuffer(0, 0);
    outcome = rc::kCancelled;
  } else {
    int32_t outstanding = s.ExpectedCount - s.ReceivedCount;
    for (;;) {
      if (s.Stop) break;
      platform::SleepMs(kSilentWindowMs);
      const int32_t now_outstanding = s.ExpectedCount - s.ReceivedCount;
      if (now_outstanding == outstanding) {
        outcome = s.RunError != rc::kOk ? static_cast<int>(s.RunError) : rc::kNoAnswer;
        break;
      }
      if (outstanding == 0 || s.Stop) break;
      if (s.Cancel) {
        link::Drv().FlushTransmitBuffer(0, 0);
        outcome = rc::kCancelled;
        break;
      }
      outstanding = now_outstanding;
    }
  }
  s.Stop = true;
  while (s.ReceiverRunning) platform::SleepMs(kReceiverLeaveLookMs);
  JoinReceiver(g_receiver);
  return s.RunError != rc::kOk ? static_cast<int>(s.RunError) : outcome;
}

int ReadTarget(int32_t dfStartRow, uint32_t instrRows, uint32_t dfRows, uint8_t target, uint8_t* dfDest,
               uint32_t* instrDest) {
  if (dfRows > kMaxReadDataFlashRows || instrRows > kMaxReadInstrRows) return rc::kRunTooLarge;

  // 1. The cancel flag belongs to the view and stays.
  ReadRunState& s = ReadState();
  JoinLastRun(g_receiver);
  s.DataFlashDest = dfDest;
  s.InstrDest = instrDest;
  s.DataFlashRows = dfRows;
  s.InstrRows = instrRows;
  s.RunError = rc::kOk;
  s.ReceivedCount = 0;
  s.Stop = false;
  s.ExpectedCount = static_cast<int32_t>(dfRows + instrRows);

  // 2-5. Drain, receiver (running set before it exists), view, one yield.
  DrainBeforeRun();
  s.ReceiverRunning = true;
  if (!platform::StartThread(g_receiver, ReadAnswerReceiver)) {
    s.ReceiverRunning = false;
    return rc::kThreadStart;
  }
  platform::SetThreadPriority(g_receiver, platform::ThreadPriority::kHighest);
  if (!StartProgressDialog(RunKind::kRead)) {
    s.Stop = true;
    JoinReceiver(g_receiver);  // so it cannot write into the caller's memory after the return
    return rc::kThreadStart;
  }
  platform::SleepMs(0);

  // 6. Data-flash rows.
  for (uint32_t i = 0; i < dfRows; ++i) {
    const uint16_t tag = static_cast<uint16_t>(kReadDataFlashTagBase + i);
    const uint16_t address = static_cast<uint16_t>((static_cast<uint32_t>(dfStartRow) + i) * kDataFlashRowBytes);
    if (!SendWriteWord(target, SetDataFlashAddr, address, tag) || !SendReadBlock(target, ReadDataFlashRow, tag)) {
      return FinishReadRun(rc::kPutShort);
    }
    if (s.RunError != rc::kOk) {
      s.Stop = true;
      return FinishReadRun(s.RunError);
    }
  }

  // 7. Instruction rows from row 0.
  for (uint32_t i = 0; i < instrRows; ++i) {
    const uint16_t tag = static_cast<uint16_t>(kReadInstrTagBase + i);
    const uint8_t select[] = {static_cast<uint8_t>(i & 0xFF), static_cast<uint8_t>((i >> 8) & 0xFF), 0};
    if (!SendWriteBlock(target, SelectInstrRow, select, sizeof select, tag) ||
        !SendReadBlock(target, ReadInstrRow, tag)) {
      return FinishReadRun(rc::kPutShort);
    }
    if (s.RunError != rc::kOk) return FinishReadRun(s.RunError);
    if (s.Cancel) {
      link::Drv().FlushTransmitBuffer(0, 0);
      s.RunError = rc::kCancelled;
      return FinishReadRun(rc::kCancelled);
    }
  }

  // 8.
  return FinishReadRun(s.RunError);
}

}  // namespace velto::flash
