// The streamed programming engine: the run's sends, its judgement of an answer and its end.
#include "flash/program_engine.h"

#include <algorithm>

#include "flash/answer_receiver.h"
#include "flash/progress_view.h"
#include "flash/run_state.h"
#include "flash/streamed_run.h"
#include "target/target_commands.h"
#include "target/target_config.h"
#include "link/packet.h"
#include "link/result_codes.h"
#include "link/transaction.h"
#include "link/wire.h"
#include "platform/clock.h"

namespace velto::flash {

// The chip's command set and geometry, spoken throughout.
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

// What a programming run works with, handed in by ProgramTarget.
struct ProgramRun {
  ProgramRunState& state;
  const TargetConfig& config;
  ProgressUi& ui;
  uint8_t target;  // of the erases, the data-flash rows and the erase after a fault
};

// What a run programs: the engine's buffers and their counts.
struct ProgramImage {
  const uint8_t* instr;  // nBlocks blocks of 64 words, 3 bytes each
  int32_t nBlocks;
  uint32_t dataFlashStart;
  const uint8_t* data_flash;  // nDFRows rows of 32 bytes
  int32_t nDFRows;
  int32_t reservedLen;
};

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

bool AllErased(const uint8_t* bytes, int count) {
  for (int i = 0; i < count; ++i) {
    if (bytes[i] != 0xFF) return false;
  }
  return true;
}

// The instruction flash whole, then the data flash whole or row by row, sparing the reserved
// rows; tag 0, each command followed by its delay. False when a put fell short.
bool SendErases(const ProgramRun& run, const ProgramImage& image) {
  const TargetConfig& config = run.config;
  if (!SendWriteWord(run.target, EraseInstrFlash, kFlashEraseEnableWord, 0)) return false;
  if (!SendDelay(config.PFMassEraseDelay, 0)) return false;
  if (config.MassEraseAllowed) {
    return SendWriteWord(run.target, EraseDataFlash, kFlashEraseEnableWord, 0) &&
           SendDelay(config.DFMassEraseDelay, 0);
  }
  const uint32_t start = image.dataFlashStart & 0xFFFF;
  const int32_t rows = image.nDFRows - image.reservedLen / kDataFlashRowBytes;
  for (int32_t i = 0; i < rows; ++i) {
    uint16_t row = static_cast<uint16_t>((start + kDataFlashRowBytes * static_cast<uint32_t>(i)) / kDataFlashRowBytes);
    if (!SendWriteWord(run.target, EraseDataFlashRow, row, 0)) return false;
    if (!SendDelay(config.DFRowEraseDelay, 0)) return false;
  }
  return true;
}

// Every data-flash row that is not all 0xFF, tagged 0x4000 + its row number, with its delay and a
// pause. Returns rc::kOk, or the code the run finishes with: rc::kPutShort, or a fault the
// receiver found (the run then stops).
int SendDataFlashRows(const ProgramRun& run, const ProgramImage& image) {
  ProgramRunState& s = run.state;
  const uint32_t start = image.dataFlashStart & 0xFFFF;
  for (int32_t i = 0; i < image.nDFRows; ++i) {
    const uint8_t* row = image.data_flash + static_cast<size_t>(i) * kDataFlashRowBytes;
    if (!AllErased(row, kDataFlashRowBytes)) {
      const uint32_t r = (kDataFlashRowBytes * static_cast<uint32_t>(i) + start) / kDataFlashRowBytes;
      const uint16_t tag = static_cast<uint16_t>(kDataFlashTagBase + r);
      uint8_t program[1 + kDataFlashRowBytes] = {static_cast<uint8_t>(r & 0xFF)};
      std::copy(row, row + kDataFlashRowBytes, program + 1);
      if (!SendWriteBlock(run.target, ProgramDataFlashRow, program, sizeof program, tag) ||
          !SendDelay(kProgRowDelay, tag)) {
        return rc::kPutShort;
      }
      platform::SleepMs(kRowPauseMs);
    }
    if (s.RunError != rc::kOk) {
      s.Stop = true;
      return s.RunError;
    }
  }
  return rc::kOk;
}

// The data-flash sum read (tag 0x4000), its expected sum without the reserved tail noted first.
// rc::kOk or rc::kPutShort.
int SendDataFlashSum(const ProgramRun& run, const ProgramImage& image) {
  ProgramRunState& s = run.state;
  uint32_t sum = 0;
  const int64_t summed = static_cast<int64_t>(image.nDFRows) * kDataFlashRowBytes - image.reservedLen;
  for (int64_t i = 0; i < summed; ++i) sum += image.data_flash[i];
  s.ExpectedSums[0] = sum & 0xFFFF;
  if (!SendReadWord(kTargetAddr, ReadDataFlashSum, kDataFlashTagBase)) return rc::kPutShort;
  s.SentCount.fetch_add(1);
  return rc::kOk;
}

// Sends one instruction row: its program (unless erased), delay, select and row-sum read.
bool SendInstrRow(ProgramRunState& s, const uint8_t* instr, int row) {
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

// Instruction blocks 1 .. nBlocks - 1, then block 0 (always, even for no block), so rows 0 and 1
// go last; a pause after each block, then the run error and the cancel check. Returns rc::kOk
// when block 0 has gone out, else the code the run finishes with.
int SendInstrBlocks(const ProgramRun& run, const ProgramImage& image) {
  ProgramRunState& s = run.state;
  for (int32_t n = 1; n <= std::max(image.nBlocks, 1); ++n) {
    const int32_t block = n < image.nBlocks ? n : 0;
    for (int row = 2 * block; row <= 2 * block + 1; ++row) {
      if (!SendInstrRow(s, image.instr, row)) return rc::kPutShort;
    }
    platform::SleepMs(kRowPauseMs);
    if (s.RunError != rc::kOk) return s.RunError;
    if (StopSendingOnCancel(s)) return rc::kCancelled;
    if (block == 0) break;
  }
  return rc::kOk;
}

// Checks a data-flash sum answer or the row sum of the instruction row its tag names.
AnswerVerdict JudgeProgramAnswer(ProgramRunState& s, const link::ReceiveBuffer& answer) {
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

// The end of every run that got past the start of its receiver, but for a failed start of its
// view: waits for the outstanding answers, stops and joins the receiver, and erases the
// instruction flash unless the run ends in rc::kOk.
int FinishProgramRun(const ProgramRun& run, int code) {
  ProgramRunState& s = run.state;
  int outcome = FinishRun(s, {s.SentCount, kSilentLooks, &run.ui}, code);
  // The answer tagged 2 stops the receiver, but an earlier answer may have been lost on the way:
  // a run is only complete when every answer it expects was counted.
  if (outcome == rc::kOk && s.RunError == rc::kOk && s.ReceivedCount != s.SentCount) {
    ShowAnswersStopped(run.ui, s.SentCount, s.ReceivedCount);
    outcome = rc::kNoAnswer;
  }
  const int result = s.RunError != rc::kOk ? static_cast<int>(s.RunError) : outcome;
  if (result != rc::kOk) {
    // Any run that does not end in rc::kOk (a fault, answers that stopped, a partial put, a
    // cancel) may have programmed some rows: leave no partial or wrong program behind. Whether
    // these sends succeed changes nothing.
    SendWriteWord(run.target, EraseInstrFlash, kFlashEraseEnableWord, 0);
    SendDelay(run.config.PFMassEraseDelay, 0);
  }
  return result;
}

int RunProgram(const ProgramRun& run, const ProgramImage& image) {
  ProgramRunState& s = run.state;
  const int started = StartRun(
      s,
      [&s] {
        s.SentCount = 0;
        s.ProgressRange = 0;
      },
      [&s](const link::ReceiveBuffer& answer) { return JudgeProgramAnswer(s, answer); });
  if (started != rc::kOk) return started;

  if (!SendErases(run, image)) return FinishProgramRun(run, rc::kPutShort);
  if (const int code = SendDataFlashRows(run, image); code != rc::kOk) return FinishProgramRun(run, code);
  if (const int code = SendDataFlashSum(run, image); code != rc::kOk) return FinishProgramRun(run, code);

  s.ProgressRange = 2 * image.nBlocks + 1;
  if (const int code = StartRunView(s, RunKind::kProgram, LinkOf(s), run.ui); code != rc::kOk) return code;
  return FinishProgramRun(run, SendInstrBlocks(run, image));
}

}  // namespace

int ProgramTarget(const uint8_t* instr, int32_t nWords, uint32_t dataFlashStart, const uint8_t* data_flash,
                  int32_t dataFlashLen, int32_t reservedLen, uint8_t target) {
  if (nWords < 0 || dataFlashLen < 0 || reservedLen < 0) return rc::kBadArgument;
  const int32_t nBlocks = static_cast<int32_t>((static_cast<int64_t>(nWords) + kWordsPerBlock - 1) / kWordsPerBlock);
  if (nBlocks > kMaxProgramBlocks) return rc::kRunTooLarge;
  const int32_t nDFRows =
      static_cast<int32_t>((static_cast<int64_t>(dataFlashLen) + kDataFlashRowBytes - 1) / kDataFlashRowBytes);
  const ProgramRun run{ProgramState(), target::Config(), CurrentProgressUi(), target};
  return RunProgram(run, {instr, nBlocks, dataFlashStart, data_flash, nDFRows, reservedLen});
}

}  // namespace velto::flash
