// The streamed programming engine: the run's sending sequence, its receiving thread and its end.
#include "flash/program_engine.h"

#include <algorithm>
#include <cstdio>
#include <thread>

#include "flash/answer_receiver.h"
#include "flash/progress_dialog.h"
#include "flash/progress_view.h"
#include "flash/run_state.h"
#include "target/target_commands.h"
#include "target/target_config.h"
#include "link/driver.h"
#include "link/packet.h"
#include "link/result_codes.h"
#include "link/transaction.h"
#include "link/wire.h"
#include "platform/clock.h"
#include "platform/thread.h"

namespace velto::flash {

// The chip's command set and geometry, spoken throughout.
using target::Config;
using target::EraseDataFlash;
using target::EraseDataFlashRow;
using target::EraseInstrFlash;
using target::ProgramDataFlashRow;
using target::ProgramInstrRow;
using target::ReadDataFlashSum;
using target::ReadInstrRowSum;
using target::SelectInstrRow;
using target::SendDelay;
using target::SendReadBlock;
using target::SendReadWord;
using target::SendWriteBlock;
using target::SendWriteWord;
using target::TargetConfig;
using target::kDataFlashRowBytes;
using target::kErasedInstrWord;
using target::kFlashEraseEnableWord;
using target::kInstrRowBytes;
using target::kInstrWordBytes;
using target::kInstrWordMask;
using target::kProgRowDelay;
using target::kWordsPerRow;
namespace rc = link::rc;
using link::kTargetAddr;

namespace {

constexpr int kWordsPerBlock = 2 * kWordsPerRow;
// Answer layouts: the read-word answer's word in bytes 7-8, the row-sum answer's sum in 8-11.
constexpr int kSumWordByte = link::kOffsetPayload + 1;
constexpr int kSumWordMinPayload = 3;
constexpr int kRowSumByte = link::kOffsetPayload + 2;
constexpr int kRowSumMinPayload = 6;

// The receiving thread of the current run; joined by the finisher once it has left.
std::thread g_receiver;

uint32_t WordAt(const uint8_t* bytes) {
  return static_cast<uint32_t>(bytes[0] | (bytes[1] << 8) | (bytes[2] << 16)) & kInstrWordMask;
}

uint32_t RowSum(const uint8_t* row, bool& erased) {
  uint32_t sum = 0;
  erased = true;
  for (int k = 0; k < kWordsPerRow; ++k) {
    uint32_t word = WordAt(row + kInstrWordBytes * k);
    erased = erased && word == kErasedInstrWord;
    sum += word;
  }
  return sum;
}

bool SendErases(uint32_t dataFlashStart, int32_t nDFRows, int32_t reservedLen, uint8_t target) {
  TargetConfig& config = Config();
  if (!SendWriteWord(target, EraseInstrFlash, kFlashEraseEnableWord, 0)) return false;
  if (!SendDelay(config.PFMassEraseDelay, 0)) return false;
  if (config.MassEraseAllowed) {
    return SendWriteWord(target, EraseDataFlash, kFlashEraseEnableWord, 0) && SendDelay(config.DFMassEraseDelay, 0);
  }
  const uint32_t start = dataFlashStart & 0xFFFF;
  const int32_t rows = nDFRows - reservedLen / kDataFlashRowBytes;
  for (int32_t i = 0; i < rows; ++i) {
    uint16_t row = static_cast<uint16_t>((start + kDataFlashRowBytes * static_cast<uint32_t>(i)) / kDataFlashRowBytes);
    if (!SendWriteWord(target, EraseDataFlashRow, row, 0)) return false;
    if (!SendDelay(config.DFRowEraseDelay, 0)) return false;
  }
  return true;
}

bool AllErased(const uint8_t* bytes, int count) {
  for (int i = 0; i < count; ++i) {
    if (bytes[i] != 0xFF) return false;
  }
  return true;
}

// Sends one instruction row: its program (unless erased), delay, select and row-sum read.
bool SendInstrRow(const uint8_t* instr, int row) {
  ProgramRunState& s = ProgramState();
  const uint16_t tag = static_cast<uint16_t>(row + 1);
  const uint8_t* bytes = instr + static_cast<size_t>(row) * kInstrRowBytes;
  bool erased = false;
  s.ExpectedSums[tag] = RowSum(bytes, erased);
  s.SentCount.fetch_add(1);
  const uint8_t lo = static_cast<uint8_t>(row & 0xFF);
  const uint8_t hi = static_cast<uint8_t>((row >> 8) & 0xFF);
  if (!erased) {
    uint8_t program[2 + kInstrRowBytes] = {lo, hi};
    std::copy(bytes, bytes + kInstrRowBytes, program + 2);
    if (!SendWriteBlock(kTargetAddr, ProgramInstrRow, program, sizeof program, tag)) return false;
    if (!SendDelay(kProgRowDelay, tag)) return false;
  }
  const uint8_t select[] = {lo, hi, 0};
  return SendWriteBlock(kTargetAddr, SelectInstrRow, select, sizeof select, tag) &&
         SendReadBlock(kTargetAddr, ReadInstrRowSum, tag);
}

void ShowAnswersStopped() {
  ProgramRunState& s = ProgramState();
  char text[64];
  std::snprintf(text, sizeof text, kAnswersStoppedFormat, static_cast<int>(s.SentCount),
                static_cast<int>(s.ReceivedCount));
  CurrentProgressUi().ShowMessage(text);
}

// Waits until the answers stop coming (step 2 of the finisher); returns the outcome.
int WaitForAnswersToStop(int code) {
  ProgramRunState& s = ProgramState();
  int32_t outstanding = s.SentCount - s.ReceivedCount;
  for (;;) {
    if (s.Stop) return code;
    platform::SleepMs(kSilentWindowMs);
    // A receiver that has stopped counts nothing more: looking on would only delay the same end.
    for (int look = 0; look < kSilentLooks && s.SentCount - s.ReceivedCount == outstanding && !s.Stop; ++look) {
      platform::SleepMs(kSilentLookMs);
    }
    const int32_t now_outstanding = s.SentCount - s.ReceivedCount;
    if (now_outstanding == outstanding) {
      s.Stop = true;
      if (s.RunError != rc::kOk) return s.RunError;
      ShowAnswersStopped();
      return rc::kNoAnswer;
    }
    if (outstanding == 0 || s.Stop) return code;
    if (s.Cancel) {
      link::Drv().FlushTransmitBuffer(0, 0);
      return rc::kCancelled;
    }
    outstanding = now_outstanding;
  }
}

// Checks a data-flash sum answer or the row sum of the instruction row its tag names.
AnswerVerdict JudgeProgramAnswer(const link::ReceiveBuffer& answer) {
  ProgramRunState& s = ProgramState();
  const uint16_t tag = link::PacketTag(answer.data());
  const int payload = answer[link::kOffsetLength];
  if (tag == kDataFlashTagBase) {
    // A sum mismatch is noted but the run goes on: the engine stops after its current block.
    uint16_t sum = static_cast<uint16_t>(answer[kSumWordByte] | (answer[kSumWordByte + 1] << 8));
    if (payload >= kSumWordMinPayload && sum == static_cast<uint16_t>(s.ExpectedSums[0])) {
      s.ReceivedCount.fetch_add(1);
    } else {
      s.RunError = rc::kDataFlashSum;
    }
    return AnswerVerdict::kNext;
  }
  if (tag == 0 || tag >= kExpectedSumEntries) {  // no entry names it: a stray answer
    s.RunError = rc::kWrongAnswer;
    return AnswerVerdict::kStop;
  }
  const uint32_t sum = static_cast<uint32_t>(answer[kRowSumByte]) | (answer[kRowSumByte + 1] << 8) |
                       (answer[kRowSumByte + 2] << 16) | (static_cast<uint32_t>(answer[kRowSumByte + 3]) << 24);
  if (payload < kRowSumMinPayload || sum != s.ExpectedSums[tag]) {
    s.RunError = rc::kRowSum;
    return AnswerVerdict::kStop;
  }
  if (tag == kLastProgramTag) s.Stop = true;  // the run's last answer: counted, then the loop ends
  s.ReceivedCount.fetch_add(1);
  return AnswerVerdict::kNext;
}

}  // namespace

void ProgramAnswerReceiver() { ReceiveRunAnswers(ProgramState(), JudgeProgramAnswer); }

int FinishProgramRun(int code, uint8_t target) {
  ProgramRunState& s = ProgramState();
  int outcome = code;
  if (s.Cancel) {
    link::Drv().FlushTransmitBuffer(0, 0);
    outcome = rc::kCancelled;
  } else {
    outcome = WaitForAnswersToStop(code);
  }
  s.Stop = true;
  while (s.ReceiverRunning) platform::SleepMs(kReceiverLeaveLookMs);
  JoinReceiver(g_receiver);
  // The answer tagged 2 stops the receiver, but an earlier answer may have been lost on the way:
  // a run is only complete when every answer it expects was counted.
  if (outcome == rc::kOk && s.RunError == rc::kOk && s.ReceivedCount != s.SentCount) {
    ShowAnswersStopped();
    outcome = rc::kNoAnswer;
  }
  const int result = s.RunError != rc::kOk ? static_cast<int>(s.RunError) : outcome;
  if (result != rc::kOk) {
    // Any run that does not end in 0 (a fault, answers that stopped, a partial put, a cancel)
    // may have programmed some rows: leave no partial or wrong program behind. Whether these
    // sends succeed changes nothing.
    SendWriteWord(target, EraseInstrFlash, kFlashEraseEnableWord, 0);
    SendDelay(Config().PFMassEraseDelay, 0);
  }
  return result;
}

int ProgramTarget(const uint8_t* instr, int32_t nWords, uint32_t dataFlashStart, const uint8_t* data_flash,
                  int32_t dataFlashLen, int32_t reservedLen, uint8_t target) {
  if (nWords < 0 || dataFlashLen < 0 || reservedLen < 0) return rc::kBadArgument;
  const int32_t nBlocks = static_cast<int32_t>((static_cast<int64_t>(nWords) + kWordsPerBlock - 1) / kWordsPerBlock);
  if (nBlocks > kMaxProgramBlocks) return rc::kRunTooLarge;
  const int32_t nDFRows =
      static_cast<int32_t>((static_cast<int64_t>(dataFlashLen) + kDataFlashRowBytes - 1) / kDataFlashRowBytes);

  // 1. Reset; the cancel flag belongs to the view and stays.
  ProgramRunState& s = ProgramState();
  JoinLastRun(g_receiver);
  s.RunError = rc::kOk;
  s.SentCount = 0;
  s.ReceivedCount = 0;
  s.Stop = false;
  s.ProgressRange = 0;

  // 2, 3. Drain, then the receiver. Running is set before the thread exists, so a receiver that
  // stops at once (a stray failure answer) cannot clear it before it was set.
  DrainBeforeRun();
  s.ReceiverRunning = true;
  if (!platform::StartThread(g_receiver, ProgramAnswerReceiver)) {
    s.ReceiverRunning = false;
    return rc::kThreadStart;
  }
  platform::SetThreadPriority(g_receiver, platform::ThreadPriority::kHighest);

  // 4. Erase.
  if (!SendErases(dataFlashStart, nDFRows, reservedLen, target)) return FinishProgramRun(rc::kPutShort, target);

  // 5. Data-flash rows.
  const uint32_t start = dataFlashStart & 0xFFFF;
  for (int32_t i = 0; i < nDFRows; ++i) {
    const uint8_t* row = data_flash + static_cast<size_t>(i) * kDataFlashRowBytes;
    if (!AllErased(row, kDataFlashRowBytes)) {
      const uint32_t r = (kDataFlashRowBytes * static_cast<uint32_t>(i) + start) / kDataFlashRowBytes;
      const uint16_t tag = static_cast<uint16_t>(kDataFlashTagBase + r);
      uint8_t program[1 + kDataFlashRowBytes] = {static_cast<uint8_t>(r & 0xFF)};
      std::copy(row, row + kDataFlashRowBytes, program + 1);
      if (!SendWriteBlock(target, ProgramDataFlashRow, program, sizeof program, tag) ||
          !SendDelay(kProgRowDelay, tag)) {
        return FinishProgramRun(rc::kPutShort, target);
      }
      platform::SleepMs(kRowPauseMs);
    }
    if (s.RunError != rc::kOk) {
      s.Stop = true;
      return FinishProgramRun(s.RunError, target);
    }
  }

  // 6. Data-flash sum, without the reserved tail.
  uint32_t sum = 0;
  const int64_t summed = static_cast<int64_t>(nDFRows) * kDataFlashRowBytes - reservedLen;
  for (int64_t i = 0; i < summed; ++i) sum += data_flash[i];
  s.ExpectedSums[0] = sum & 0xFFFF;
  if (!SendReadWord(kTargetAddr, ReadDataFlashSum, kDataFlashTagBase)) return FinishProgramRun(rc::kPutShort, target);
  s.SentCount.fetch_add(1);

  // 7, 8. The view, then give the other threads the processor once.
  s.ProgressRange = 2 * nBlocks + 1;
  if (!StartProgressDialog(RunKind::kProgram)) {
    // Returned at once, without the finisher; the receiver is joined so that it does not go on
    // reading answers into the host's next call.
    s.Stop = true;
    JoinReceiver(g_receiver);
    return rc::kThreadStart;
  }
  platform::SleepMs(0);

  // 9. Instruction blocks 1 .. nBlocks - 1, then block 0, so rows 0 and 1 go last.
  for (int32_t n = 1; n <= std::max(nBlocks, 1); ++n) {
    const int32_t block = n < nBlocks ? n : 0;
    for (int row = 2 * block; row <= 2 * block + 1; ++row) {
      if (!SendInstrRow(instr, row)) return FinishProgramRun(rc::kPutShort, target);
    }
    platform::SleepMs(kRowPauseMs);
    if (s.RunError != rc::kOk) return FinishProgramRun(s.RunError, target);
    if (s.Cancel) {
      link::Drv().FlushTransmitBuffer(0, 0);
      s.RunError = rc::kCancelled;
      return FinishProgramRun(rc::kCancelled, target);
    }
    if (block == 0) break;
  }

  // 10.
  return FinishProgramRun(rc::kOk, target);
}

}  // namespace velto::flash
