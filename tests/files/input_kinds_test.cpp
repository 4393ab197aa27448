// Paths that open but are no readable file, reads that fail, pipes, and the termination record:
// the reader, the loader, the configuration files and the scrambler each end in their own clear
// result, never in an empty file read as a good one or an input read without end.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "files/config_lines.h"
#include "files/copy_file.h"
#include "files/parameter_file.h"
#include "files/scrambler.h"
#include "files/srec_file_reader.h"
#include "files/srec_loader.h"
#include "link/result_codes.h"
#include "tests/files/config_fixtures.h"
#include "tests/files/chip_reader.h"
#include "tests/files/file_fixtures.h"

namespace velto::files {
namespace {

using testing::Bytes;
using testing::Record;
using testing::RawRecord;
namespace rc = link::rc;

// Opens as a regular file, and every read fails (EIO: address 0 of the process is not mapped).
constexpr char kReadFails[] = "/proc/self/mem";
constexpr uint16_t kDevice = 0x0300;

// A named pipe with a writer on its own thread, as a process substitution or `mkfifo` gives.
class Fifo {
 public:
  Fifo(const std::string& path, std::string content) : path_(path) {
    std::signal(SIGPIPE, SIG_IGN);  // a reader that stops early leaves the writer an error, not a signal
    EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0);
    writer_ = std::thread([this, content = std::move(content)] {
      if (std::FILE* f = std::fopen(path_.c_str(), "wb")) {
        std::fwrite(content.data(), 1, content.size(), f);  // stops early once the reader has gone
        std::fclose(f);
      }
    });
  }
  ~Fifo() {
    // A writer still waiting for a reader is let go (a read end that does not wait for it).
    const int fd = ::open(path_.c_str(), O_RDONLY | O_NONBLOCK);
    if (fd >= 0) ::close(fd);
    writer_.join();
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  std::thread writer_;
};

std::string Firmware() {
  return Record('0', 0, {'f', 'w'}) + Record('3', 0x100000, testing::Pattern(64, 3)) +
         Record('3', 0x4000, testing::Pattern(32, 4)) + Record('5', 2, {}) + Record('9', 0, {});
}

class InputKinds : public ::testing::Test {
 protected:
  int LoadPath(const std::string& path) {
    return LoadSrecImageForDevice(kDevice, path.c_str(), nullptr, nullptr, image.get());
  }
  testing::TempDir dir;
  std::unique_ptr<FlashImage> image = NewFlashImage();
};

TEST_F(InputKinds, ReaderRefusesWhatIsNoFileAndNamesWhy) {
  const std::string folder = dir.Path("folder");
  std::filesystem::create_directory(folder);
  testing::ChipReader silent;  // the file is refused before the target is asked anything
  silent.answer = false;
  struct Case {
    std::string path;
    ReaderFault fault;
  } cases[] = {
      {folder, ReaderFault::kNotAFile},
      {"/dev/zero", ReaderFault::kNotAFile},
      {"/dev/null", ReaderFault::kNotAFile},
      {dir.Path("missing.srec"), ReaderFault::kCannotOpen},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    SrecFileReader reader;
    EXPECT_FALSE(reader.Open(c.path.c_str(), "rb"));
    EXPECT_EQ(reader.Fault(), c.fault);
    EXPECT_FALSE(reader.IsOpen());
    EXPECT_EQ(LoadPath(c.path), rc::kSrecOpen);
  }
}

TEST_F(InputKinds, AFailedReadIsAFaultNotTheEndOfTheFile) {
  SrecFileReader reader;
  ASSERT_TRUE(reader.Open(kReadFails, "rb"));
  uint8_t line[kSrecLineBytes];
  EXPECT_EQ(reader.ReadLine(line, kSrecLineBytes), 0);
  EXPECT_TRUE(reader.AtEnd());
  EXPECT_TRUE(reader.Failed());
  EXPECT_EQ(reader.Fault(), ReaderFault::kReadError);
  // The loader took the same file for an empty image with result kOk.
  EXPECT_EQ(LoadPath(kReadFails), rc::kSrecOpen);
}

TEST_F(InputKinds, APipeIsReadOnceAndLoadsAsTheFileDoes) {
  const std::string plain = Firmware();
  const std::string scrambled_path = dir.Path("scrambled.srec");
  ASSERT_EQ(ScrambleFile(dir.Write("plain.srec", plain).c_str(), scrambled_path.c_str(), {7, 8, 9}),
            ScrambleResult::kOk);
  const Bytes scrambled = testing::ReadFileBytes(scrambled_path);
  auto from_file = NewFlashImage();
  ASSERT_EQ(LoadSrecImageForDevice(kDevice, dir.Path("plain.srec").c_str(), nullptr, nullptr, from_file.get()), rc::kOk);
  for (const std::string& content : {plain, std::string(scrambled.begin(), scrambled.end())}) {
    Fifo fifo(dir.Path("pipe"), content);
    ASSERT_EQ(LoadPath(fifo.path()), rc::kOk);
    EXPECT_EQ(std::memcmp(image.get(), from_file.get(), sizeof(FlashImage)), 0);
    std::filesystem::remove(fifo.path());
  }
}

TEST_F(InputKinds, AnEndlessPipeIsCutAtTheLargestFile) {
  // Valid S0 lines without end: only the size bound stops the read.
  std::string endless;
  while (endless.size() <= kMaxSrecFileBytes) endless += Record('0', 0, testing::Pattern(32, 5));
  Fifo fifo(dir.Path("pipe"), endless);
  SrecFileReader reader;
  EXPECT_FALSE(reader.Open(fifo.path().c_str(), "rb"));
  EXPECT_EQ(reader.Fault(), ReaderFault::kTooLarge);
}

TEST_F(InputKinds, TheImageTellsWhetherATerminationRecordEndedTheFile) {
  const std::string body = Record('3', 0x100000, testing::Pattern(16, 6));
  const std::string header = Record('0', 0, {0x41});
  struct Case {
    const char* name;
    std::string text;
    int code;  // a file without its termination record still loads, as it always did
    bool terminated;
    int data_records;
    int termination_line;  // 0: none
    bool checksum_good;    // of the termination record
  } cases[] = {
      {"S9", body + Record('9', 0, {}), rc::kOk, true, 1, 2, true},
      {"S8", body + Record('8', 0, {}), rc::kOk, true, 1, 2, true},
      {"S7", header + body + body + Record('7', 0, {}), rc::kOk, true, 2, 4, true},
      // A bad termination record still ends the load; the host is told.
      {"S9 with a bad checksum", body + RawRecord('9', 3, 0, {}, 1), rc::kOk, true, 1, 2, false},
      {"S7 with a bad checksum", body + RawRecord('7', 5, 0, {}, -1), rc::kOk, true, 1, 2, false},
      {"S8 cut short", body + "S804000\n", rc::kOk, true, 1, 2, false},
      {"cut after a record", body, rc::kOk, false, 1, 0, false},
      {"cut inside a record", body + body.substr(0, 20), rc::kSrecRecordShort, false, 2, 0, false},
      {"header and termination alone", header + Record('9', 0, {}), rc::kOk, true, 0, 2, true},
      {"empty", "", rc::kOk, false, 0, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    image->TerminationSeen = !c.terminated;  // a load sets it either way
    image->DataRecords = 99;
    EXPECT_EQ(LoadPath(dir.Write("fw.srec", c.text)), c.code);
    EXPECT_EQ(image->TerminationSeen, c.terminated);
    EXPECT_EQ(image->DataRecords, c.data_records);
    EXPECT_EQ(image->TerminationLine, c.termination_line);
    EXPECT_EQ(image->TerminationChecksumGood, c.checksum_good);
  }
}

TEST_F(InputKinds, TerminationRecordsOfSrecCatFiles) {
  for (const char* type : {"-address-length=2", "-address-length=3", "-address-length=4"}) {
    SCOPED_TRACE(type);
    const std::string input = dir.Write("in.srec", Record('3', 0x100000, testing::Pattern(64, 7)) + Record('7', 0, {}));
    const std::string output = dir.Path("out.srec");
    testing::RunSrecCat(input + " -o " + output + " " + type);
    ASSERT_EQ(LoadPath(output), rc::kOk);
    EXPECT_TRUE(image->TerminationSeen);
    // The same file without its last line loads too, and says so.
    std::string text = testing::ReadFileText(output);
    text.erase(text.rfind('S'));
    ASSERT_EQ(LoadPath(dir.Write("cut.srec", text)), rc::kOk);
    EXPECT_FALSE(image->TerminationSeen);
  }
}

TEST_F(InputKinds, ConfigurationFilesThatCannotBeReadAre227) {
  const std::string folder = dir.Path("folder");
  std::filesystem::create_directory(folder);
  testing::ChipReader silent;  // the file is refused before the target is asked anything
  silent.answer = false;
  for (const std::string& path : {folder, std::string("/dev/zero"), std::string(kReadFails)}) {
    SCOPED_TRACE(path);
    ConfigLines lines;
    if (lines.Open(path.c_str())) {
      EXPECT_EQ(lines.Next(), nullptr);
      EXPECT_TRUE(lines.Failed());
    }
    EXPECT_EQ(ApplyParameterFile(path.c_str(), image.get()), rc::kConfigOpen);  // a directory gave kConfigHeader
    EXPECT_EQ(ApplyCopyFile(silent, path.c_str(), image.get()), rc::kConfigOpen);
  }
}

TEST_F(InputKinds, AParameterFileFromAPipeIsApplied) {
  std::memset(image->InstrBuffer, 0xFF, sizeof image->InstrBuffer);
  const std::string text = testing::ParameterHeader(0x0300, 0, 0xFFFF) + "\"a\",\"7\",\"\",3\n";
  Fifo fifo(dir.Path("param"), text);
  EXPECT_EQ(ApplyParameterFile(fifo.path().c_str(), image.get()), rc::kOk);
  EXPECT_EQ(image->ParameterByteCount, 1);
  EXPECT_EQ(image->DataFlashArea[0], 7);
}

TEST_F(InputKinds, ScramblerRefusesInputsThatAreNoFileWithTheReason) {
  const std::string output = dir.Path("out.srec");
  struct Case {
    std::string input;
    const char* reason;
  } cases[] = {
      {"/dev/zero", "/dev/zero: is a device, not a file"},
      {dir.Path(""), "is a directory, not a file"},
      {dir.Path("missing"), "no such file"},
      {kReadFails, "cannot read"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    for (bool scramble : {true, false}) {
      std::string error;
      const ScrambleResult result = scramble ? ScrambleFile(c.input.c_str(), output.c_str(), {1}, &error)
                                             : UnscrambleFile(c.input.c_str(), output.c_str(), &error);
      EXPECT_EQ(result, ScrambleResult::kInputOpen);
      EXPECT_NE(error.find(c.reason), std::string::npos) << error;
      EXPECT_FALSE(std::filesystem::exists(output));
    }
  }
}

TEST_F(InputKinds, ScramblerOutputNeverFollowsALinkAndAFailedSaveKeepsTheOldFile) {
  const std::string input = dir.Write("in.srec", Firmware());
  const std::string victim = dir.Write("victim", "keep me");
  const std::string output = dir.Path("out.srec");
  // The old temporary name: a link there must not redirect the write.
  std::filesystem::create_symlink(victim, output + ".part");
  ASSERT_EQ(ScrambleFile(input.c_str(), output.c_str(), {1, 2}), ScrambleResult::kOk);
  EXPECT_EQ(testing::ReadFileText(victim), "keep me");
  // A link as the output itself is refused.
  const std::string link = dir.Path("link.srec");
  std::filesystem::create_symlink(victim, link);
  std::string error;
  EXPECT_EQ(ScrambleFile(input.c_str(), link.c_str(), {1}, &error), ScrambleResult::kOutputWrite);
  EXPECT_NE(error.find("symbolic link"), std::string::npos) << error;
  EXPECT_EQ(testing::ReadFileText(victim), "keep me");
  // A device is written in place and stays a device; its failure carries the system's reason.
  error.clear();
  const std::string full = testing::FullDevice(dir.Path(""));
  EXPECT_EQ(ScrambleFile(input.c_str(), full.c_str(), {1}, &error), ScrambleResult::kOutputWrite);
  EXPECT_NE(error.find(full + ": cannot write: "), std::string::npos) << error;
  EXPECT_EQ(std::filesystem::status(full).type(), std::filesystem::file_type::character);
  // What was there before stays, and no temporary is left beside it.
  const std::string before = testing::ReadFileText(output);
  const std::string unreadable_input = dir.Path("missing");
  EXPECT_EQ(ScrambleFile(unreadable_input.c_str(), output.c_str(), {1}), ScrambleResult::kInputOpen);
  EXPECT_EQ(testing::ReadFileText(output), before);
  size_t entries = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir.Path(""))) entries += e.path().string().find(".tmp") != std::string::npos;
  EXPECT_EQ(entries, 0u);
}

}  // namespace
}  // namespace velto::files
