// Target configuration, geometry, delay chains and the direct flash reads.
#include <gtest/gtest.h>

#include "target/target_commands.h"
#include "target/target_config.h"
#include "link/result_codes.h"
#include "link/wire.h"
#include "tests/support/scripted_driver.h"

namespace velto::target {
namespace {

using testing::Bytes;
using testing::Hex;
using testing::Packet;
using testing::ScriptedDriver;
namespace rc = link::rc;

// Checks the target layer by calling it and comparing its result codes, its output buffers and the
// packets that ScriptedDriver recorded. The configuration outlives a single test, so this fixture
// resets it before and after. A flash read takes two puts, one that selects the address and one
// that reads, so the scripted tests queue an empty reply for the first and the answer for the
// second. The delay tests need no clock, as they only look at what was put.
class ConfigFixture : public ::testing::Test {
 protected:
  void SetUp() override { ResetTargetDelays(); }
  void TearDown() override {
    ResetTargetDelays();
    // Leaves mass erase allowed for the tests that follow, whatever this one set.
    MassEraseOption(1);
  }
  static void Expect(uint32_t pf_mass, uint32_t df_row, uint32_t df_mass) {
    EXPECT_EQ(Config().PFMassEraseDelay, pf_mass);
    EXPECT_EQ(Config().DFRowEraseDelay, df_row);
    EXPECT_EQ(Config().DFMassEraseDelay, df_mass);
  }
};

TEST_F(ConfigFixture, MinusOneRestoresDefaultsAndOtherValuesAreTensOfUnits) {
  EXPECT_EQ(ConfigureTarget(-1, 100, -1, 5, 300, -1, -1, -1, -1, -1, -1, -1), rc::kOk);
  // The second, fourth and fifth arguments feed these fields, times ten: 100 gives 1000, 5 gives
  // 50 and 300 gives 3000.
  Expect(1000, 50, 3000);
  EXPECT_EQ(ConfigureTarget(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1), rc::kOk);
  Expect(6200, 200, 6200);
  // Zero is a real delay, not a request for the default, and the sevens show that the other
  // arguments do not reach these three fields.
  EXPECT_EQ(ConfigureTarget(7, 0, 7, 0, 0, 7, 7, 7, 7, 7, 7, 7), rc::kOk);
  Expect(0, 0, 0);
}

TEST_F(ConfigFixture, DelaysWhoseTenfoldWouldWrapAreRefusedAndChangeNothing) {
  ConfigureTarget(-1, 100, -1, 5, 300, -1, -1, -1, -1, -1, -1, -1);
  EXPECT_EQ(ConfigureTarget(-1, -2, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1), rc::kBadDelay);
  EXPECT_EQ(ConfigureTarget(-1, -1, -1, kMaxHostDelay + 1, -1, -1, -1, -1, -1, -1, -1, -1), rc::kBadDelay);
  // The refused calls also carried -1 for other delays, which would have restored defaults, so the
  // old values prove that nothing is stored before the check passes.
  Expect(1000, 50, 3000);
  EXPECT_EQ(ConfigureTarget(-1, kMaxHostDelay, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1), rc::kOk);
  // Ten times 429496729; one more would give 4294967300, past the 32-bit limit of 4294967295.
  EXPECT_EQ(Config().PFMassEraseDelay, 4'294'967'290u);
}

TEST_F(ConfigFixture, MassEraseOptionIsNonZero) {
  MassEraseOption(0);
  EXPECT_FALSE(Config().MassEraseAllowed);
  MassEraseOption(2);
  EXPECT_TRUE(Config().MassEraseAllowed);
}

TEST(Geometry, RowsByDeviceType) {
  struct Case {
    uint16_t type;
    uint32_t start, size, reserved;
  } cases[] = {{0x0104, 0xB000, 512, 8},   {0x0105, 0xB000, 512, 8},   {0x0200, 0x4000, 1024, 32},
               {0x0201, 0x4000, 1024, 32}, {0x0202, 0x4000, 2048, 32}, {0x0203, 0x4000, 2048, 64},
               {0x0000, 0x4000, 2048, 64}, {0xFFFF, 0x4000, 2048, 64}};
  // The last two types, 0x0000 and 0xFFFF, get the same geometry as 0x0203.
  for (const Case& c : cases) {
    TargetGeometry g = LookupTargetGeometry(c.type);
    EXPECT_EQ(g.DataFlashStartAddr, c.start) << c.type;
    EXPECT_EQ(g.DataFlashSz, c.size) << c.type;
    EXPECT_EQ(g.RsvdDataFlashSz, c.reserved) << c.type;
  }
}

TEST(SendDelay, ChainsOfAtMost255UnitsWithTheTag) {
  struct Case {
    uint32_t units;
    const char* puts;
  } cases[] = {
      {0, ""},
      {255, "AA 88 00 00 00 01 FF 45 55"},
      {256, "AA 88 00 00 00 01 FF 45 55 | AA 88 00 00 00 01 01 B1 55"},
  };
  for (const Case& c : cases) {
    ScriptedDriver driver;
    EXPECT_TRUE(SendDelay(c.units, 0));
    EXPECT_EQ(driver.PutsHex(), c.puts) << c.units;
  }
  ScriptedDriver driver;
  EXPECT_TRUE(SendDelay(6200, 0x4003));
  auto puts = driver.Puts();
  // The unit count is one byte, so 6200 splits into 24 packets of 255, which is 6120, and a last
  // one of 80. Byte 6 holds the units, and bytes 2 and 3 hold the tag, low byte first.
  ASSERT_EQ(puts.size(), 25u);
  EXPECT_EQ(puts[24][6], 80);
  EXPECT_EQ(puts[0][2], 0x03);
  EXPECT_EQ(puts[0][3], 0x40);
}

TEST(SendDelay, FirstFailedSendStopsTheChain) {
  ScriptedDriver driver;
  // 1000 units would take four packets; the second is accepted for only 3 bytes, yet still
  // recorded, hence two puts.
  driver.AcceptOnPut(1, 3);
  EXPECT_FALSE(SendDelay(1000, 0));
  EXPECT_EQ(driver.Puts().size(), 2u);
}

TEST(ReadDataFlashBlock, CopiesTheAnswersCountAtMost32) {
  platform::VirtualClock clock;
  ScriptedDriver driver(&clock);
  // The answer claims 40 bytes, more than a row of 32. The buffer has 40 bytes filled with 0xEE,
  // so a copy past the limit would show at row[32].
  Bytes payload = {ReadDataFlashRow, 40};
  for (int i = 0; i < 40; ++i) payload.push_back(static_cast<uint8_t>(i));
  payload.push_back(0);
  driver.ReplyToNextPut({});
  driver.ReplyToNextPut(Packet('B', 0, payload));
  uint8_t row[40];
  std::fill(std::begin(row), std::end(row), 0xEE);
  EXPECT_EQ(ReadDataFlashBlock(0x14020, row), rc::kOk);
  // Only the low 16 bits of the address travel, low byte first: 0x14020 goes out as 20 40.
  EXPECT_EQ(driver.PutsHex(), "AA 04 00 00 00 04 17 09 20 40 3A 55 | AA 02 00 00 00 02 17 0C 77 55");
  EXPECT_EQ(row[31], 31);
  EXPECT_EQ(row[32], 0xEE);
}

TEST(ReadDataFlashBlock, Failures) {
  struct Case {
    const char* name;
    Bytes answer;
    int accept_first;
    int expected;
  } cases[] = {
      {"short put", {}, 5, rc::kPutShort},
      {"no answer", {}, -1, rc::kNoAnswer},
      {"error answer", testing::ErrorAnswer(0x93), -1, rc::kAdapterStatus1},
      {"wrong kind", Packet('A', 0, {0, 1, 2}), -1, rc::kWrongAnswer},
      {"count zero", Packet('B', 0, {ReadDataFlashRow, 0, 0}), -1, rc::kOk},
  };
  for (const Case& c : cases) {
    platform::VirtualClock clock;
    ScriptedDriver driver(&clock);
    // A negative accept_first leaves the first put whole, so the outcome depends on the answer
    // alone.
    if (c.accept_first >= 0) driver.AcceptOnPut(0, c.accept_first);
    driver.ReplyToNextPut({});
    driver.ReplyToNextPut(c.answer);
    uint8_t row[32] = {};
    EXPECT_EQ(ReadDataFlashBlock(0x4000, row), c.expected) << c.name;
  }
}

TEST(ReadDataFlashFromTarget, ReadsEveryRowOfTheGeometry) {
  struct Case {
    uint16_t type;
    int rows;
    uint16_t first, last;
  } cases[] = {{0x0104, 16, 0xB000, 0xB1E0}, {0x0300, 64, 0x4000, 0x47E0}};
  for (const Case& c : cases) {
    platform::VirtualClock clock;
    ScriptedDriver driver(&clock);
    // Answers by command, since the number of rows differs between the cases; select puts get
    // nothing.
    driver.OnPut([](const Bytes& put, ScriptedDriver& d) {
      if (put[1] == link::cmd::kSmbReadBlock) {
        Bytes payload(34, 0x5A);
        payload[0] = ReadDataFlashRow;
        payload[1] = 32;
        payload.push_back(0);
        d.Pending(Packet('B', 0, payload));
      }
    });
    std::vector<uint8_t> area(kDataFlashAreaBytes, 0xFF);
    EXPECT_EQ(ReadDataFlashFromTarget(c.type, area.data()), rc::kOk);
    auto puts = driver.Puts();
    // 512 bytes make 16 rows of 32, so the last row starts at 0xB000 + 15 * 32 = 0xB1E0.
    ASSERT_EQ(puts.size(), 2u * c.rows);
    EXPECT_EQ(puts.front()[8] | puts.front()[9] << 8, c.first);
    // The last put is a read, which carries no address, so the last select is the one before it.
    EXPECT_EQ(puts[puts.size() - 2][8] | puts[puts.size() - 2][9] << 8, c.last);
    EXPECT_EQ(area[32 * c.rows - 1], 0x5A);
    if (c.rows < 64) {
      // Sixteen rows fill bytes 0 to 511, so byte 512 must keep its 0xFF.
      EXPECT_EQ(area[32 * c.rows], 0xFF);
    }
  }
}

TEST(ReadInstrWords, SelectsRowAndOffsetThenReads) {
  platform::VirtualClock clock;
  ScriptedDriver driver(&clock);
  driver.ReplyToNextPut({});
  driver.ReplyToNextPut(Packet('B', 0, {ReadInstrWord, 3, 0x34, 0x12, 0x05, 0}));
  uint8_t words[255];
  int count = -1;
  EXPECT_EQ(ReadInstrWords(0, 16, words, count), rc::kOk);
  // The count is in bytes, not words, and starts at -1 so that a call that never sets it fails
  // here.
  EXPECT_EQ(count, 3);
  EXPECT_EQ(words[0], 0x34);
  EXPECT_EQ(words[2], 0x05);
  auto puts = driver.Puts();
  ASSERT_EQ(puts.size(), 2u);
  // Compares the header and payload only, leaving out the two closing bytes; the 16 asked for is
  // the final 10.
  EXPECT_EQ(testing::ToHex(Bytes(puts[0].begin(), puts[0].begin() + 12)), "AA 05 00 00 00 06 17 00 03 00 00 10");
  EXPECT_EQ(testing::ToHex(puts[1]), "AA 02 00 00 00 02 17 01 54 55");
}

}  // namespace
}  // namespace velto::target
