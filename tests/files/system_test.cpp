// The loader and the configuration files against the emulated board at scale 0: the device type,
// word 16 and the data flash come from the emulated target chip through the driver library.
#include <gtest/gtest.h>

#include <string>

#include "driver/emulated_board.h"
#include "driver/install.h"
#include "emu/board.h"
#include "files/srec_loader.h"
#include "flash/target_reader.h"
#include "link/driver.h"
#include "link/result_codes.h"
#include "link/transaction.h"
#include "tests/files/config_fixtures.h"
#include "tests/files/file_fixtures.h"

namespace velto::files {
namespace {

using testing::Bytes;
using testing::CopyHeader;
using testing::CopyLine;
using testing::Record;
namespace rc = link::rc;

// Each test puts a device type, word 16 and data flash straight into the emulated chip, writes
// firmware and, where needed, configuration text to a temporary directory, and calls
// LoadSrecImage. The loader asks the target through the reader during that call, so SetTarget has
// to come first. The checks then compare the returned code and the image's data flash with the
// firmware's bytes or with bytes taken directly from the chip.
constexpr uint8_t kDevice = 0x05;
constexpr uint16_t kImageVersion = 0x0200;

class FilesSystem : public ::testing::Test {
 protected:
  // The device is opened before the board is fetched, because the board pointer belongs to the
  // open device. A failed assertion here makes the test framework skip the test body, so no test
  // runs with a null board.
  void SetUp() override {
    driver::InstallAsDefault();
    link::SetDriver(nullptr);
    ASSERT_EQ(link::Drv().OpenDevice("emu?scale=0"), 0);
    board = driver::OpenEmulatedBoard();
    ASSERT_NE(board, nullptr);
  }
  void TearDown() override { link::Drv().CloseDevice(); }

  // The data flash gets 0x30 + i * 3 cut to eight bits, so neighbouring bytes differ and a copy
  // from a wrong offset shows: offset 0x10 holds 0x60 and 0x11 holds 0x63. The pattern repeats
  // after 256 bytes.
  void SetTarget(uint16_t device_type, uint32_t word16) {
    board->chip().set_device_type(device_type);
    board->chip().instr_flash()[kIdentityWord] = word16;
    std::vector<uint8_t>& flash = board->chip().data_flash();
    for (size_t i = 0; i < flash.size(); ++i) flash[i] = static_cast<uint8_t>(0x30 + i * 3);
  }
  // An image whose word 16 carries kDevice and kImageVersion, with five data-flash bytes at the
  // start of the geometry's window.
  std::string Firmware(uint32_t data_address) {
    // Word 16 takes four bytes in the file, a zero and then the word with its high byte first: 00
    // 05 02 00 is 0x050200, device 0x05 above version 0x0200.
    return dir.Write("fw.srec", Record('3', 0x100000 + kIdentityByte, {0x00, kDevice, 0x02, 0x00}) +
                                    Record('1', data_address, {0xA0, 0xA1, 0xA2, 0xA3, 0xA4}) + Record('9', 0, {}));
  }
  // The offset counts from the start of the data-flash window, not from a chip address, and the
  // range must stay inside DataFlashArea.
  Bytes Data(int offset, int count) const {
    return Bytes(image->DataFlashArea + offset, image->DataFlashArea + offset + count);
  }

  emu::Board* board = nullptr;
  flash::LinkTargetReader reader;
  testing::TempDir dir;
  std::unique_ptr<FlashImage> image = NewFlashImage();
};

TEST_F(FilesSystem, DeviceTypeComesFromTheTarget) {
  // The window starts at 0xB000 for 0x0104 and at 0x4000 for the other two, yet the firmware's
  // bytes must land at offset 0 of the image each time.
  for (uint16_t type : {uint16_t{0x0104}, uint16_t{0x0202}, uint16_t{0x0203}}) {
    SetTarget(type, 0x3FFFFF);
    ASSERT_EQ(LoadSrecImage(reader, Firmware(type == 0x0104 ? 0xB000 : 0x4000).c_str(), nullptr, nullptr, image.get()),
              rc::kOk);
    EXPECT_EQ(image->DeviceType, type);
    EXPECT_EQ(Data(0, 5), (Bytes{0xA0, 0xA1, 0xA2, 0xA3, 0xA4}));
  }
  EXPECT_EQ(link::CheckForError(), rc::kOk);
}

TEST_F(FilesSystem, CopyFileCarriesTheTargetsValuesOver) {
  SetTarget(0x0104, (uint32_t{kDevice} << 16) | 0x0150);  // 512 bytes at 0xB000
  // A copy line gives source offset, destination offset and length. The first replaces bytes 2 and
  // 3 of the firmware's five, the second takes 0x1F0 to 0x1FF, the last 16 of 512 bytes, so the
  // count is 2 + 16 = 18.
  std::string copy = dir.Write("c.cfg", CopyHeader(kDevice, 0x0100, 0x0180, kImageVersion) +
                                            CopyLine(0x10, 2, 2) + CopyLine(0x1F0, 0x100, 0x10));
  ASSERT_EQ(LoadSrecImage(reader, Firmware(0xB000).c_str(), nullptr, copy.c_str(), image.get()), rc::kOk);
  const std::vector<uint8_t>& flash = board->chip().data_flash();
  EXPECT_EQ(Data(0, 5), (Bytes{0xA0, 0xA1, flash[0x10], flash[0x11], 0xA4}));
  EXPECT_EQ(Data(0x100, 16), Bytes(flash.begin() + 0x1F0, flash.begin() + 0x200));
  EXPECT_EQ(image->CopiedByteCount, 18);
  // Past the target's 512 bytes is refused, not read from beyond what came back.
  std::string past = dir.Write("p.cfg", CopyHeader(kDevice, 0x0100, 0x0180, kImageVersion) + CopyLine(0x1F0, 0, 0x11));
  // 0x1F0 + 0x11 is 0x201, one byte beyond the 0x200 this device type has.
  EXPECT_EQ(LoadSrecImage(reader, Firmware(0xB000).c_str(), nullptr, past.c_str(), image.get()), rc::kConfigOutOfBounds);
}

TEST_F(FilesSystem, ErasedTargetWord16CopiesNothing) {
  SetTarget(0x0202, 0x3FFFFF);
  // The line would replace all five firmware bytes, so finding them intact shows that nothing was
  // copied. Word 16 at 0x3FFFFF does not match the header's device or version range either, but
  // the load still succeeds.
  std::string copy = dir.Write("c.cfg", CopyHeader(kDevice, 0x0100, 0x0180, kImageVersion) + CopyLine(0, 0, 5));
  ASSERT_EQ(LoadSrecImage(reader, Firmware(0x4000).c_str(), nullptr, copy.c_str(), image.get()), rc::kOk);
  EXPECT_EQ(Data(0, 5), (Bytes{0xA0, 0xA1, 0xA2, 0xA3, 0xA4}));
  EXPECT_EQ(image->CopiedByteCount, 0);
}

TEST_F(FilesSystem, AnyDeviceCopiesWhateverTheTargetHolds) {
  SetTarget(0x0203, (uint32_t{0x11} << 16) | 0x9999);  // another device, another version
  // With 0xFFFF as the device, the zero versions are not held against the target's 0x9999 or the
  // image's 0x0200. The five bytes from 0x7FB end exactly at 0x800, the end of the 2048-byte area.
  std::string copy = dir.Write("c.cfg", CopyHeader(0xFFFF, 0, 0, 0) + CopyLine(0x7FB, 0, 5));
  ASSERT_EQ(LoadSrecImage(reader, Firmware(0x4000).c_str(), nullptr, copy.c_str(), image.get()), rc::kOk);
  const std::vector<uint8_t>& flash = board->chip().data_flash();
  EXPECT_EQ(Data(0, 5), Bytes(flash.begin() + 0x7FB, flash.begin() + 0x800));
}

// Both ends of the version range are inclusive: 0x0100 and 0x0180 pass, one below or above fails.
// The last case keeps its version in range, so only the device can be the reason for the refusal.
TEST_F(FilesSystem, SourceVersionRangeAndDeviceOfTheTarget) {
  struct Case {
    uint32_t word16;
    int result;
  } cases[] = {
      {(uint32_t{kDevice} << 16) | 0x0100, rc::kOk},
      {(uint32_t{kDevice} << 16) | 0x0180, rc::kOk},
      {(uint32_t{kDevice} << 16) | 0x00FF, rc::kCopySourceVersion},
      {(uint32_t{kDevice} << 16) | 0x0181, rc::kCopySourceVersion},
      {(uint32_t{0x06} << 16) | 0x0150, rc::kCopyTargetDevice},
  };
  std::string copy = dir.Write("c.cfg", CopyHeader(kDevice, 0x0100, 0x0180, kImageVersion) + CopyLine(0, 0, 1));
  for (const Case& c : cases) {
    SetTarget(0x0202, c.word16);
    EXPECT_EQ(LoadSrecImage(reader, Firmware(0x4000).c_str(), nullptr, copy.c_str(), image.get()), c.result) << c.word16;
  }
}

TEST_F(FilesSystem, ParameterFileThenCopyFile) {
  SetTarget(0x0202, (uint32_t{kDevice} << 16) | 0x0150);
  std::string param = dir.Write("p.cfg", testing::ParameterHeader(kDevice, 0x0100, 0x0200) +
                                             "\"v\",\"100.0\",\"\",6\n\"n\",\"-2\",\"\",0\n");
  std::string copy = dir.Write("c.cfg", CopyHeader(kDevice, 0x0100, 0x0180, kImageVersion) + CopyLine(0, 5, 1));
  ASSERT_EQ(LoadSrecImage(reader, Firmware(0x4000).c_str(), param.c_str(), copy.c_str(), image.get()), rc::kOk);
  // The two parameters fill six bytes, four for 100.0 and two for -2. The copy line then
  // overwrites offset 5, the low byte of -2, with the chip's first byte, 0x30, which shows that
  // the copy file is applied after the parameter file.
  EXPECT_EQ(Data(0, 6), (Bytes{0x87, 0x48, 0x00, 0x00, 0xFF, board->chip().data_flash()[0]}));
  EXPECT_EQ(image->ParameterByteCount, 6);
}

}  // namespace
}  // namespace velto::files
