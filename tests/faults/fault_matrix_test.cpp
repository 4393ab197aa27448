// Every fault the emulated adapter can inject, in every phase where the control talks to it: the
// erase, the data-flash rows, the instruction rows and the end of a programming run, the rows of a
// read-back and of a compare, the direct reads of a copy file, and single transactions. Each cell
// checks the invariants that keep a fault from leaving wrong data behind:
//   - the call ends within its bounded waits (virtual time; real time only as a hang guard);
//   - the result code is the one the cell names, or at least non-zero where the cell leaves it open;
//   - a programming run that fails leaves the instruction flash erased (unless the fault cut the
//     link for good: then the finisher's erase cannot reach the chip, and only the code is judged);
//   - a run, read-back, compare or transaction that returns 0 did the right thing to the right data;
//   - after the fault is cleared, the next transaction gets its own answer, not a stale one.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

#include "bus/smbus.h"
#include "bus/smbus_block.h"
#include "automation/automation.h"
#include "automation/owned_variant.h"
#include "driver/emulated_board.h"
#include "driver/install.h"
#include "emu/board.h"
#include "flash/flash_methods.h"
#include "flash/program_engine.h"
#include "flash/read_engine.h"
#include "flash/run_state.h"
#include "target/target_commands.h"
#include "target/target_config.h"
#include "link/packet.h"
#include "link/result_codes.h"
#include "link/wire.h"
#include "tests/files/file_fixtures.h"
#include "tests/flash/run_harness.h"

namespace velto::faults {
namespace {

namespace rc = link::rc;
using Bytes = std::vector<uint8_t>;
using flash::testing::IdleTrackingDriver;
using flash::testing::RecordingUi;
using flash::testing::RunClock;

// ----- the image, the chip's state before each call, the files -----

constexpr uint16_t kDeviceType = 0x0300;  // 2048 data-flash bytes at 0x4000
constexpr uint32_t kDataFlashStart = 0x4000;
constexpr int kRows = 6;                  // three 64-word blocks
constexpr int kWords = kRows * 32;
constexpr int kDataBytes = 64;            // data-flash rows 0 and 1
constexpr uint32_t kErased = target::kErasedInstrWord;
constexpr uint32_t kOldWord = 0x2AAAAA;   // what the chip held before: neither erased nor the image
constexpr uint8_t kDeviceCode = 2;
constexpr uint16_t kTargetVersion = 0x0110, kImageVersion = 0x0120;
constexpr int kCopiedOffset = 0x20, kCopiedCount = 0x10;  // the copy file carries these over

uint32_t ImageWord(int i) {
  if (i == 16) return (uint32_t{kDeviceCode} << 16) | kImageVersion;
  return (static_cast<uint32_t>(i) * 2654435761u >> 9) & 0x3FFFFF;
}
uint8_t ImageByte(int i) { return static_cast<uint8_t>(i * 13 + 7); }
uint8_t OldByte(int i) { return static_cast<uint8_t>(0x30 + i * 3); }

std::string SrecText() {
  std::string text;
  for (int w = 0; w < kWords; w += 4) {
    Bytes data;
    data.reserve(16);  // GCC 12 misreads an insert into an empty vector as an overflow
    for (int k = w; k < w + 4; ++k) {
      const uint32_t v = ImageWord(k);
      data.insert(data.end(), {0x00, static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)});
    }
    text += files::testing::Record('3', 0x100000 + static_cast<uint32_t>(w) * 4, data);
  }
  for (int i = 0; i < kDataBytes; i += 16) {
    Bytes data;
    for (int k = i; k < i + 16; ++k) data.push_back(ImageByte(k));
    text += files::testing::Record('3', kDataFlashStart + static_cast<uint32_t>(i), data);
  }
  return text + "S70500000000FA\n";
}

std::string CopyText() {
  char text[512];
  std::snprintf(text, sizeof text,
                "* copy file\nFormat Version = 1.00\nPlatform = 0x0001\nDevice = 0x%04X\n*\n"
                "Source Device Version = 0x%04X to 0x%04X\nDestination Device Version = 0x%04X\n"
                "Src = 0x%06X, Dest = 0x%06X, Num = 0x%04X\n",
                kDeviceCode, kTargetVersion, kTargetVersion, kImageVersion, kCopiedOffset, kCopiedOffset, kCopiedCount);
  return text;
}

// ----- the fault kinds and the phases -----

enum class Expect { kExact, kNonZero, kAny };
struct Outcome {
  Expect expect;
  int code;
};
constexpr Outcome Code(int code) { return {Expect::kExact, code}; }
constexpr Outcome kNonZero{Expect::kNonZero, 0};
constexpr Outcome kAny{Expect::kAny, 0};  // 0 or not: the data invariants decide

struct Kind {
  const char* name;
  const char* text;    // the fault, completed with "@pkt=N" or "@put=N"
  bool by_put;         // selected by put (partial, stall, disconnect) rather than by packet
  bool cuts_link;      // nothing reaches the chip afterwards
  bool every = false;  // on every answer from the start of the call ("@*") instead
};

// The answer held back longer than any single wait of the control, but not than a run's looks.
const Kind kKinds[] = {
    {"Drop", "drop", false, false},        {"Delay", "delay:2000", false, false},
    {"Corrupt", "corrupt", false, false},  {"ErrorF", "error:0x93", false, false},
    {"FailureM", "m:0x85", false, false},  {"FailureC3", "c3:0x90", false, false},
    {"Noise", "noise:0013", false, false}, {"FalseStart", "noise:AA13", false, false},
    {"Partial", "partial:3", true, false},
    {"Stall", "stall", true, true},        {"Disconnect", "disconnect", true, true},
    {"DropEvery", "drop", false, false, true}, {"CorruptEvery", "corrupt", false, false, true},
    {"FailureMEvery", "m:0x85", false, false, true},
};
constexpr int kKindCount = static_cast<int>(std::size(kKinds));

enum class Op { kProgram, kReadBack, kCompare, kCopy, kWord, kBlock };

// The phase packet is the first (or last) put of the call that matches: the answered request of
// the phase, so that answer faults have an answer to act on.
struct Phase {
  const char* name;
  Op op;
  std::function<bool(const Bytes& put)> matches;
  bool last = false;  // the last matching put instead of the first
};

bool IsRead(const Bytes& put) {
  return put[link::kOffsetCommand] == link::cmd::kSmbReadWord || put[link::kOffsetCommand] == link::cmd::kSmbReadBlock;
}
bool TaggedRead(const Bytes& put, uint16_t tag) { return IsRead(put) && link::PacketTag(put.data()) == tag; }
bool TargetCommand(const Bytes& put, uint8_t command, target::TargetCmd target) {
  return put[link::kOffsetCommand] == command && put[link::kOffsetPayload + 1] == static_cast<uint8_t>(target);
}

const Phase kPhases[] = {
    // the instruction-flash erase, the first put: it has no answer unless it fails
    {"Erase", Op::kProgram, [](const Bytes&) { return true; }},
    // the data-flash rows are checked by the data-flash sum read
    {"DataFlash", Op::kProgram, [](const Bytes& p) { return TaggedRead(p, flash::kDataFlashTagBase); }},
    // the first row sum read: row 2, the first row of block 1
    {"InstructionRows", Op::kProgram, [](const Bytes& p) { return TaggedRead(p, 3); }},
    {"EndOfRun", Op::kProgram, [](const Bytes& p) { return TaggedRead(p, flash::kLastProgramTag); }, true},
    {"ReadBackRows", Op::kReadBack, [](const Bytes& p) { return TaggedRead(p, flash::kReadInstrTagBase + 1); }},
    {"CompareRows", Op::kCompare, [](const Bytes& p) { return TaggedRead(p, flash::kReadInstrTagBase + 1); }},
    {"CopyFileReads", Op::kCopy,
     [](const Bytes& p) { return TargetCommand(p, link::cmd::kSmbReadBlock, target::TargetCmd::ReadDataFlashRow); }},
    {"SingleWordRead", Op::kWord, [](const Bytes&) { return true; }},
    {"SingleBlockRead", Op::kBlock, [](const Bytes&) { return true; }},
};
constexpr int kPhaseCount = static_cast<int>(std::size(kPhases));

// The one table: the outcome of each fault kind (rows) in each phase (columns).
// Erase packets have no answer: a lost, late, damaged or noisy answer there is none at all.
// Single transactions map 'M' and 0xC3 as answers of another kind (10), the runs as failures.
// A put the driver takes short is 2 for a transaction; a run goes on and ends in 8 when its
// answers stop, as it does after a stall or a disconnect.
// A compare against a chip that differs never succeeds: its harmless faults give 11.
// Noise with a start byte in it takes the answer behind it as the rest of a frame: that answer is
// lost or not, depending on where the false frame ends; only the data invariants judge it.
const Outcome kTable[kKindCount][kPhaseCount] = {
    //            Erase        Data flash   Instr rows   End of run   Read-back    Compare      Copy reads   Word          Block
    /* Drop    */ {Code(0),    Code(8),     Code(8),     Code(8),     Code(8),     Code(8),     Code(8),     Code(8),      Code(8)},
    /* Delay   */ {Code(0),    kAny,        kAny,        kAny,        kAny,        kNonZero,    Code(8),     Code(8),      Code(8)},
    /* Corrupt */ {Code(0),    Code(8),     Code(8),     Code(8),     Code(8),     Code(8),     Code(8),     Code(8),      Code(8)},
    /* ErrorF  */ {Code(772),  Code(772),   Code(772),   Code(772),   Code(772),   Code(772),   Code(772),   Code(772),    Code(772)},
    /* M       */ {Code(85),   Code(85),    Code(85),    Code(85),    Code(85),    Code(85),    Code(10),    Code(10),     Code(10)},
    /* C3      */ {Code(90),   Code(90),    Code(90),    Code(90),    Code(90),    Code(90),    Code(10),    Code(10),     Code(10)},
    /* Noise   */ {Code(0),    Code(0),     Code(0),     Code(0),     Code(0),     Code(11),    Code(0),     Code(0),      Code(0)},
    /* AA noise*/ {kAny,       kAny,        kAny,        kAny,        kAny,        kNonZero,    kAny,        kAny,         kAny},
    /* Partial */ {Code(8),    Code(8),     Code(8),     Code(8),     Code(8),     Code(8),     Code(2),     Code(2),      Code(2)},
    /* Stall   */ {Code(8),    Code(8),     Code(8),     Code(8),     Code(8),     Code(8),     Code(8),     Code(8),      Code(8)},
    /* Discon. */ {Code(8),    Code(8),     Code(8),     Code(8),     Code(8),     Code(8),     Code(2),     Code(2),      Code(2)},
    // On every answer: the phase does not matter, the first answer of the call already fails
    // (for the compare and the copy that is the loader's device-type read).
    /* Drop *  */ {Code(8),    Code(8),     Code(8),     Code(8),     Code(8),     Code(8),     Code(8),     Code(8),      Code(8)},
    /* Corr. * */ {Code(8),    Code(8),     Code(8),     Code(8),     Code(8),     Code(8),     Code(8),     Code(8),      Code(8)},
    /* M *     */ {Code(85),   Code(85),    Code(85),    Code(85),    Code(85),    Code(10),    Code(10),    Code(10),     Code(10)},
};

// Virtual-time bounds. A single transaction waits 500 ms for its answer; a run adds at most its
// pauses, the 750 ms silent window, ten 500 ms looks and the receiver's 20 ms leave looks; the
// copy phase adds the loader's reads before its run. Generous, as invariants, not as measures.
constexpr uint32_t kSingleBoundMs = 1000;
constexpr uint32_t kRunBoundMs = 10000;
constexpr auto kHangGuard = std::chrono::seconds(60);

class FaultMatrix : public ::testing::TestWithParam<std::tuple<int, int>> {
 protected:
  FaultMatrix() {
    char pattern[] = "/tmp/velto_faults_XXXXXX";
    dir_ = mkdtemp(pattern);
    srec_ = dir_ + "/image.srec";
    copy_ = dir_ + "/copy.cfg";
    std::ofstream(srec_) << SrecText();
    std::ofstream(copy_) << CopyText();
    driver::InstallAsDefault();
    clock_.Track(&tracker_);
    flash::ProgramState().Cancel = false;
    flash::ReadState().Cancel = false;
    target::ResetTargetDelays();
    target::MassEraseOption(1);
  }
  ~FaultMatrix() override {
    tracker_.CloseDevice();
    std::filesystem::remove_all(dir_);
  }
  void SetUp() override {
    ASSERT_EQ(tracker_.OpenDevice("emu?scale=0"), 0);
    board_ = driver::OpenEmulatedBoard();
    ASSERT_NE(board_, nullptr);
    board_->chip().set_device_type(kDeviceType);
  }

  // The chip before the call: an old firmware, or (for the reads) the image itself; a compare
  // meets one word of the faulted row changed.
  void PrepareChip(Op op) {
    auto& instr = board_->chip().instr_flash();
    auto& data = board_->chip().data_flash();
    const bool holds_image = op == Op::kReadBack || op == Op::kCompare;
    for (size_t i = 0; i < instr.size(); ++i) instr[i] = i < kWords && holds_image ? ImageWord(static_cast<int>(i)) : kOldWord;
    for (size_t i = 0; i < data.size(); ++i) data[i] = i < kDataBytes && holds_image ? ImageByte(static_cast<int>(i)) : OldByte(static_cast<int>(i));
    instr[16] = holds_image ? ImageWord(16) : (uint32_t{kDeviceCode} << 16) | kTargetVersion;
    if (op == Op::kCompare) instr[32 + 5] ^= 0x000100;  // row 1
    instr_before_.assign(instr.begin(), instr.end());
    data_before_ = data;
  }

  // Runs the operation; `got` is set to what the call produced for the data checks.
  int Call(Op op) {
    switch (op) {
      case Op::kProgram: return ProgramFromArrays();
      case Op::kReadBack: return ReadBack();
      case Op::kCompare: return flash::CompareSrecWithCfg(srec_.c_str(), "", "");
      case Op::kCopy: return flash::ProgramFromSrecWithCfg(srec_.c_str(), "", copy_.c_str());
      case Op::kWord: {
        short word = 0;
        const int code = bus::ReadSMBusWord(0x0D, word, 0x16);
        word_ = static_cast<uint16_t>(word);
        return code;
      }
      case Op::kBlock: {
        bus::VectorOut block;
        short length = 0;
        const int code = bus::ReadSMBusBlock(0x20, block, length, 0x16);
        block_.clear();
        if (code == rc::kOk) block_.assign(block.bytes().begin(), block.bytes().begin() + std::max<short>(length, 0));
        return code;
      }
    }
    return -1;
  }

  int ProgramFromArrays() {
    std::vector<uint8_t> df(2048, 0xFF);
    for (int i = 0; i < kDataBytes; ++i) df[static_cast<size_t>(i)] = ImageByte(i);
    std::vector<uint32_t> instr(kWords);
    for (int i = 0; i < kWords; ++i) instr[static_cast<size_t>(i)] = ImageWord(i);
    return flash::ProgramFlash(kDataFlashStart, 0, df, 0, 64, bus::WordsIn(instr), 0, 0x17);
  }

  int ReadBack() {
    bus::VectorOut df, instr(sizeof(uint32_t));
    int32_t df_size = kDataBytes, instr_size = kWords;
    const int code = flash::ReadFlash(kDataFlashStart, 0, df, df_size, instr, instr_size, 0x17);
    read_df_.clear();
    read_words_.clear();
    if (code == rc::kOk) {
      read_df_.assign(df.bytes().begin(), df.bytes().begin() + kDataBytes);
      const std::vector<uint32_t> words = instr.words();
      read_words_.assign(words.begin(), words.begin() + kWords);
    }
    return code;
  }

  // The 1-based index of the phase packet among the puts of a clean call.
  int PhasePut(const Phase& phase) {
    static std::map<std::string, int> cache;
    auto found = cache.find(phase.name);
    if (found != cache.end()) return found->second;
    std::vector<Bytes> puts;
    tracker_.on_put = [&puts](const std::vector<uint8_t>& put) { puts.push_back(put); };
    PrepareChip(phase.op);
    const int code = Call(phase.op);
    tracker_.on_put = nullptr;
    EXPECT_EQ(code, phase.op == Op::kCompare ? rc::kCompareMismatch : rc::kOk) << "clean call";
    int index = 0;
    for (size_t i = 0; i < puts.size(); ++i) {
      if (phase.matches(puts[i]) && (!index || phase.last)) index = static_cast<int>(i) + 1;
    }
    EXPECT_GT(index, 0) << "the clean call has no " << phase.name << " packet";
    return cache[phase.name] = index;
  }

  // The invariants on the chip and on what the call returned.
  void CheckData(Op op, int code, const Kind& kind) {
    const auto& instr = board_->chip().instr_flash();
    const auto& data = board_->chip().data_flash();
    switch (op) {
      case Op::kProgram:
      case Op::kCopy:
        if (code == rc::kOk) {
          for (int i = 0; i < kWords; ++i) {
            ASSERT_EQ(instr[i], ImageWord(i)) << "word " << i << " after a run that returned 0";
          }
          for (size_t i = kWords; i < instr.size(); ++i) {
            ASSERT_EQ(instr[i], kErased) << "word " << i;
          }
          for (int i = 0; i < kDataBytes; ++i) {
            const bool copied = op == Op::kCopy && i >= kCopiedOffset && i < kCopiedOffset + kCopiedCount;
            ASSERT_EQ(data[i], copied ? OldByte(i) : ImageByte(i)) << "data-flash byte " << i;
          }
        } else if (op == Op::kCopy && !kind.cuts_link) {
          // The loader failed: no run started, the chip keeps what it had.
          EXPECT_TRUE(std::equal(instr.begin(), instr.end(), instr_before_.begin())) << "the chip was touched";
          EXPECT_EQ(data, data_before_);
        } else if (!kind.cuts_link) {
          const auto kept = std::find_if(instr.begin(), instr.end(), [](uint32_t w) { return w != kErased; });
          EXPECT_EQ(kept, instr.end()) << "a failed run left word " << (kept - instr.begin()) << " programmed";
        }
        break;
      case Op::kReadBack:
        if (code == rc::kOk) {
          EXPECT_TRUE(std::equal(read_df_.begin(), read_df_.end(), data.begin())) << "data flash read back wrong";
          EXPECT_TRUE(std::equal(read_words_.begin(), read_words_.end(), instr.begin())) << "words read back wrong";
        }
        break;
      case Op::kCompare:
        EXPECT_NE(code, rc::kOk) << "a compare passed a chip that differs";
        break;
      case Op::kWord:
        if (code == rc::kOk) {
          EXPECT_EQ(word_, 50) << "a wrong word with result 0";
        }
        break;
      case Op::kBlock:
        if (code == rc::kOk) {
          EXPECT_EQ(std::string(block_.begin(), block_.end()), "Velto") << "a wrong block with result 0";
        }
        break;
    }
    if (op == Op::kReadBack || op == Op::kCompare || op == Op::kWord || op == Op::kBlock) {
      EXPECT_TRUE(std::equal(instr.begin(), instr.end(), instr_before_.begin())) << "a read changed the chip";
      EXPECT_EQ(data, data_before_) << "a read changed the data flash";
    }
  }

  RunClock clock_;
  platform::ScopedClock scoped_{clock_};
  IdleTrackingDriver tracker_{driver::LibraryDriver()};
  RecordingUi ui_;
  emu::Board* board_ = nullptr;
  std::string dir_, srec_, copy_;
  std::vector<uint32_t> instr_before_;
  Bytes data_before_;
  uint16_t word_ = 0;
  Bytes block_, read_df_;
  std::vector<uint32_t> read_words_;
};

TEST_P(FaultMatrix, EndsInTimeWithItsCodeAndLeavesNoWrongData) {
  const Kind& kind = kKinds[std::get<0>(GetParam())];
  const Phase& phase = kPhases[std::get<1>(GetParam())];
  const Outcome outcome = kTable[std::get<0>(GetParam())][std::get<1>(GetParam())];
  const int n = PhasePut(phase);
  ASSERT_GT(n, 0);

  PrepareChip(phase.op);
  const std::string fault =
      std::string(kind.text) + (kind.every ? "@*" : (kind.by_put ? "@put=" : "@pkt=") + std::to_string(n));
  ASSERT_TRUE(board_->faults().Arm(fault)) << fault;
  SCOPED_TRACE(fault);

  // The engine's own waits: the view's and the receiver's sleeps also move the shared virtual
  // clock, by as much as the machine's load lets them run, so the clock's reading is no bound.
  clock_.ResetEngineSlept();
  const auto wall = std::chrono::steady_clock::now();
  const int code = Call(phase.op);
  const uint64_t took = clock_.EngineSleptMs();
  EXPECT_LT(std::chrono::steady_clock::now() - wall, kHangGuard);
  const bool single = phase.op == Op::kWord || phase.op == Op::kBlock;
  EXPECT_LE(took, single ? kSingleBoundMs : kRunBoundMs) << "virtual ms the engine waited";

  if (outcome.expect == Expect::kExact) {
    EXPECT_EQ(code, outcome.code);
  } else if (outcome.expect == Expect::kNonZero) {
    EXPECT_NE(code, rc::kOk);
  }
  CheckData(phase.op, code, kind);
  EXPECT_FALSE(flash::ProgramState().ReceiverRunning);
  EXPECT_FALSE(flash::ReadState().ReceiverRunning);

  // Cleared, with every held answer due, the link recovers: a half-taken put may still be in
  // the adapter's parser and get the next request refused (non-zero), but no transaction returns
  // 0 with a stale answer, and the second one at the latest gets its own.
  board_->faults().Clear();
  clock_.Advance(5000);
  bool recovered = false;
  for (int attempt = 0; attempt < 2 && !recovered; ++attempt) {
    short word = 0;
    recovered = bus::ReadSMBusWord(0x0D, word, 0x16) == rc::kOk;
    if (recovered) {
      EXPECT_EQ(word, 50) << "the transaction after the fault took a stale answer";
    }
  }
  EXPECT_TRUE(recovered) << "the link did not recover after the fault was cleared";
}

INSTANTIATE_TEST_SUITE_P(AllKindsAllPhases, FaultMatrix,
                         ::testing::Combine(::testing::Range(0, kKindCount), ::testing::Range(0, kPhaseCount)),
                         [](const auto& info) {
                           return std::string(kKinds[std::get<0>(info.param)].name) + "_" +
                                  kPhases[std::get<1>(info.param)].name;
                         });

}  // namespace
}  // namespace velto::faults
