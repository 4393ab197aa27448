// I2C-style blocks over the SMBus port: packets, the count positions of the answers, the
// array checks of each method, and the write-then-read into the caller's own array.
#include "bus/i2c_smbus.h"

#include "tests/bus/bus_fixture.h"

namespace velto::bus::testing {
namespace {

// Exercises the block reads, the write and the write-then-read by scripting the driver's answer,
// calling the method and comparing packets, lengths and array bytes. In the request payload the
// last argument comes first, then the command where there is one, the counts and any data. The
// pure reads use the length both as the count asked for and as the count received, and may replace
// the array; the write-then-read works within the caller's array.
class I2cSmbus : public BusTest {};

// Payload byte 0 is skipped, byte 1 is the count and the data starts at byte 2. The array is
// created, as the variant starts empty.
TEST_F(I2cSmbus, ReadTakesItsCountFromPayloadByteOne) {
  driver_.ReplyToNextPut(Packet('N', 0, {0x00, 4, 1, 2, 3, 4}));
  auto out = HostVariant::Empty();
  short len = 4;
  EXPECT_EQ(ReadI2CBusBlock(0x20, out->p(), len, 0x16), 0);
  EXPECT_EQ(driver_.PutsHex(), "AA 0D 00 00 00 03 16 20 04 90 55");
  EXPECT_EQ(len, 4);
  EXPECT_EQ(out->Elements(), Bytes({1, 2, 3, 4}));
}

TEST_F(I2cSmbus, ReadWithoutCommandTakesItsCountFromPayloadByteZero) {
  driver_.ReplyToNextPut(Packet('P', 0, {2, 0xAA, 0xBB}));
  auto out = HostVariant::Empty();
  short len = 2;
  EXPECT_EQ(ReadI2CBusBlockNcmd(out->p(), len, 0x16), 0);
  EXPECT_EQ(driver_.PutsHex(), "AA 11 00 00 00 02 16 02 FD 55");
  EXPECT_EQ(len, 2);
  EXPECT_EQ(out->Elements(), Bytes({0xAA, 0xBB}));
}

// Failures of the two pure reads and what nLen and the array hold afterwards.
struct ReadFailure {
  const char* name;
  Bytes reply;
  int accept;
  bool locked;
  short result;
  // 4 is the length passed in, so it means untouched; other values are the answer's count, stored
  // although the array step failed.
  short len_after;
};

class I2cSmbusReadFailure : public BusTest, public ::testing::WithParamInterface<std::tuple<bool, ReadFailure>> {};

TEST_P(I2cSmbusReadFailure, OutParameters) {
  auto [with_command, c] = GetParam();
  Bytes reply = c.reply;
  // Six header bytes and payload byte 0 are skipped and the two closing bytes dropped, so {0, 2,
  // 1, 2} becomes {2, 1, 2}. Other kinds pass unchanged, which keeps 'O' wrong for both reads.
  if (!with_command && !reply.empty() && reply[1] == 'N') {
    // The same answer in 'P' form: count at payload byte 0.
    Bytes payload(reply.begin() + 7, reply.end() - 2);
    reply = Packet('P', 0, payload);
  }
  if (!reply.empty()) driver_.ReplyToNextPut(reply);
  if (c.accept >= 0) driver_.AcceptOnPut(0, c.accept);
  auto out = HostVariant::Of({7, 7, 7, 7});
  if (c.locked) out->LockOut();
  short len = 4;
  short result = with_command ? ReadI2CBusBlock(0x20, out->p(), len, 0x16) : ReadI2CBusBlockNcmd(out->p(), len, 0x16);
  EXPECT_EQ(result, c.result);
  EXPECT_EQ(len, c.len_after);
  EXPECT_EQ(out->Elements(), Bytes({7, 7, 7, 7}));
}

// The test's array has 4 elements. A count of 2 fits, so only the lock fails and gives 110; a
// count of 6 needs a larger array, and replacing the locked one gives 111.
std::vector<ReadFailure> ReadFailures() {
  std::vector<ReadFailure> cases = {
      {"short_put", Packet('N', 0, {0, 2, 1, 2}), 2, false, 2, 4},
      {"no_answer", {}, -1, false, 8, 4},
      {"wrong_kind", Packet('O', 0, {0, 2, 1, 2}), -1, false, 10, 4},
      {"lock_failed", Packet('N', 0, {0, 2, 1, 2}), -1, true, 110, 2},
      {"not_replaceable", Packet('N', 0, {0, 6, 1, 2}), -1, true, 111, 6},
  };
  for (const ErrorCase& e : kErrorCases) cases.push_back({"error", ErrorAnswer(e.adapter_code), -1, false, e.result, 4});
  return cases;
}

// Runs every failure through both reads. The index keeps the repeated "error" names unique.
INSTANTIATE_TEST_SUITE_P(Codes, I2cSmbusReadFailure,
                         ::testing::Combine(::testing::Bool(), ::testing::ValuesIn(ReadFailures())),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param) ? "cmd_" : "ncmd_") + std::get<1>(info.param).name +
                                  std::to_string(info.index);
                         });

// The pending error answer would map to 3 if it were read as this write's. The flush discards it
// first, and the write returns 0.
TEST_F(I2cSmbus, WritePutsAfterADrain) {
  auto block = HostVariant::Of({0x01, 0x02});
  driver_.Pending(ErrorAnswer(0x91));
  EXPECT_EQ(WriteI2CBusBlock(0x44, block->v(), 2, 0x16), 0);
  EXPECT_EQ(driver_.PutsHex(), "AA 0E 00 00 00 05 16 44 02 01 02 C4 55");
  EXPECT_EQ(driver_.ReceiveFlushes(), 1);
}

// One array serves both directions: its first two bytes, 9 and 8, are sent, then the three answer
// bytes replace its contents from the start.
TEST_F(I2cSmbus, WriteReadOverwritesTheWrittenBytes) {
  auto block = HostVariant::Of({9, 8, 7});
  driver_.ReplyToNextPut(Packet('O', 0, {0x00, 3, 5, 6, 7}));
  short len = -1;
  EXPECT_EQ(WriteReadI2CBusBlock(0x44, 2, 3, block->p(), len, 0x16), 0);
  EXPECT_EQ(driver_.PutsHex(), "AA 0F 00 00 00 06 16 44 02 03 09 08 52 55");
  EXPECT_EQ(len, 3);
  EXPECT_EQ(block->Elements(), Bytes({5, 6, 7}));
}

// The length can exceed the array, here 5 against 2 elements, so a caller must not use it alone to
// index the array.
TEST_F(I2cSmbus, WriteReadNeverWritesPastTheArray) {
  auto block = HostVariant::Of({9, 8});
  SAFEARRAY* before = block->array();
  driver_.ReplyToNextPut(Packet('O', 0, {0x00, 5, 1, 2, 3, 4, 5}));
  short len = -1;
  EXPECT_EQ(WriteReadI2CBusBlock(0x44, 1, 5, block->p(), len, 0x16), 0);
  EXPECT_EQ(len, 5);                          // how many came
  EXPECT_EQ(block->array(), before);          // the array is not resized
  EXPECT_EQ(block->Elements(), Bytes({1, 2}));  // cut at its end
}

// One answer byte changes only the first element. The second call finds the length at 1, so the
// final 0 shows that an empty answer is stored too.
TEST_F(I2cSmbus, WriteReadFollowsAReferenceAndTakesSignedBytes) {
  auto by_ref = HostVariant::ByRef({1, 2, 3});
  driver_.ReplyToNextPut(Packet('O', 0, {0x00, 1, 0x42}));
  short len = 0;
  EXPECT_EQ(WriteReadI2CBusBlock(0x44, 3, 1, by_ref->p(), len, 0x16), 0);
  EXPECT_EQ(by_ref->Elements(), Bytes({0x42, 2, 3}));
  auto signed_bytes = HostVariant::Of({1, 2}, VT_I1);
  driver_.ReplyToNextPut(Packet('O', 0, {0x00, 0}));
  EXPECT_EQ(WriteReadI2CBusBlock(0x44, 2, 0, signed_bytes->p(), len, 0x16), 0);
  EXPECT_EQ(len, 0);
}

TEST_F(I2cSmbus, SignedBytesAreRefusedByTheWriteOnly) {
  auto signed_bytes = HostVariant::Of({1, 2}, VT_I1);
  EXPECT_EQ(WriteI2CBusBlock(0x44, signed_bytes->v(), 2, 0x16), 7);
  EXPECT_TRUE(driver_.Puts().empty());
}

// 7 means an unsuitable variant, and one element is refused even for length 0. 9 means a bad
// length: 99 is too long even for 200 elements.
TEST_F(I2cSmbus, WriteRefusals) {
  struct {
    std::function<std::unique_ptr<HostVariant>()> block;
    short len;
    short result;
  } cases[] = {
      {[] { return HostVariant::Sized(1); }, 0, 7},
      {[] { return HostVariant::ByRef(Bytes(4, 0)); }, 2, 7},
      {[] { return HostVariant::Text(u"ab"); }, 2, 7},
      {[] { return HostVariant::Sized(200); }, 99, 9},
      {[] { return HostVariant::Sized(4); }, 5, 9},
      {[] { return HostVariant::Sized(4); }, -1, 9},
      {[] {
         auto h = HostVariant::Sized(4);
         h->LockOut();
         return h;
       }, 2, 110},
  };
  for (auto& c : cases) EXPECT_EQ(WriteI2CBusBlock(0x44, c.block()->v(), c.len, 0x16), c.result) << c.len;
  EXPECT_TRUE(driver_.Puts().empty());
  driver_.AcceptOnPut(0, 1);
  EXPECT_EQ(WriteI2CBusBlock(0x44, HostVariant::Sized(4)->v(), 4, 0x16), 2);
}

// Failures of the write-then-read; nLen and the array's bytes afterwards.
TEST_F(I2cSmbus, WriteReadFailures) {
  const Bytes answer = Packet('O', 0, {0, 2, 5, 6});
  struct {
    const char* name;
    // A factory, because HostVariant cannot be copied and each case needs a fresh array.
    std::function<std::unique_ptr<HostVariant>()> block;
    short wr_size;
    Bytes reply;
    int accept;
    // Locks the array out during the put, after the bytes to send were read, so that the lock for
    // storing the answer fails.
    bool lock_after_put;
    short result;
  } cases[] = {
      {"array_shorter", [] { return HostVariant::Sized(5); }, 10, {}, -1, false, 5},
      {"too_long", [] { return HostVariant::Sized(200); }, 98, {}, -1, false, 9},
      {"negative", [] { return HostVariant::Sized(5); }, -1, {}, -1, false, 9},
      {"one_element", [] { return HostVariant::Sized(1); }, 0, {}, -1, false, 7},
      {"string", [] { return HostVariant::Text(u"abcd"); }, 0, {}, -1, false, 7},
      {"long_elements", [] { return HostVariant::Sized(4, VT_I4); }, 0, {}, -1, false, 7},
      {"locked", [] {
         auto h = HostVariant::Sized(4);
         h->LockOut();
         return h;
       }, 2, {}, -1, false, 110},
      {"short_put", [] { return HostVariant::Sized(4); }, 2, answer, 3, false, 2},
      {"no_answer", [] { return HostVariant::Sized(4); }, 2, {}, -1, false, 8},
      {"wrong_kind", [] { return HostVariant::Sized(4); }, 2, Packet('N', 0, {0, 2, 5, 6}), -1, false, 10},
      {"error", [] { return HostVariant::Sized(4); }, 2, ErrorAnswer(0x95), -1, false, 5},
      {"relock_failed", [] { return HostVariant::Sized(4); }, 2, answer, -1, true, 110},
  };
  for (auto& c : cases) {
    ScriptedDriver driver(&clock_);
    if (!c.reply.empty()) driver.ReplyToNextPut(c.reply);
    if (c.accept >= 0) driver.AcceptOnPut(0, c.accept);
    auto block = c.block();
    if (c.lock_after_put) driver.OnPut([&](const Bytes&, ScriptedDriver&) { block->LockOut(); });
    // Derived from the table: a case without a reply is taken as refused early, except result 8,
    // where the put went out and no answer came. A new case that puts must have a reply or expect
    // 8.
    bool refused_before_put = c.reply.empty() && c.result != 8;
    // Elements reads the data without taking a lock, so it also works on a locked-out array; for
    // the string it is empty both times.
    Bytes before = block->Elements();
    short len = -3;
    EXPECT_EQ(WriteReadI2CBusBlock(0x44, c.wr_size, 2, block->p(), len, 0x16), c.result) << c.name;
    EXPECT_EQ(len, -3) << c.name;
    EXPECT_EQ(block->Elements(), before) << c.name;
    EXPECT_EQ(driver.Puts().empty(), refused_before_put) << c.name;
  }
}

}  // namespace
}  // namespace velto::bus::testing
