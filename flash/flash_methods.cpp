// The host methods of flash work: they check and prepare the buffers the engines expect, run the
// engine and return its result.
#include "flash/flash_methods.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "files/flash_image.h"
#include "files/srec_loader.h"
#include "flash/method_report.h"
#include "flash/program_engine.h"
#include "flash/read_engine.h"
#include "flash/run_state.h"
#include "flash/srec_file_name.h"
#include "flash/target_reader.h"
#include "target/target_commands.h"
#include "link/result_codes.h"
#include "link/transaction.h"
#include "link/wire.h"

namespace velto::flash {

// The chip's command set and geometry, spoken throughout.
using target::LookupTargetGeometry;
using target::ResetTargetDelays;
using target::TargetGeometry;
using target::kDataFlashRowBytes;
using target::kErasedInstrWord;
using target::kInstrWordBytes;
using target::kInstrWordMask;
using target::kWordsPerRow;
namespace rc = link::rc;

namespace {

constexpr int kWordsPerBlock = 2 * kWordsPerRow;
constexpr uint8_t kErasedWordBytes[kInstrWordBytes] = {0xFF, 0xFF, 0x3F};
// The engine addresses data-flash rows by 16-bit address: a larger host block cannot be placed.
constexpr int64_t kMaxHostDataFlashBytes = 0x10000;

// The image's counts are sums of record lengths, so a file that repeats addresses can claim more
// than the buffers hold: refuse it before anything is converted or sent.
bool ImageFitsBuffers(const files::FlashImage& image) {
  return image.InstrByteCount >= 0 && image.InstrByteCount <= files::kInstrBufferBytes &&
         image.DataFlashCount >= 0 && image.DataFlashCount <= files::kDataFlashAreaBytes;
}

// The image's instruction word i from its 4-byte slot (bytes 1..3, high byte first).
uint32_t ImageWord(const files::FlashImage& image, int i) {
  const uint8_t* slot = image.InstrBuffer + files::kInstrSlotBytes * i;
  return (static_cast<uint32_t>(slot[1]) << 16) | (slot[2] << 8) | slot[3];
}

// Turns the image's 4-byte slots into the engine's 3-byte words in place (upwards, so the write
// never overtakes the read) and pads to a whole block with erased words. Returns the word count,
// or the result code when the image cannot be programmed.
int PrepareImage(files::FlashImage& image, int32_t& nWords) {
  if (int verdict = ProgrammingVerdict(image); verdict != rc::kOk) return verdict;
  const int32_t n = image.InstrByteCount / files::kInstrSlotBytes;
  uint8_t* buffer = image.InstrBuffer;
  for (int32_t i = 0; i < n; ++i) {
    const uint8_t b1 = buffer[4 * i + 1], b2 = buffer[4 * i + 2], b3 = buffer[4 * i + 3];
    buffer[3 * i] = b3;
    buffer[3 * i + 1] = b2;
    buffer[3 * i + 2] = b1;
  }
  if (n % kWordsPerBlock != 0) {
    const int32_t padded = n + kWordsPerBlock - n % kWordsPerBlock;
    for (int32_t i = n; i < padded; ++i) std::memcpy(buffer + 3 * i, kErasedWordBytes, kInstrWordBytes);
  }
  nWords = n;
  return rc::kOk;
}

int ProgramImage(const char* filename, const char* param, const char* copy, bool reset_delays) {
  SetCurrentSrecFileName(filename);
  std::unique_ptr<files::FlashImage> image = files::NewFlashImage();
  LinkTargetReader reader;
  files::LoadStop stop;
  const int loaded = files::LoadSrecImage(reader, filename, param, copy, image.get(), &stop);
  SetLastLoadStop(stop);
  if (loaded != rc::kOk) return loaded;
  int32_t nWords = 0;
  if (int result = PrepareImage(*image, nWords); result != rc::kOk) return result;
  const TargetGeometry geometry = LookupTargetGeometry(image->DeviceType);
  if (reset_delays) ResetTargetDelays();
  return ProgramTarget(image->InstrBuffer, nWords, geometry.DataFlashStartAddr, image->DataFlashArea,
                       static_cast<int32_t>(geometry.DataFlashSz), static_cast<int32_t>(geometry.RsvdDataFlashSz),
                       link::kTargetAddr);
}

void DrainAnswers() {
  link::ReceiveBuffer buffer;
  while (link::ReceivePacket(buffer.data(), link::kAnswerBudgetMs) > 0) {
  }
}

uint32_t CeilDiv(uint32_t value, uint32_t divisor) { return (value + divisor - 1) / divisor; }

// Compares the image with what the target read back, every word and byte, noting the first
// difference of each flash and how many there are.
CompareReport CompareWithTarget(const files::FlashImage& image, uint32_t n, uint32_t df_count,
                                const std::vector<uint8_t>& df, const std::vector<uint32_t>& words) {
  CompareReport report;
  report.compared = true;
  report.words_compared = n;
  report.bytes_compared = df_count;
  for (uint32_t i = 0; i < df_count; ++i) {
    if (image.DataFlashArea[i] == df[i]) continue;
    if (!report.first_byte) report.first_byte = Difference{i, kDataFlashSrecBase + i, image.DataFlashArea[i], df[i]};
    ++report.differing_bytes;
  }
  for (uint32_t i = 0; i < n; ++i) {
    // Both sides as the 22-bit words the chip holds: an unloaded slot (FF FF FF) is programmed
    // as, and reads back as, an erased word.
    const uint32_t ours = ImageWord(image, static_cast<int>(i)) & kInstrWordMask;
    if (ours == words[i]) continue;
    if (!report.first_word) {
      report.first_word = Difference{i, kInstrSrecBase + files::kInstrSlotBytes * i, ours, words[i]};
    }
    ++report.differing_words;
  }
  return report;
}

}  // namespace

int ProgrammingVerdict(const files::FlashImage& image) {
  if (!ImageFitsBuffers(image)) return rc::kImageTooLarge;
  if (image.InstrByteCount % files::kInstrSlotBytes != 0) return rc::kFailure;
  return rc::kOk;
}

int ProgramFromSrec(const char* Filename) {
  return ProgramImage(Filename, nullptr, nullptr, /*reset_delays=*/true);
}

int ProgramFromSrecWithCfg(const char* Filename, const char* BCfgFilename, const char* PCfgFilename) {
  return ProgramImage(Filename, BCfgFilename, PCfgFilename, /*reset_delays=*/false);
}

int CompareSrecWithCfg(const char* Filename, const char* BCfgFilename, const char* PCfgFilename) {
  SetLastCompareReport({});
  DrainAnswers();
  std::unique_ptr<files::FlashImage> image = files::NewFlashImage();
  LinkTargetReader reader;
  files::LoadStop stop;
  const int loaded = files::LoadSrecImage(reader, Filename, BCfgFilename, PCfgFilename, image.get(), &stop);
  SetLastLoadStop(stop);
  if (loaded != rc::kOk) return loaded;
  if (image->InstrByteCount % files::kInstrSlotBytes != 0) return rc::kSrecCount;
  if (!ImageFitsBuffers(*image)) return rc::kImageTooLarge;
  const uint32_t n = static_cast<uint32_t>(image->InstrByteCount) / files::kInstrSlotBytes;
  const uint32_t df_count = static_cast<uint32_t>(image->DataFlashCount);
  const TargetGeometry geometry = LookupTargetGeometry(image->DeviceType);

  std::vector<uint8_t> df(kReadbackDataFlashBytes, 0xFF);
  std::vector<uint32_t> words(kReadbackInstrWords, kErasedInstrWord);
  const int result = ReadTarget(static_cast<int32_t>((geometry.DataFlashStartAddr & 0xFFFF) / kDataFlashRowBytes),
                                CeilDiv(n, kWordsPerRow), CeilDiv(df_count, kDataFlashRowBytes), link::kTargetAddr,
                                df.data(), words.data());
  if (result != rc::kOk) return result;
  const CompareReport report = CompareWithTarget(*image, n, df_count, df, words);
  SetLastCompareReport(report);
  return report.differing_bytes + report.differing_words == 0 ? rc::kOk : rc::kCompareMismatch;
}

int ProgramFlash(int32_t nDataFlashStartAddr, int32_t, bus::BlockIn pDataFlashBlock, int32_t,
                 int32_t nRsvdDataFlashSz, bus::BlockIn pInstrFlashBlock, int32_t, short nTargetID) {
  if (pDataFlashBlock.refused) return pDataFlashBlock.refused;
  if (pInstrFlashBlock.refused) return pInstrFlashBlock.refused;
  if (nRsvdDataFlashSz < 0) return rc::kBadArgument;
  const int64_t dataFlashLen = pDataFlashBlock.count;
  const int64_t nWords = pInstrFlashBlock.count;
  if (dataFlashLen > kMaxHostDataFlashBytes ||
      nWords > static_cast<int64_t>(kMaxProgramBlocks) * kWordsPerBlock) {
    return rc::kRunTooLarge;
  }

  // Both sizes rounded up to the next multiple of 256, so whole rows and blocks lie inside.
  std::vector<uint8_t> data((dataFlashLen | 255) + 1, 0xFF);
  std::vector<uint8_t> instr(((nWords | 255) + 1) * kInstrWordBytes);
  for (size_t i = 0; i < instr.size(); i += kInstrWordBytes) std::memcpy(&instr[i], kErasedWordBytes, kInstrWordBytes);

  if (pDataFlashBlock.unreadable) return pDataFlashBlock.unreadable;
  if (dataFlashLen > 0) std::memcpy(data.data(), pDataFlashBlock.bytes.data(), static_cast<size_t>(dataFlashLen));
  if (pInstrFlashBlock.unreadable) return pInstrFlashBlock.unreadable;
  std::vector<uint32_t> elements(static_cast<size_t>(nWords));
  if (nWords > 0) std::memcpy(elements.data(), pInstrFlashBlock.bytes.data(), elements.size() * sizeof(uint32_t));
  for (size_t i = 0; i < elements.size(); ++i) {
    const uint32_t v = elements[i];
    instr[3 * i] = static_cast<uint8_t>(v & 0xFF);
    instr[3 * i + 1] = static_cast<uint8_t>((v >> 8) & 0xFF);
    instr[3 * i + 2] = static_cast<uint8_t>((v >> 16) & 0xFF);
  }
  return ProgramTarget(instr.data(), static_cast<int32_t>(nWords), static_cast<uint32_t>(nDataFlashStartAddr),
                       data.data(), static_cast<int32_t>(dataFlashLen), nRsvdDataFlashSz,
                       static_cast<uint8_t>(nTargetID & 0xFF));
}

int ReadFlash(int32_t nDataFlashStartAddr, int32_t, bus::BlockOut& pDataFlashBlock, int32_t& nDataFlashSz,
              bus::BlockOut& pInstrFlashBlock, int32_t& nInstrFlashSz, short nTargetID) {
  // More rows than the run's tags can name are refused before the arrays are made: a size near
  // the 32-bit limit would otherwise allocate gigabytes for a run that cannot be made.
  if (nDataFlashSz / kDataFlashRowBytes > static_cast<int32_t>(kMaxReadDataFlashRows) ||
      nInstrFlashSz / kWordsPerRow > static_cast<int32_t>(kMaxReadInstrRows)) {
    return rc::kRunTooLarge;
  }
  if (int made = pDataFlashBlock.Make(nDataFlashSz); made != rc::kOk) return made;
  if (int made = pInstrFlashBlock.Make(nInstrFlashSz); made != rc::kOk) return made;
  std::span<uint8_t> data;
  if (int opened = pDataFlashBlock.Open(data); opened != rc::kOk) return opened;
  std::span<uint8_t> words;
  if (int opened = pInstrFlashBlock.Open(words); opened != rc::kOk) return opened;
  // Whole rows only; the outputs hold at least the sizes asked for, so the rows fit.
  return ReadTarget(nDataFlashStartAddr / kDataFlashRowBytes, static_cast<uint32_t>(nInstrFlashSz / kWordsPerRow),
                    static_cast<uint32_t>(nDataFlashSz / kDataFlashRowBytes), static_cast<uint8_t>(nTargetID & 0xFF),
                    data.data(), reinterpret_cast<uint32_t*>(words.data()));
}

}  // namespace velto::flash
