// The loaders through the target reader alone, with no link: whatever the reader answers reaches
// the image, and whatever code it fails with comes back unchanged, before any later step.
#include <gtest/gtest.h>

#include <string>

#include "files/copy_file.h"
#include "files/srec_loader.h"
#include "link/driver.h"
#include "link/result_codes.h"
#include "tests/files/config_fixtures.h"
#include "tests/files/chip_reader.h"
#include "tests/files/file_fixtures.h"

namespace velto::files {
namespace {

using testing::Bytes;
using testing::CopyHeader;
using testing::CopyLine;
using testing::Record;
namespace rc = link::rc;

constexpr uint8_t kDevice = 0x05;
constexpr uint16_t kVersion = 0x0200;

// A driver that fails the test on any use: the loaders must not reach past the reader.
class NoLinkDriver : public link::NoDeviceDriver {
 public:
  int PutPacket(int, int, const uint8_t*) override {
    ADD_FAILURE() << "a put on the link";
    return 0;
  }
  int GetPacket(int, int, uint8_t*) override {
    ADD_FAILURE() << "a get on the link";
    return 0;
  }
};

class ThroughTheReader : public ::testing::Test {
 protected:
  void SetUp() override {
    target.SetWord16(kDevice, 0x0150);
    for (size_t i = 0; i < target.data_flash().size(); ++i) target.data_flash()[i] = static_cast<uint8_t>(0x40 + i);
  }
  std::string Firmware() {
    return dir.Write("fw.srec", Record('3', 0x100000 + kIdentityByte, {0x00, kDevice, 0x02, 0x00}) +
                                    Record('1', 0x4000, {0xA0, 0xA1, 0xA2}) + Record('9', 0, {}));
  }
  std::string Copy() { return dir.Write("c.cfg", CopyHeader(kDevice, 0x0100, 0x0180, kVersion) + CopyLine(0x21, 1, 2)); }

  NoLinkDriver no_link;
  link::ScopedDriver scoped{no_link};
  testing::ChipReader target{0x0202};
  testing::TempDir dir;
  std::unique_ptr<FlashImage> image = NewFlashImage();
};

TEST_F(ThroughTheReader, LoadsAndCopiesWithNoLink) {
  ASSERT_EQ(LoadSrecImage(target, Firmware().c_str(), nullptr, Copy().c_str(), image.get()), rc::kOk);
  EXPECT_EQ(image->DeviceType, 0x0202);
  EXPECT_EQ(Bytes(image->DataFlashArea, image->DataFlashArea + 3), (Bytes{0xA0, 0x61, 0x62}));
  EXPECT_EQ(image->CopiedByteCount, 2);
  EXPECT_EQ(target.Reads(), 1 + 1 + 2048 / 32);  // device type, word 16, every row of the geometry
}

TEST_F(ThroughTheReader, AFailedReadReturnsItsCodeUnchanged) {
  for (int code : {rc::kPutShort, rc::kNoAnswer, rc::kWrongAnswer, rc::kAdapterCode92, rc::kAdapterStatus1}) {
    SCOPED_TRACE(code);
    target.answer = false;
    target.failure = code;
    image->DataFlashArea[0] = 0x12;
    EXPECT_EQ(LoadSrecImage(target, Firmware().c_str(), nullptr, nullptr, image.get()), code);
    EXPECT_EQ(image->DataFlashArea[0], 0x12);  // the device type comes first: nothing of the file was read
    testing::SetImageWord16(*image, kDevice, kVersion);
    EXPECT_EQ(ApplyCopyFile(target, Copy().c_str(), image.get()), code);
    EXPECT_EQ(ApplyCopyFile(target, dir.Write("any.cfg", CopyHeader(0xFFFF, 0, 0, 0) + CopyLine(0, 0, 1)).c_str(),
                            image.get()),
              code);
    EXPECT_EQ(image->CopiedByteCount, 0);
  }
}

TEST_F(ThroughTheReader, WithNoTargetACopyFileIsRefusedBeforeAnythingIsRead) {
  image->DataFlashArea[0] = 0x12;
  EXPECT_EQ(LoadSrecImageForDevice(0x0202, Firmware().c_str(), nullptr, Copy().c_str(), image.get()),
            rc::kBadArgument);
  EXPECT_EQ(image->DataFlashArea[0], 0x12);
  ASSERT_EQ(LoadSrecImageForDevice(0x0202, Firmware().c_str(), nullptr, "", image.get()), rc::kOk);
  EXPECT_EQ(image->DataFlashArea[0], 0xA0);
}

}  // namespace
}  // namespace velto::files
