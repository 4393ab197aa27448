// I2C single operations and block transfers on the adapter's I2C port.
#include "bus/i2c.h"

#include "tests/bus/bus_fixture.h"

namespace velto::bus::testing {
namespace {

// Runs I2CReadWrite, I2CReadBlock and I2CWriteBlock against a ScriptedDriver, which records the
// packets put and plays back scripted answers. A test sets up waiting bytes, a reply or a
// cut-short put, makes the call, then compares the result code, the packet bytes and the caller's
// out-parameters. Where a table needs its own counts or replies, each case builds a local driver,
// and that one, not the fixture's driver_, receives the puts while it lives.
class I2c : public BusTest {};

TEST_F(I2c, OperationOutsideZeroToThreeIsRefused) {
  // One value just past each end of the range. Data still holding 5 and an empty put list show
  // that the refusal comes before the out-parameter or the port is touched.
  for (short op : {4, -1}) {
    short data = 5;
    EXPECT_EQ(I2CReadWrite(op, 0xA0, 0x10, data), 7);
    EXPECT_EQ(data, 5);
  }
  EXPECT_TRUE(driver_.Puts().empty());
}

// Of data 0x1234 only the low byte travels, as the 34 that ends the byte write's payload. Power
// and wire control send target_or_data alone, so the 0x55 and 0x66 passed to the power case must
// not appear in its packet.
TEST_F(I2c, WritesAreCheckedAfterFiftyMilliseconds) {
  struct {
    short op, target_or_data, word_addr, data;
    const char* put;
  } cases[] = {
      {vb_I2C_EE_WR_BYTE, 0xA0, 0x10, 0x1234, "AA 1A 00 00 00 03 A0 10 34 20 55"},
      {vb_I2C_EE_POWER, 1, 0x55, 0x66, "AA 18 00 00 00 01 01 C3 55"},
      {vb_I2C_EE_WIRE_CONTROL, 2, 0, 0, nullptr},
  };
  for (auto& c : cases) {
    // A new clock per case keeps the sleep total at exactly 50; on a shared clock the second case
    // would read 100.
    platform::VirtualClock clock;
    ScriptedDriver driver(&clock);
    short data = c.data;
    EXPECT_EQ(I2CReadWrite(c.op, c.target_or_data, c.word_addr, data), 0);
    EXPECT_EQ(clock.SleptMs(), 50u);
    EXPECT_EQ(data, c.data);
    EXPECT_EQ(driver.PutsHex(), c.put ? c.put : ToHex(Packet(0x1C, 0, {2})));
    EXPECT_EQ(driver.Timeouts(), std::vector<int>({0, 1}));  // CheckForError looks without waiting
  }
}

TEST_F(I2c, WriteReportsWhatCheckForErrorFinds) {
  // Silence after a write counts as success. A waiting packet never does: an error answer gives
  // its mapped code (0x93 gives 772) and another kind gives 10.
  struct {
    Bytes waiting;
    short result;
  } cases[] = {{ErrorAnswer(0x93), 772}, {Packet('A', 0, {0}), 10}, {{}, 0}};
  for (auto& c : cases) {
    ScriptedDriver driver(&clock_);
    driver.ReplyToNextPut(c.waiting, 20);  // arrives within the 50 ms
    short data = 0;
    EXPECT_EQ(I2CReadWrite(vb_I2C_EE_WR_BYTE, 0xA0, 0, data), c.result);
  }
  // The loop above has already slept on clock_, so the check compares with this starting value
  // instead of zero.
  uint64_t slept = clock_.SleptMs();
  driver_.AcceptOnPut(0, 2);
  short data = 0;
  EXPECT_EQ(I2CReadWrite(vb_I2C_EE_POWER, 1, 0, data), 2);
  EXPECT_EQ(clock_.SleptMs(), slept);  // a failed put is not waited on
}

TEST_F(I2c, ByteReadStoresAnUnsignedByte) {
  driver_.Pending(ErrorAnswer(0x91));  // not drained: taken as the answer
  short data = 0;
  EXPECT_EQ(I2CReadWrite(vb_I2C_EE_RD_BYTE, 0xA0, 0x10, data), 3);
  driver_.ReplyToNextPut(Packet('Q', 0, {0x00, 0xF0, 0x00}));
  EXPECT_EQ(I2CReadWrite(vb_I2C_EE_RD_BYTE, 0xA0, 0x10, data), 0);
  // The middle payload byte 0xF0 must arrive as 240; sign extension would make it -16.
  EXPECT_EQ(data, 240);
  // Index 1 is this call's request: the first call made a put too, although an answer was already
  // waiting.
  EXPECT_EQ(ToHex(driver_.Puts()[1]), "AA 19 00 00 00 02 A0 10 58 55");
}

// A failed byte read: the 'Q' status, what follows it, and the result; nData stays.
struct ByteReadFailure {
  const char* name;
  Bytes first;
  Bytes second;  // empty: nothing follows
  // Bytes the driver takes of the first put; -1 leaves the put unlimited.
  int accept;
  short result;
};

class I2cByteReadFailure : public BusTest, public ::testing::WithParamInterface<ByteReadFailure> {};

TEST_P(I2cByteReadFailure, LeavesTheDataAsItWas) {
  const ByteReadFailure& c = GetParam();
  Bytes reply = c.first;
  // Both packets go out as one reply, so the second is already waiting when the status in the
  // first is examined.
  reply.insert(reply.end(), c.second.begin(), c.second.end());
  if (!reply.empty()) driver_.ReplyToNextPut(reply);
  if (c.accept >= 0) driver_.AcceptOnPut(0, c.accept);
  // 0x77 differs from the 0x12 that the 'Q' answers carry as data, so a value stored in spite of a
  // bad status would be seen.
  short data = 0x77;
  EXPECT_EQ(I2CReadWrite(vb_I2C_EE_RD_BYTE, 0xA0, 0x10, data), c.result);
  EXPECT_EQ(data, 0x77);
}

Bytes Q(uint8_t status) { return Packet('Q', 0, {0, 0x12, status}); }
// The code 0x91 alone maps to 3, but after a 'Q' with a bad status the third payload byte decides:
// status 3 gives 94 and status 0 gives 100.
Bytes ErrorWithStatus(uint8_t status) { return Packet('F', 0, {0, 0x91, status}); }

// A nonzero 'Q' status makes the read look for a further packet. With none, the first status sets
// the result, 2 giving 92. An error packet replaces it with its own status, so 2 followed by 3
// gives 94, and a complete packet of another kind gives 12. The three noise bytes form no whole
// packet and count as nothing, hence 92 again.
std::vector<ByteReadFailure> ByteReadFailures() {
  std::vector<ByteReadFailure> cases = {
      {"status1_then_nothing", Q(1), {}, -1, 772},
      {"status2_then_nothing", Q(2), {}, -1, 92},
      {"status3_then_nothing", Q(3), {}, -1, 94},
      {"status9_then_nothing", Q(9), {}, -1, 100},
      {"status1_then_other", Q(1), Packet('A', 0, {0, 0, 0}), -1, 12},
      {"status2_then_error_with_status3", Q(2), ErrorWithStatus(3), -1, 94},
      {"status2_then_error_with_status0", Q(2), ErrorWithStatus(0), -1, 100},
      {"status2_then_noise", Q(2), Hex("AA 51 00"), -1, 92},
      {"short_put", Q(0), {}, 4, 2},
      {"no_answer", {}, {}, -1, 8},
      {"wrong_kind", Packet('R', 0, {0, 1, 2}), {}, -1, 10},
  };
  for (const ErrorCase& e : kErrorCases) cases.push_back({"error", ErrorAnswer(e.adapter_code), {}, -1, e.result});
  return cases;
}

// The index is part of the name because the cases added from kErrorCases are all called "error",
// and the test framework needs unique names.
INSTANTIATE_TEST_SUITE_P(Codes, I2cByteReadFailure, ::testing::ValuesIn(ByteReadFailures()),
                         [](const auto& info) { return std::string(info.param.name) + std::to_string(info.index); });

TEST_F(I2c, BlockReadAsksForTheLowByteOfTheExpectedLength) {
  driver_.ReplyToNextPut(Packet('R', 0, {0, 4, 1, 2, 3, 4}));
  VectorOut out;
  short len = 0x104;
  EXPECT_EQ(I2CReadBlock(0x10, out, len, 0xA0), 0);
  EXPECT_EQ(driver_.PutsHex(), "AA 1D 00 00 00 03 A0 10 04 C9 55");
  EXPECT_EQ(len, 4);
  EXPECT_EQ(out.bytes(), Bytes({1, 2, 3, 4}));
}

TEST_F(I2c, BlockReadOfZeroBytesSetsTheLengthToZero) {
  driver_.ReplyToNextPut(Packet('R', 0, {0, 0}));
  VectorOut out;
  short len = 4;
  EXPECT_EQ(I2CReadBlock(0x10, out, len, 0xA0), 0);
  EXPECT_EQ(len, 0);
  EXPECT_TRUE(out.bytes().empty());
}

TEST_F(I2c, BlockReadFailures) {
  struct {
    Bytes reply;
    int accept;
    short result;
  } cases[] = {
      {Packet('R', 0, {0, 2, 1, 2}), 3, 2},
      {{}, -1, 8},
      {Packet('N', 0, {0, 2, 1, 2}), -1, 10},
      {ErrorAnswer(0x92), -1, 260},
  };
  for (auto& c : cases) {
    ScriptedDriver driver(&clock_);
    if (!c.reply.empty()) driver.ReplyToNextPut(c.reply);
    if (c.accept >= 0) driver.AcceptOnPut(0, c.accept);
    VectorOut out;
    short len = 4;
    EXPECT_EQ(I2CReadBlock(0x10, out, len, 0xA0), c.result);
    EXPECT_EQ(len, 4);
    EXPECT_TRUE(out.bytes().empty());
  }
}

TEST_F(I2c, BlockWritePutsAfterADrain) {
  const Bytes block = {0x01, 0x02};
  driver_.Pending(ErrorAnswer(0x91));
  EXPECT_EQ(I2CWriteBlock(0x10, block, 2, 0xA0), 0);
  EXPECT_EQ(I2CWriteBlock(0x10, block, 0, 0xA0), 0);
  EXPECT_EQ(driver_.PutsHex(), "AA 1E 00 00 00 05 A0 10 02 01 02 78 55 | AA 1E 00 00 00 03 A0 10 00 E0 55");
  EXPECT_EQ(driver_.ReceiveFlushes(), 1);
}

TEST_F(I2c, BlockWriteShortPutGivesTwo) {
  driver_.AcceptOnPut(0, 1);
  EXPECT_EQ(I2CWriteBlock(0x10, Bytes(4, 0xEE), 4, 0xA0), 2);
}

}  // namespace
}  // namespace velto::bus::testing
