// SMBus block write and read: packets, length limits, array checks and output arrays.
#include "bus/smbus_block.h"

#include "tests/bus/bus_fixture.h"

namespace velto::bus::testing {
namespace {

// Tests WriteSMBusBlock and ReadSMBusBlock against a ScriptedDriver, using HostVariant for the
// caller's arrays. The write tests compare packet bytes and check that bad arguments put nothing.
// The read tests script a 'B' answer and look at three things together: the result, the length and
// the array. The length is set before the array is filled, so a late failure can leave a new
// length beside old elements.
class SmbusBlockWrite : public BusTest {};

TEST_F(SmbusBlockWrite, PutsTargetCommandCountAndData) {
  auto block = HostVariant::Of({0x01, 0x02});
  driver_.Pending(ErrorAnswer(0x91));  // not drained: the write reads nothing
  EXPECT_EQ(WriteSMBusBlock(0x44, block->v(), 2, 0x16), 0);
  EXPECT_EQ(driver_.PutsHex(), "AA 05 00 00 00 05 16 44 02 01 02 35 55");
  EXPECT_EQ(driver_.ReceiveFlushes(), 0);
  EXPECT_EQ(driver_.BytesWaiting(), ErrorAnswer(0x91).size());
}

// The count byte is 00 and neither array element is sent, yet the packet still goes out; zero is a
// valid length.
TEST_F(SmbusBlockWrite, LengthZeroPutsAnEmptyBlock) {
  auto block = HostVariant::Of({0x01, 0x02});
  EXPECT_EQ(WriteSMBusBlock(0x44, block->v(), 0, 0x16), 0);
  EXPECT_EQ(driver_.PutsHex(), "AA 05 00 00 00 03 16 44 00 B5 55");
}

TEST_F(SmbusBlockWrite, NinetyEightBytesMakeTheLargestPacket) {
  auto block = HostVariant::Sized(100);
  EXPECT_EQ(WriteSMBusBlock(0x44, block->v(), 98, 0x16), 0);
  ASSERT_EQ(driver_.Puts().size(), 1u);
  // 98 data bytes, 3 for target, command and count, and 8 around the payload: 109.
  EXPECT_EQ(driver_.Puts()[0].size(), 109u);
}

// Argument failures: nothing is put.
struct WriteRefusal {
  const char* name;
  // A factory rather than a ready array, since the table entries are copied and the holder behind
  // a unique_ptr cannot be; each test builds its own.
  std::function<std::unique_ptr<HostVariant>()> block;
  short len;
  short result;
};

class SmbusBlockWriteRefusal : public BusTest, public ::testing::WithParamInterface<WriteRefusal> {};

TEST_P(SmbusBlockWriteRefusal, PutsNothing) {
  auto block = GetParam().block();
  EXPECT_EQ(WriteSMBusBlock(0x44, block->v(), GetParam().len, 0x16), GetParam().result);
  EXPECT_TRUE(driver_.Puts().empty());
}

// Type and element count are checked before the length, so a one-element array gives 7 even for
// length 0. Length 99 is one above the limit and fails although the array has 100 elements. The
// locked case passes these checks, 2 being within 4, and fails only when the data is accessed.
INSTANTIATE_TEST_SUITE_P(
    Codes, SmbusBlockWriteRefusal,
    ::testing::Values(WriteRefusal{"len_99", [] { return HostVariant::Sized(100); }, 99, 9},
                      WriteRefusal{"len_above_array", [] { return HostVariant::Sized(8); }, 10, 9},
                      WriteRefusal{"len_negative", [] { return HostVariant::Sized(8); }, -1, 9},
                      WriteRefusal{"one_element_len_0", [] { return HostVariant::Sized(1); }, 0, 7},
                      WriteRefusal{"one_element_len_1", [] { return HostVariant::Sized(1); }, 1, 7},
                      WriteRefusal{"long_array", [] { return HostVariant::Sized(4, VT_I4); }, 1, 7},
                      WriteRefusal{"string", [] { return HostVariant::Text(u"ab"); }, 1, 7},
                      WriteRefusal{"empty", [] { return HostVariant::Empty(); }, 0, 7},
                      WriteRefusal{"locked", [] {
                                     auto h = HostVariant::Sized(4);
                                     h->LockOut();
                                     return h;
                                   }, 2, 110}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SmbusBlockWrite, SignedBytesAndReferencedArraysAreAccepted) {
  // Signed elements travel as raw bytes, so 0x81 is put as 81.
  auto signed_bytes = HostVariant::Of({0x81, 0x7F}, VT_I1);
  EXPECT_EQ(WriteSMBusBlock(0x44, signed_bytes->v(), 2, 0x16), 0);
  auto by_ref = HostVariant::ByRef({0x01, 0x02});
  EXPECT_EQ(WriteSMBusBlock(0x44, by_ref->v(), 2, 0x16), 0);
  ASSERT_EQ(driver_.Puts().size(), 2u);
  EXPECT_EQ(ToHex(driver_.Puts()[0]), ToHex(Packet(0x05, 0, {0x16, 0x44, 2, 0x81, 0x7F})));
  // Skips the first packet's text and the three characters of the separator to leave the second
  // packet.
  EXPECT_EQ(driver_.PutsHex(" | ").substr(ToHex(driver_.Puts()[0]).size() + 3),
            "AA 05 00 00 00 05 16 44 02 01 02 35 55");
}

TEST_F(SmbusBlockWrite, ElementZeroIsTheOneAtTheLowerBound) {
  // With lower bound 5 the data sits at indexes 5 to 7; reading from index 0 would miss it.
  auto block = HostVariant::Of({0x0A, 0x0B, 0x0C}, VT_UI1, 5);
  EXPECT_EQ(WriteSMBusBlock(0x44, block->v(), 3, 0x16), 0);
  EXPECT_EQ(ToHex(driver_.Puts()[0]), ToHex(Packet(0x05, 0, {0x16, 0x44, 3, 0x0A, 0x0B, 0x0C})));
}

TEST_F(SmbusBlockWrite, LargeArrayIsNotMistakenForAShortOne) {
  // Cut to 16 bits, 65538 becomes 2, and the length 10 would then be refused with 9.
  auto block = HostVariant::Sized(65536 + 2);  // its count would read as 2 in 16 bits
  EXPECT_EQ(WriteSMBusBlock(0x44, block->v(), 10, 0x16), 0);
  EXPECT_EQ(driver_.Puts()[0].size(), 21u);
}

TEST_F(SmbusBlockWrite, ShortPutGivesTwo) {
  auto block = HostVariant::Sized(4);
  // The packet is 4 + 11 = 15 bytes, of which the driver takes 5.
  driver_.AcceptOnPut(0, 5);
  EXPECT_EQ(WriteSMBusBlock(0x44, block->v(), 4, 0x16), 2);
}

class SmbusBlockRead : public BusTest {};

TEST_F(SmbusBlockRead, AnswerBytesFillANewArray) {
  driver_.ReplyToNextPut(Packet('B', 0, {0x44, 3, 0x0A, 0x0B, 0x0C}));
  auto out = HostVariant::Empty();
  // A length no answer can produce, so a call that forgets to set it is noticed.
  short len = -1;
  EXPECT_EQ(ReadSMBusBlock(0x44, out->p(), len, 0x16), 0);
  EXPECT_EQ(driver_.PutsHex(), "AA 02 00 00 00 02 16 44 9D 55");
  EXPECT_EQ(len, 3);
  EXPECT_EQ(out->v().vt, VT_ARRAY | VT_UI1);
  EXPECT_EQ(out->Lower(), 0);
  EXPECT_EQ(out->Elements(), Hex("0A 0B 0C"));
}

// With no bytes to store, an existing byte array is left with its elements, while a string is
// replaced by an empty byte array. Either way the caller ends up with the same variant type.
TEST_F(SmbusBlockRead, CountZeroKeepsAnAcceptableArrayAndEmptiesAnythingElse) {
  auto kept = HostVariant::Of({1, 2, 3});
  auto text = HostVariant::Text(u"old");
  for (HostVariant* out : {kept.get(), text.get()}) {
    ScriptedDriver driver(&clock_);
    driver.ReplyToNextPut(Packet('B', 0, {0x44, 0}));
    short len = -1;
    EXPECT_EQ(ReadSMBusBlock(0x44, out->p(), len, 0x16), 0);
    EXPECT_EQ(len, 0);
    EXPECT_EQ(out->v().vt, VT_ARRAY | VT_UI1);
  }
  EXPECT_EQ(kept->Elements(), Bytes({1, 2, 3}));
  EXPECT_TRUE(text->Elements().empty());
}

TEST_F(SmbusBlockRead, CountBeyondTheAnswerReadsZerosNotItsTail) {
  // A corrupt long packet first leaves its bytes in the receive buffer; the valid answer after it
  // is short and claims six bytes.
  Bytes corrupt = Packet('B', 0, Bytes(40, 0x77));
  // The second byte from the end is the CRC; flipping it makes the reader pass over this packet
  // while its 0x77 bytes have already been received.
  corrupt[corrupt.size() - 2] ^= 0xFF;
  Bytes reply = corrupt;
  Bytes answer = Packet('B', 0, {0x44, 6, 0x0A, 0x0B});
  reply.insert(reply.end(), answer.begin(), answer.end());
  driver_.ReplyToNextPut(reply);
  auto out = HostVariant::Empty();
  short len = 0;
  EXPECT_EQ(ReadSMBusBlock(0x44, out->p(), len, 0x16), 0);
  EXPECT_EQ(len, 6);
  // The answer has two data bytes for a claimed six. The other four must be zero, not its CRC and
  // end byte followed by old 0x77s.
  EXPECT_EQ(out->Elements(), Hex("0A 0B 00 00 00 00"));
}

// Failures and what the out-parameters hold after each.
struct ReadFailure {
  const char* name;
  Bytes reply;
  // Bytes taken of the request; -1 sets no limit.
  int accept;
  std::function<std::unique_ptr<HostVariant>()> block;
  short result;
  short len_after;      // -1: untouched
  Bytes block_after;    // the block's elements afterwards
};

class SmbusBlockReadFailure : public BusTest, public ::testing::WithParamInterface<ReadFailure> {};

TEST_P(SmbusBlockReadFailure, OutParametersShowHowFarItGot) {
  const ReadFailure& c = GetParam();
  if (!c.reply.empty()) driver_.ReplyToNextPut(c.reply);
  if (c.accept >= 0) driver_.AcceptOnPut(0, c.accept);
  auto out = c.block();
  short len = -1;
  EXPECT_EQ(ReadSMBusBlock(0x44, out->p(), len, 0x16), c.result);
  EXPECT_EQ(len, c.len_after);
  EXPECT_EQ(out->Elements(), c.block_after);
}

// Four elements hold the three-byte answer without a new array, so locking this one gives 110.
std::unique_ptr<HostVariant> Host() { return HostVariant::Of({1, 2, 3, 4}); }
std::unique_ptr<HostVariant> LockedHost() {
  auto h = Host();
  h->LockOut();
  return h;
}
// Two elements cannot hold three bytes, so the read has to replace the array, and the lock makes
// that fail with 111.
std::unique_ptr<HostVariant> LockedTooSmall() {
  auto h = HostVariant::Of({9, 9});
  h->LockOut();
  return h;
}

// The short put has a good answer ready and still gives 2, with length and array untouched. In the
// last two rows the answer was accepted, so the length is already 3 although the elements are the
// old ones.
std::vector<ReadFailure> ReadFailures() {
  const Bytes answer = Packet('B', 0, {0x44, 3, 0x0A, 0x0B, 0x0C});
  std::vector<ReadFailure> cases = {
      {"short_put", answer, 3, Host, 2, -1, {1, 2, 3, 4}},
      {"no_answer", {}, -1, Host, 8, -1, {1, 2, 3, 4}},
      {"word_answer", Packet('A', 0, {0, 1, 2}), -1, Host, 10, -1, {1, 2, 3, 4}},
      {"lock_failed", answer, -1, LockedHost, 110, 3, {1, 2, 3, 4}},
      {"array_not_replaceable", Packet('B', 0, {0x44, 3, 1, 2, 3}), -1, LockedTooSmall, 111, 3, {9, 9}},
  };
  // An error answer ends the read before either out-parameter is changed, whatever its code.
  for (const ErrorCase& e : kErrorCases) {
    cases.push_back({"error", ErrorAnswer(e.adapter_code), -1, Host, e.result, -1, {1, 2, 3, 4}});
  }
  return cases;
}

// Cases from kErrorCases share the name "error"; the index makes each test name unique.
INSTANTIATE_TEST_SUITE_P(Codes, SmbusBlockReadFailure, ::testing::ValuesIn(ReadFailures()),
                         [](const auto& info) { return std::string(info.param.name) + std::to_string(info.index); });

}  // namespace
}  // namespace velto::bus::testing
