// usb board names: what each form selects, the forms refused, and the list's names opening the
// adapter they were listed for.
#include "driver/board_name.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace velto::driver {
namespace {

TEST(UsbBoardName, WhatEachFormSelects) {
  struct Case {
    const char* name;
    uint16_t vendor, product;
    const char* serial;
  };
  // Without a second colon, what follows "usb:" is a serial and the default pair applies. With
  // one, the first two fields are the pair, read as hex in either case with leading zeros
  // optional, so 5df gives 0x05DF. Only the colon after the product ends the pair; later ones
  // belong to the serial, which is how "with:colons" stays whole.
  const Case cases[] = {
      {"usb", 0x1209, 0x5140, ""},
      {"usb:QD5140-0001", 0x1209, 0x5140, "QD5140-0001"},
      {"usb:1209:5140", 0x1209, 0x5140, ""},
      {"usb:16c0:05DF", 0x16C0, 0x05DF, ""},
      {"usb:16c0:5df:QD5140-0007", 0x16C0, 0x05DF, "QD5140-0007"},
      {"usb:1:2:with:colons", 0x0001, 0x0002, "with:colons"},
  };
  for (const Case& c : cases) {
    BoardName board;
    std::string error;
    ASSERT_TRUE(ParseBoardName(c.name, board, &error)) << c.name << ": " << error;
    EXPECT_EQ(board.kind, BoardKind::kUsb) << c.name;
    EXPECT_EQ(board.usb.vendor, c.vendor) << c.name;
    EXPECT_EQ(board.usb.product, c.product) << c.name;
    EXPECT_EQ(board.usb.serial, c.serial) << c.name;
  }
}

TEST(UsbBoardName, MalformedPairsAreRefusedWithTheReason) {
  // Five hex digits would overflow a 16-bit id, and a missing vendor, product or serial after its
  // colon is an error rather than a default. The ?scale=0 option that emu names take is refused
  // here.
  for (const char* name : {"usb:12345:1", "usb:zz:1", "usb:1209:", "usb::5140", "usb:1209:5140:", "usb:-1:5",
                           "usb?scale=0"}) {
    BoardName board;
    std::string error;
    EXPECT_FALSE(ParseBoardName(name, board, &error)) << name;
    EXPECT_FALSE(error.empty()) << name;
  }
}

TEST(UsbBoardName, AListedNameOpensTheAdapterItNames) {
  struct Case {
    uint16_t vendor, product;
    const char* serial;
    const char* listed;
  };
  // The default pair is left out only when a serial can stand alone. With no serial the pair is
  // written even if it is the default, and ids are padded to four lower-case digits, as in 05df.
  const Case cases[] = {
      {0x1209, 0x5140, "QD5140-0001", "usb:QD5140-0001"},
      {0x16C0, 0x05DF, "QD5140-0002", "usb:16c0:05df:QD5140-0002"},
      {0x1209, 0x5140, "", "usb:1209:5140"},
  };
  for (const Case& c : cases) {
    const std::string name = UsbBoardName(c.vendor, c.product, c.serial);
    EXPECT_EQ(name, c.listed);
    BoardName board;
    ASSERT_TRUE(ParseBoardName(name, board)) << name;
    EXPECT_EQ(board.usb.vendor, c.vendor);
    EXPECT_EQ(board.usb.product, c.product);
    EXPECT_EQ(board.usb.serial, c.serial);
  }
}

}  // namespace
}  // namespace velto::driver

namespace velto::driver {
namespace {

// The installed udev rule opens the node of the pair the driver looks for.
TEST(UsbBoardName, TheUdevRuleNamesTheDefaultPair) {
  std::ifstream in(std::string(VELTO_SOURCE_DIR) + "/driver/70-qd5140.rules");
  // A rules file that cannot be opened reads as empty text, so both searches below fail.
  const std::string rules((std::istreambuf_iterator<char>(in)), {});
  const std::string pair = UsbPairText(link::usb::kDefaultVendorId, link::usb::kDefaultProductId);
  // The split relies on four digits, a colon and four digits: 1209:5140 gives 1209 and, past the
  // colon, 5140.
  EXPECT_NE(rules.find("ATTRS{idVendor}==\"" + pair.substr(0, 4) + "\", ATTRS{idProduct}==\"" + pair.substr(5) + "\""),
            std::string::npos)
      << rules;
  // With this tag systemd-logind gives the locally logged-in user access to the node, so no root
  // is needed.
  EXPECT_NE(rules.find("TAG+=\"uaccess\""), std::string::npos);
}

}  // namespace
}  // namespace velto::driver
