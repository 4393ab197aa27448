// The copy file against the emulated target: identity checks on both sides, the any-device header,
// the erased target, format versions, bounds, and its order after the parameter file.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "files/copy_file.h"
#include "files/srec_loader.h"
#include "flash/target_reader.h"
#include "target/target_commands.h"
#include "link/result_codes.h"
#include "link/wire.h"
#include "tests/files/config_fixtures.h"
#include "tests/files/emulated_target.h"
#include "tests/files/file_fixtures.h"

namespace velto::files {
namespace {

using testing::Bytes;
using testing::CopyHeader;
using testing::CopyLine;
namespace rc = link::rc;

// Runs ApplyCopyFile on small copy files written to a temporary directory and judges it by its
// result code, the bytes in DataFlashArea and CopiedByteCount. SetUp gives the image and the fake
// target identities that the Standard header accepts, so a case has to change only what it is
// about. Tests that loop over a table call SetUp again for each row, because the rows share one
// image and one target. The last test goes through LoadSrecImage instead, to see the copy file act
// together with the parameter file.
constexpr uint8_t kDevice = 0x05;
constexpr uint16_t kImageVersion = 0x0200;
// Must stay within the 0x0100 to 0x0180 source range that Standard writes.
constexpr uint16_t kTargetVersion = 0x0150;

class CopyFile : public ::testing::Test {
 protected:
  void SetUp() override {
    std::memset(image->DataFlashArea, 0xFF, sizeof image->DataFlashArea);
    image->DeviceType = 0x0202;  // 2048 bytes from 0x4000
    image->CopiedByteCount = 0;
    testing::SetImageWord16(*image, kDevice, kImageVersion);
    target.SetWord16(kDevice, kTargetVersion);
    for (size_t i = 0; i < target.data_flash().size(); ++i) target.data_flash()[i] = static_cast<uint8_t>(i * 7 + 1);
  }
  int Apply(const std::string& text) {
    std::string path = dir.Write("copy.cfg", text);
    return ApplyCopyFile(reader, path.c_str(), image.get());
  }
  std::string Standard() const { return CopyHeader(kDevice, 0x0100, 0x0180, kImageVersion); }
  Bytes Data(int offset, int count) const {
    return Bytes(image->DataFlashArea + offset, image->DataFlashArea + offset + count);
  }
  Bytes TargetBytes(int offset, int count) const {
    return Bytes(target.data_flash().begin() + offset, target.data_flash().begin() + offset + count);
  }
  bool AskedForWord16() const {
    for (const Bytes& put : target.Driver().Puts()) {
      if (put[link::kOffsetCommand] == link::cmd::kSmbWriteBlock && put[7] == target::SelectInstrRow) return true;
    }
    return false;
  }

  testing::EmulatedTarget target{0x0202};
  flash::LinkTargetReader reader;  // the programming methods' reads, over the link to the board
  testing::TempDir dir;
  std::unique_ptr<FlashImage> image = NewFlashImage();
};

TEST_F(CopyFile, CopiesTargetRangesIntoTheImage) {
  // The second range ends at 0x7F0 + 0x10 = 0x800, the last byte of a 2048-byte data flash.
  ASSERT_EQ(Apply(Standard() + CopyLine(0x10, 0x20, 4) + "* comment\n" + CopyLine(0x7F0, 0x7F0, 0x10) +
                  CopyLine(0x100, 0x200, 0)),
            rc::kOk);
  EXPECT_EQ(Data(32, 4), TargetBytes(16, 4));
  EXPECT_EQ(Data(0x7F0, 16), TargetBytes(0x7F0, 16));
  // Offset 36 is the first byte behind the range 0x20 to 0x23; one byte too many would show here.
  EXPECT_EQ(image->DataFlashArea[36], 0xFF);
  EXPECT_EQ(image->DataFlashArea[0x200], 0xFF);  // Num 0 copies nothing
  // 4 + 16 + 0 bytes.
  EXPECT_EQ(image->CopiedByteCount, 20);
  // The image keeps the target's whole data flash, not just the ranges copied from it.
  EXPECT_EQ(Bytes(image->TargetDataFlashCopy, image->TargetDataFlashCopy + 2048), TargetBytes(0, 2048));
  EXPECT_TRUE(AskedForWord16());
}

TEST_F(CopyFile, LinesThatAreNotCopyLinesAreSkippedNotRepeated) {
  // The damaged line starts like a copy line but has no Dest or Num. If the values of the line
  // before it were used again, the count would be 8.
  ASSERT_EQ(Apply(Standard() + CopyLine(0x10, 0x20, 4) + "Src = 0x000030, garbage\n\n" + "anything\n"), rc::kOk);
  EXPECT_EQ(image->CopiedByteCount, 4);
}

TEST_F(CopyFile, AnyDeviceSkipsEveryCheckAndTheWord16Read) {
  testing::EraseImageWord16(*image);
  target.SetWord16(0x3F, 0xFFFF);  // even an erased target is read and copied from
  // Neither the destination version 0x1234 nor the source range 0 to 0 fits the words set above,
  // so a check that still ran would show.
  ASSERT_EQ(Apply(CopyHeader(0xFFFF, 0, 0, 0x1234) + CopyLine(0, 0, 8)), rc::kOk);
  EXPECT_EQ(Data(0, 8), TargetBytes(0, 8));
  EXPECT_FALSE(AskedForWord16());
}

TEST_F(CopyFile, ErasedTargetReturnsZeroAndCopiesNothing) {
  target.SetWord16(0x3F, 0xFFFF);
  // Result 0 does not mean that bytes were copied; only the count tells.
  ASSERT_EQ(Apply(Standard() + CopyLine(0, 0, 8)), rc::kOk);
  EXPECT_EQ(image->CopiedByteCount, 0);
  EXPECT_EQ(image->DataFlashArea[0], 0xFF);
  EXPECT_EQ(target.Reads(), 1);  // word 16 only, no data-flash row
}

TEST_F(CopyFile, IdentityChecks) {
  // The erased image has both a wrong device and a wrong version, and expects the version's code:
  // the image's version is judged before its device.
  struct Case {
    const char* name;
    uint8_t image_device;
    uint16_t image_version;
    uint8_t target_device;
    uint16_t target_version;
    int result;
  } cases[] = {
      {"all match", kDevice, kImageVersion, kDevice, kTargetVersion, rc::kOk},
      {"source lowest included", kDevice, kImageVersion, kDevice, 0x0100, rc::kOk},
      {"source highest included", kDevice, kImageVersion, kDevice, 0x0180, rc::kOk},
      {"image version", kDevice, 0x0201, kDevice, kTargetVersion, rc::kCopyDestVersion},
      {"erased image is not exempt", 0x3F, 0xFFFF, kDevice, kTargetVersion, rc::kCopyDestVersion},
      {"image device", 0x06, kImageVersion, kDevice, kTargetVersion, rc::kCopyImageDevice},
      {"target below", kDevice, kImageVersion, kDevice, 0x00FF, rc::kCopySourceVersion},
      {"target above", kDevice, kImageVersion, kDevice, 0x0181, rc::kCopySourceVersion},
      {"target device", kDevice, kImageVersion, 0x06, kTargetVersion, rc::kCopyTargetDevice},
  };
  for (const Case& c : cases) {
    // Undoes the row before, whose copied byte and count would otherwise still be in the image.
    SetUp();
    testing::SetImageWord16(*image, c.image_device, c.image_version);
    target.SetWord16(c.target_device, c.target_version);
    EXPECT_EQ(Apply(Standard() + CopyLine(0, 0, 1)), c.result) << c.name;
    EXPECT_EQ(image->CopiedByteCount, c.result == rc::kOk ? 1 : 0) << c.name;
  }
}

TEST_F(CopyFile, FormatVersionsOtherThanOneHundredAreRefused) {
  // 1.01 and 1.10 show that both decimals count. The unreadable "x" is refused as a version, not
  // as a broken header.
  struct Case {
    const char* version;
    int result;
  } cases[] = {{"1.00", rc::kOk}, {"1.01", rc::kCopyFormatVersion}, {"1.10", rc::kCopyFormatVersion},
               {"2.00", rc::kCopyFormatVersion}, {"0.00", rc::kCopyFormatVersion}, {"x", rc::kCopyFormatVersion}};
  for (const Case& c : cases) {
    SetUp();
    EXPECT_EQ(Apply(CopyHeader(kDevice, 0x0100, 0x0180, kImageVersion, c.version) + CopyLine(0, 0, 1)), c.result)
        << c.version;
    EXPECT_EQ(image->CopiedByteCount, c.result == rc::kOk ? 1 : 0) << c.version;
  }
}

TEST_F(CopyFile, BoundsOfTheTargetsDataFlashAndTheArea) {
  struct Case {
    const char* name;
    uint16_t device_type;
    std::string lines;
    int result;
    int copied;
  } cases[] = {
      {"512-byte flash, last bytes", 0x0104, CopyLine(0x1F0, 0, 0x10), rc::kOk, 16},
      {"512-byte flash, one past", 0x0104, CopyLine(0x1F0, 0, 0x11), rc::kConfigOutOfBounds, 0},
      {"destination to 2048", 0x0202, CopyLine(0, 0x7F0, 0x10), rc::kOk, 16},
      {"destination past 2048", 0x0202, CopyLine(0, 0x7F1, 0x10), rc::kConfigOutOfBounds, 0},
      {"huge source", 0x0202, CopyLine(0xFFFFFF, 0, 0xFFFF), rc::kConfigOutOfBounds, 0},
      {"copies before the bad line stay", 0x0202, CopyLine(0, 0, 4) + CopyLine(0x800, 0, 1), rc::kConfigOutOfBounds, 4},
  };
  for (const Case& c : cases) {
    SetUp();
    image->DeviceType = c.device_type;
    target.chip().set_device_type(c.device_type);
    EXPECT_EQ(Apply(CopyHeader(0xFFFF, 0, 0, 0) + c.lines), c.result) << c.name;
    EXPECT_EQ(image->CopiedByteCount, c.copied) << c.name;
  }
}

TEST_F(CopyFile, HeaderOpenAndTargetFailures) {
  EXPECT_EQ(ApplyCopyFile(reader, dir.Path("missing.cfg").c_str(), image.get()), rc::kConfigOpen);
  EXPECT_EQ(ApplyCopyFile(reader, "x", nullptr), rc::kFailure);
  // This header stops before its Destination Device Version line.
  EXPECT_EQ(Apply("Format Version = 1.00\nPlatform = 0x0001\nDevice = 0x0005\n* c\n"
                  "Source Device Version = 0x0100 to 0x0180\n"),
            rc::kConfigHeader);
  EXPECT_EQ(Apply(""), rc::kConfigHeader);

  target.word_answer_bytes = 2;  // fewer bytes than one word
  // There is no copy line here, so the error comes from the word 16 read.
  EXPECT_EQ(Apply(Standard()), rc::kWrongAnswer);
  target.word_answer_bytes = -1;
  target.answer = false;
  EXPECT_EQ(Apply(Standard()), rc::kNoAnswer);
  // This header skips word 16, so here it is the data-flash read that gets no answer.
  EXPECT_EQ(Apply(CopyHeader(0xFFFF, 0, 0, 0) + CopyLine(0, 0, 1)), rc::kNoAnswer);
  EXPECT_EQ(image->CopiedByteCount, 0);
}

TEST_F(CopyFile, LoaderAppliesTheParameterFileFirstSoTheCopyWins) {
  std::string srec = dir.Write("fw.srec", testing::Record('3', 0x100000 + 64, {0x00, kDevice, 0x02, 0x00}) +
                                              testing::Record('1', 0x4000, {0xA0, 0xA1, 0xA2, 0xA3, 0xA4}) +
                                              testing::Record('9', 0, {}));
  std::string param = dir.Write("p.cfg", testing::ParameterHeader(kDevice, 0x0100, 0x0200) +
                                             "\"a\",\"4660\",\"u\",1\n\"b\",\"4660\",\"u\",1\n");
  std::string copy = dir.Write("c.cfg", Standard() + CopyLine(0x10, 2, 2));
  ASSERT_EQ(LoadSrecImage(reader, srec.c_str(), param.c_str(), copy.c_str(), image.get()), rc::kOk);
  Bytes expected = {0x12, 0x34, target.data_flash()[0x10], target.data_flash()[0x11], 0xA4};
  EXPECT_EQ(Data(0, 5), expected);
  EXPECT_EQ(image->ParameterByteCount, 4);
  EXPECT_EQ(image->CopiedByteCount, 2);
  EXPECT_EQ(image->DataFlashCount, 5);

  std::string bad_param = dir.Write("bad.cfg", testing::ParameterHeader(0x06, 0x0100, 0x0200));
  EXPECT_EQ(LoadSrecImage(reader, srec.c_str(), bad_param.c_str(), copy.c_str(), image.get()), rc::kParamDevice);
  EXPECT_EQ(LoadSrecImage(reader, srec.c_str(), "", dir.Path("none").c_str(), image.get()), rc::kConfigOpen);
}

}  // namespace
}  // namespace velto::files
