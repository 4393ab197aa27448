// Where a failed load stopped: the file and the line of the failing record or configuration line,
// for files made by srec_cat and damaged on a chosen line, and for hand-made configuration files.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "files/srec_loader.h"
#include "flash/target_reader.h"
#include "link/result_codes.h"
#include "tests/files/config_fixtures.h"
#include "tests/files/emulated_target.h"
#include "tests/files/file_fixtures.h"

namespace velto::files {
namespace {

namespace rc = link::rc;
using testing::Record;

// Damages S-record, parameter and copy files and checks where the loader says it stopped. Load()
// writes the given texts to a temporary directory, runs LoadSrecImage over them and leaves the
// position in `stop`, which the tests compare along with the result code. Line numbers count from
// 1, and 0 goes with a good load or a fault tied to no single line. Most cases are tables whose
// expected line is worked out from the text they build.
constexpr uint8_t kDevice = 0x05;
constexpr uint16_t kVersion = 0x0200;

// Lines of text, each ended by "\n" (or by `ending`).
std::string Lines(const std::vector<std::string>& lines, const std::string& ending = "\n") {
  std::string text;
  for (const std::string& line : lines) text += line + ending;
  return text;
}

// An image whose word 16 names kDevice and kVersion, so that the configuration files apply.
std::string Firmware() {
  // The data bytes are 00 05 02 00, the version with its high byte first.
  return Record('3', 0x100000 + kIdentityByte, {0x00, kDevice, kVersion >> 8, kVersion & 0xFF}) +
         Record('1', 0x4000, {0xA0, 0xA1}) + Record('9', 0, {});
}

class LoadStopTest : public ::testing::Test {
 protected:
  int Load(const std::string& srec, const std::string& param = "", const std::string& copy = "") {
    const std::string s = dir.Write("fw.srec", srec);
    // An empty text writes no file and passes an empty path, which the loader takes as no
    // configuration file.
    const std::string p = param.empty() ? "" : dir.Write("fw.param", param);
    const std::string c = copy.empty() ? "" : dir.Write("fw.copy", copy);
    // No test expects line -1, so a load that left `stop` alone could not pass on the values of
    // the load before it.
    stop = {LoadedFile::kCopy, -1};  // overwritten by every load
    return LoadSrecImage(reader, s.c_str(), p.c_str(), c.c_str(), image.get(), &stop);
  }

  testing::EmulatedTarget target{0x0202};
  flash::LinkTargetReader reader;
  testing::TempDir dir;
  std::unique_ptr<FlashImage> image = NewFlashImage();
  LoadStop stop;
};

TEST_F(LoadStopTest, AToolsFileDamagedOnAChosenLineStopsOnThatLine) {
  const std::string bin = dir.Write("in.bin", testing::Pattern(512, 3));
  const std::string made = dir.Path("made.srec");
  testing::RunSrecCat(bin + " -binary -offset 0x100000 -o " + made + " -motorola -line-length=46");
  // A fatal failure inside RunSrecCat returns only from that helper, so the test has to stop
  // itself here.
  ASSERT_FALSE(HasFatalFailure());
  std::vector<std::string> lines;
  {
    const std::string text = testing::ReadFileText(made);
    size_t at = 0;
    while (at < text.size()) {
      const size_t end = text.find('\n', at);
      lines.push_back(text.substr(at, end - at));
      at = end + 1;
    }
  }
  // From nine lines up, indexes 1, 4 and size - 2 are three different lines.
  ASSERT_GT(lines.size(), 8u);
  ASSERT_EQ(Load(Lines(lines)), rc::kOk);
  EXPECT_EQ(stop.file, LoadedFile::kNone);
  EXPECT_EQ(stop.line, 0);

  for (size_t damaged : {size_t{1}, size_t{4}, lines.size() - 2}) {
    SCOPED_TRACE(damaged + 1);
    std::vector<std::string> copy = lines;
    char& digit = copy[damaged][12];  // inside the address or data: the checksum no longer holds
    // The new character is still a hex digit and the length is unchanged, so the checksum is what
    // fails, not the form of the record.
    digit = digit == '0' ? '1' : '0';
    // Both endings must give the same line number: a "\r\n" counts as one line end.
    for (const std::string& ending : {std::string("\n"), std::string("\r\n")}) {
      EXPECT_EQ(Load(Lines(copy, ending)), rc::kSrecChecksum);
      EXPECT_EQ(stop.file, LoadedFile::kSrec);
      EXPECT_EQ(stop.line, static_cast<int>(damaged) + 1);
    }
  }
}

TEST_F(LoadStopTest, EachRecordFaultStopsOnItsLine) {
  const std::string good = Record('1', 0x4000, {1, 2, 3});
  // The later pieces start with '0' instead of 'S', hence kSrecNotS in the table below.
  const std::string long_header = "S0" + std::string(2 * kSrecLineBytes, '0');  // read in pieces
  struct Case {
    const char* name;
    std::string text;
    int code;
    int line;
  };
  const Case cases[] = {
      {"not an S record", Lines({"S00600004844521B", "", "garbage"}), rc::kSrecNotS, 2},
      {"S4 record", good + good + "S4030000FC\n" + good, rc::kSrecType, 3},
      {"short record", good + testing::RawRecord('1', 2, 0x4000, {}), rc::kSrecRecordShort, 2},
      {"count differs at the termination", good + Record('5', 3, {}) + Record('9', 0, {}), rc::kSrecCount, 3},
      // A line longer than the reader's buffer fails in a later piece, still on its own line.
      {"long line keeps its number", good + long_header + "\n" + good, rc::kSrecNotS, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Load(c.text), c.code);
    EXPECT_EQ(stop.file, LoadedFile::kSrec);
    EXPECT_EQ(stop.line, c.line);
  }
}

TEST_F(LoadStopTest, AFileThatCannotBeReadStopsInItWithNoLine) {
  const std::string missing = dir.Path("none.srec");
  EXPECT_EQ(LoadSrecImage(reader, missing.c_str(), nullptr, nullptr, image.get(), &stop), rc::kSrecOpen);
  EXPECT_EQ(stop.file, LoadedFile::kSrec);
  EXPECT_EQ(stop.line, 0);
  // The variant that is given the device type instead of a reader must report the same file.
  EXPECT_EQ(LoadSrecImageForDevice(0x0202, missing.c_str(), nullptr, nullptr, image.get(), &stop), rc::kSrecOpen);
  EXPECT_EQ(stop.file, LoadedFile::kSrec);
}

TEST_F(LoadStopTest, ConfigurationFilesStopUnderTheirOwnNameAndLine) {
  // 16 strings of 127 bytes fill 2032 of the 2048 bytes; the 17th runs past the end.
  std::string param = testing::ParameterHeader(kDevice, 0x0100, 0x0300) + "* comments count as lines\n";
  // The 17th string would end at 17 * 127 = 2159, past 2048.
  for (int i = 0; i < 17; ++i) param += "\"s\",\"x\",\"\",255\n";
  const std::string param_header_lines = testing::ParameterHeader(kDevice, 0x0100, 0x0300);
  // Counting the header's line ends keeps the expected numbers right if the fixture's header grows
  // or shrinks.
  const int header = static_cast<int>(std::count(param_header_lines.begin(), param_header_lines.end(), '\n'));
  const std::string copy_header = testing::CopyHeader(kDevice, 0x0000, 0xFFFF, kVersion);
  const int copy_lines = static_cast<int>(std::count(copy_header.begin(), copy_header.end(), '\n'));
  struct Case {
    const char* name;
    std::string param;
    std::string copy;
    int code;
    LoadedFile file;
    int line;
  };
  const Case cases[] = {
      {"parameter past the data flash", param, "", rc::kConfigOutOfBounds, LoadedFile::kParameter, header + 1 + 17},
      {"parameter file for another device", testing::ParameterHeader(0x06, 0x0100, 0x0300), "", rc::kParamDevice,
       LoadedFile::kParameter, 0},
      {"copy past the data flash", "", copy_header + "*\n" + testing::CopyLine(0, 0x7F0, 0x20), rc::kConfigOutOfBounds,
       LoadedFile::kCopy, copy_lines + 2},
      {"copy file of another format", "", testing::CopyHeader(kDevice, 0, 0xFFFF, kVersion, "2.00"),
       rc::kCopyFormatVersion, LoadedFile::kCopy, 2},
      {"copy file cut in its header", "", "* copy\nFormat Version = 1.00\n", rc::kConfigHeader, LoadedFile::kCopy, 0},
  };
  // The chip has the same device code as the image but version 0x0150, where the image has 0x0200.
  target.SetWord16(kDevice, 0x0150);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Load(Firmware(), c.param, c.copy), c.code);
    EXPECT_EQ(stop.file, c.file);
    EXPECT_EQ(stop.line, c.line);
  }
}

}  // namespace
}  // namespace velto::files
