// The parameter file: every type, failed conversions, the list's end, skipped lines, both header
// checks and the bound of the data-flash area.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "files/parameter_file.h"
#include "link/result_codes.h"
#include "tests/files/config_fixtures.h"
#include "tests/files/file_fixtures.h"
#include "tests/support/scripted_driver.h"

namespace velto::files {
namespace {

using testing::Bytes;
namespace rc = link::rc;

// Feeds small parameter files to ApplyParameterFile and compares what reaches the image with
// expected bytes. The fixture holds one image and one temporary directory per test: SetUp presets
// the data-flash area and word 16, Apply writes header plus body to a file and runs it, and Data
// shows the leading bytes as hex text. The table tests call SetUp again before each case, because
// the image outlives a case and bytes left by one could hide a missing write in the next. One test
// also calls ConvertParameter directly to see the count it reports.
constexpr uint8_t kDevice = 0x05;
constexpr uint16_t kVersion = 0x0150;

class Parameters : public ::testing::Test {
 protected:
  void SetUp() override {
    // 0xFF marks a byte as unwritten; the tests look for it right behind the expected bytes to
    // catch a write that runs too far. ParameterByteCount is not reset here, so a case that
    // expects 0 after an earlier one counted bytes relies on ApplyParameterFile to restart the
    // count.
    std::memset(image->DataFlashArea, 0xFF, sizeof image->DataFlashArea);
    testing::SetImageWord16(*image, kDevice, kVersion);
  }
  // The default header accepts kDevice and versions 0x0100 to 0x0200, so the 0x0150 set by SetUp
  // passes and only the body decides the result.
  int Apply(const std::string& body, const std::string& header = testing::ParameterHeader(kDevice, 0x0100, 0x0200)) {
    std::string path = dir.Write("param.cfg", header + body);
    return ApplyParameterFile(path.c_str(), image.get());
  }
  std::string Data(int count) const {
    return velto::testing::ToHex(Bytes(image->DataFlashArea, image->DataFlashArea + count));
  }

  testing::TempDir dir;
  std::unique_ptr<FlashImage> image = NewFlashImage();
};

TEST_F(Parameters, EveryTypeWritesItsBytes) {
  struct Case {
    const char* line;
    const char* bytes;  // followed by an untouched 0xFF
  } cases[] = {
      {"\"a\",\"-2\",\"u\",0", "FF FE"},
      {"\"a\",\"70000\",\"u\",0", "11 70"},
      {"\"a\",\"65537\",\"u\",1", "00 01"},
      {"\"a\",\"-1\",\"u\",1", "FF FF"},
      {"\"a\",\"1234\",\"u\",2", "12 34"},
      {"\"a\",\"abcd\",\"u\",2", "AB CD"},
      {"\"a\",\"-1\",\"u\",3", "FF"},
      {"\"a\",\"300\",\"u\",4", "2C"},
      {"\"a\",\"ABCD\",\"u\",5", "AB"},
      {"\"a\",\"7\",\"u\",5", "07"},
      {"\"a\",\"1.0\",\"u\",6", "81 00 00 00"},
      {"\"a\",\"-22.5\",\"u\",6", "85 B4 00 00"},
      {"\"name\",\"ABC\",\"text\",133", "03 41 42 43 00"},
      {"\"name\",\"ABCDEF\",\"text\",131", "06 41 42"},
      {"\"name\",\"\",\"text\",130", "00 00"},
      {"\"a\",\"5\",\"u\",256", "00 05"},   // the code's low byte
      {"\"a\",\"5\",\"u\"   1", "00 05"},   // one separator, then blanks before the digits
      {"\"a\",\"5\",\"u\",  2", "00 05"},
  };
  // A text code is 128 plus the field width, and the field holds a length byte, the characters,
  // then zeros up to the width. Code 133 with ABC gives five bytes, 03 41 42 43 00; code 131 with
  // ABCDEF keeps the full length 06 but has room for only two characters.
  for (const Case& c : cases) {
    SetUp();
    ASSERT_EQ(Apply(std::string(c.line) + "\n"), rc::kOk) << c.line;
    // n bytes print as 3n - 1 characters, so "FF FE" with 5 characters gives (5 + 1) / 3 = 2.
    int count = static_cast<int>((std::strlen(c.bytes) + 1) / 3);
    EXPECT_EQ(Data(count + 1), std::string(c.bytes) + " FF") << c.line;
    EXPECT_EQ(image->ParameterByteCount, count) << c.line;
  }
}

TEST_F(Parameters, FailedConversionsWriteZerosInTheirPlaceAndUnknownTypesNothing) {
  struct Case {
    const char* line;
    const char* bytes;
    int count;
  } cases[] = {
      {"\"a\",\"0\",\"u\",6", "00 00 00 00 FF", 4},     // zero has no packed form
      {"\"a\",\"1e39\",\"u\",6", "00 00 00 00 FF", 4},
      {"\"a\",\"1e-39\",\"u\",6", "00 00 00 00 FF", 4},
      {"\"a\",\"pi\",\"u\",6", "00 00 00 00 FF", 4},
      {"\"a\",\"abc\",\"u\",0", "00 00 FF", 2},
      {"\"a\",\"\",\"u\",4", "00 FF", 1},
      {"\"a\",\"xyz\",\"u\",5", "00 FF", 1},
      {"\"a\",\"5\",\"u\",7", "FF", 0},
      {"\"a\",\"5\",\"u\",127", "FF", 0},
      {"\"a\",\"5\",\"u\",128", "FF", 0},
  };
  // A failed conversion still takes its type's width, so later parameters keep their offsets, and
  // the file as a whole returns kOk. An unknown type such as 7 takes no bytes.
  for (const Case& c : cases) {
    SetUp();
    ASSERT_EQ(Apply(std::string(c.line) + "\n"), rc::kOk) << c.line;
    EXPECT_EQ(Data(c.count + 1), c.bytes) << c.line;
    EXPECT_EQ(image->ParameterByteCount, c.count) << c.line;
  }
  uint8_t bytes[kMaxParamBytes];
  int count = -1;
  // The count is the width to store even when the conversion returns false; the -1 before the call
  // shows that it gets set.
  EXPECT_FALSE(ConvertParameter(kParamFloat, "0", bytes, count));
  EXPECT_EQ(count, 4);
  EXPECT_TRUE(ConvertParameter(kParamHex8, "1F", bytes, count));
}

TEST_F(Parameters, LinesFollowEachOtherFromOffsetZero) {
  ASSERT_EQ(Apply("\"a\",\"-2\",\"u\",0\n\"b\",\"300\",\"u\",4\n"), rc::kOk);
  EXPECT_EQ(Data(4), "FF FE 2C FF");
  EXPECT_EQ(image->ParameterByteCount, 3);
}

TEST_F(Parameters, SkippedLinesAndTheEmptyLineThatEndsTheList) {
  // Each accepted copy of this line stores one byte 0x01, so the byte count equals the number of
  // lines taken.
  const std::string p = "\"a\",\"1\",\"u\",4\n";
  struct Case {
    const char* name;
    std::string body;
    int count;
  } cases[] = {
      {"comments anywhere", "* one\n" + p + "*\"x\",\"9\",\"u\",4\n" + p, 2},
      {"five quotes", p + "\"a\",\"9\",\"u,4\n" + p, 2},
      {"seven quotes", p + "\"a\",\"9\",\"u\",\"4\n" + p, 2},
      {"no code after the sixth quote", p + "\"a\",\"9\",\"u\"\n" + p + "\"a\",\"9\",\"u\"", 2},
      {"code not a number", p + "\"a\",\"9\",\"u\",x\n" + p, 2},
      {"empty line ends the list", p + p + p + "\n" + p, 3},
      {"CR line ends it too", p + "\r\n" + p, 1},
      {"file without body", "", 0},
  };
  for (const Case& c : cases) {
    SetUp();
    ASSERT_EQ(Apply(c.body), rc::kOk) << c.name;
    EXPECT_EQ(image->ParameterByteCount, c.count) << c.name;
    EXPECT_EQ(image->DataFlashArea[c.count], 0xFF) << c.name;
  }
}

TEST_F(Parameters, HeaderChecksUnlessWord16IsErased) {
  struct Case {
    const char* name;
    uint8_t device;
    uint16_t version;
    unsigned file_device, lowest, highest;
    int result;
  } cases[] = {
      {"inside", kDevice, 0x0150, kDevice, 0x0100, 0x0200, rc::kOk},
      {"lowest included", kDevice, 0x0100, kDevice, 0x0100, 0x0200, rc::kOk},
      {"highest included", kDevice, 0x0200, kDevice, 0x0100, 0x0200, rc::kOk},
      {"below", kDevice, 0x00FF, kDevice, 0x0100, 0x0200, rc::kParamVersion},
      {"above", kDevice, 0x0201, kDevice, 0x0100, 0x0200, rc::kParamVersion},
      {"unsigned comparison", kDevice, 0x8000, kDevice, 0x0100, 0x7FFF, rc::kParamVersion},
      {"version checked before device", 0x06, 0x0300, kDevice, 0x0100, 0x0200, rc::kParamVersion},
      {"device", 0x06, 0x0150, kDevice, 0x0100, 0x0200, rc::kParamDevice},
      {"erased word 16", 0x3F, 0xFFFF, kDevice, 0x0100, 0x0200, rc::kOk},
  };
  for (const Case& c : cases) {
    SetUp();
    // Has to follow SetUp, which puts kDevice and kVersion back into word 16.
    testing::SetImageWord16(*image, c.device, c.version);
    EXPECT_EQ(Apply("\"a\",\"1\",\"u\",4\n", testing::ParameterHeader(c.file_device, c.lowest, c.highest)), c.result)
        << c.name;
    // A refused header leaves the first byte at 0xFF, so the checks must come before a parameter
    // is stored.
    EXPECT_EQ(image->DataFlashArea[0], c.result == rc::kOk ? 0x01 : 0xFF) << c.name;
  }
}

TEST_F(Parameters, HeaderFieldsThatDoNotMatchStartAtZero) {
  // Fields that do not parse give device 0 and the version range 0 to 0: an image with both values
  // 0 matches, while version 1 further down lies above the highest.
  testing::SetImageWord16(*image, 0, 0);
  EXPECT_EQ(Apply("\"a\",\"1\",\"u\",4\n", "Format Version = x\nPlatform = y\nDevice = z\nDeviceVersion = none\n"),
            rc::kOk);
  testing::SetImageWord16(*image, 0, 1);
  EXPECT_EQ(Apply("", "Format Version = x\nPlatform = y\nDevice = z\nDeviceVersion = none\n"), rc::kParamVersion);
}

TEST_F(Parameters, OpenHeaderAndImageFailures) {
  EXPECT_EQ(ApplyParameterFile(dir.Path("missing.cfg").c_str(), image.get()), rc::kConfigOpen);
  // kFailure instead of kConfigOpen shows that the image pointer is checked before the path is
  // opened.
  EXPECT_EQ(ApplyParameterFile("x", nullptr), rc::kFailure);
  // Three header lines and a comment: the fourth header line never comes.
  EXPECT_EQ(Apply("", "Format Version = 1.0\nPlatform = 0x0001\n* not a header line\nDevice = 0x0005\n"),
            rc::kConfigHeader);
}

TEST_F(Parameters, ParametersPastTheDataFlashAreaAreRefused) {
  std::string fill;
  for (int i = 0; i < 16; ++i) fill += "\"s\",\"x\",\"u\",255\n";  // 16 x 127 = 2032 bytes
  for (int i = 0; i < 5; ++i) fill += "\"s\",\"x\",\"u\",131\n";   // + 15 = 2047
  EXPECT_EQ(Apply(fill + "\"a\",\"1\",\"u\",4\n"), rc::kOk);   // the last byte exactly
  EXPECT_EQ(image->ParameterByteCount, 2048);
  EXPECT_EQ(image->DataFlashArea[2047], 0x01);
  SetUp();
  // The two-byte value would need offsets 2047 and 2048, one past the area. It is refused whole,
  // and the one-byte line after it, which would still fit, is not applied either.
  EXPECT_EQ(Apply(fill + "\"a\",\"-2\",\"u\",0\n\"a\",\"1\",\"u\",4\n"), rc::kConfigOutOfBounds);
  EXPECT_EQ(image->ParameterByteCount, 2047);
  EXPECT_EQ(image->DataFlashArea[2047], 0xFF);
}

// Lines the reader would not take as written, among those it reads: the header, then the list up
// to its empty line.
TEST(MisreadParameterLines, AreFoundWhereTheyChangeWhatIsRead) {
  const std::string header = testing::ParameterHeader(kDevice, 0x0100, 0x0200);
  const int h = static_cast<int>(std::count(header.begin(), header.end(), '\n'));  // its lines
  const std::string good = "\"A\",\"1\",\"\",4\n";
  const std::string at_limit = "\"A\",\"1\",\"" + std::string(113, 'x') + "\",4\n";  // 126 with the line feed
  struct Case {
    const char* name;
    std::string text;
    int line;  // 0: every line reads as written
    bool nul;
  } cases[] = {
      {"plain", header + good + good, 0, false},
      {"a line of 126 characters with its line feed", header + at_limit, 0, false},
      {"the same without a line feed at the end", header + at_limit.substr(0, 125) + "x", 0, false},
      {"one character more", header + good + "x" + at_limit, h + 2, false},
      {"a CR LF line one past the limit", header + at_limit.substr(0, 125) + "\r\n", h + 1, false},
      {"a long header line", "* c\n" + std::string(130, 'F') + "\n" + header, 2, false},
      {"a long comment in the header", "*" + std::string(130, 'c') + "\n" + header, 1, false},
      {"a long comment in the list, plain rest", header + "*" + std::string(300, 'c') + "\n" + good, 0, false},
      {"a long comment in the list whose rest is an empty line", header + "*" + std::string(125, 'c') + "\n" + good, h + 1,
       false},
      {"a long comment whose rest holds a quote", header + "*" + std::string(126, 'c') + "\"\n", h + 1, false},
      {"a NUL in a parameter line", header + good + std::string("\"A\",\"1\0\",\"\",4\n", 13), h + 2, true},
      {"a NUL in a comment", header + std::string("*a\0b\n", 5) + good, 0, false},
      {"a long line after the list's end", header + good + "\n" + std::string(300, 'x') + "\n", 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto misread = FindMisreadParameterLine(c.text);
    EXPECT_EQ(misread ? misread->line : 0, c.line);
    if (misread) {
      EXPECT_EQ(misread->nul, c.nul);
    }
  }
}

}  // namespace
}  // namespace velto::files
