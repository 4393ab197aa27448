// Packet builders, CRC-8 and validation against known byte vectors.
#include "link/packet.h"

#include <gtest/gtest.h>

#include "link/wire.h"
#include "tests/support/scripted_driver.h"

namespace velto::link {
namespace {

using testing::Bytes;
using testing::Hex;
using testing::ToHex;

// These tests fix the packet format byte for byte. BuildPacket and BuildTaggedPacket write a frame
// into the caller's buffer, ValidatePacket judges a frame, and SendTaggedPacket hands a built one
// to the driver, where ScriptedDriver records it. Every frame carries a CRC, so Crc8 and its table
// are first checked against a known value and a bitwise version kept here.
TEST(Crc8, CheckValueOfDigits) {
  const Bytes digits = Hex("31 32 33 34 35 36 37 38 39");
  EXPECT_EQ(Crc8(digits.data(), 9), 0xF4);
}

// One byte into the register, a bit at a time (polynomial x^8 + x^2 + x + 1).
uint8_t BitwiseCrcStep(uint8_t crc, uint8_t byte) {
  crc ^= byte;
  // A set top bit is shifted out and folded back in as 0x07; the cast drops the ninth bit that the
  // int shift leaves. From 0, byte 0x01 reaches 0x80 after seven shifts, and the eighth gives
  // 0x07.
  for (int bit = 0; bit < 8; ++bit) crc = static_cast<uint8_t>(crc & 0x80 ? (crc << 1) ^ 0x07 : crc << 1);
  return crc;
}

TEST(Crc8, TableEntryIsCrcOfThatByte) {
  for (int i = 0; i < 256; ++i) EXPECT_EQ(Crc8Table()[i], BitwiseCrcStep(0, static_cast<uint8_t>(i))) << i;
}

// Every length up to past a full packet, so each split into eight-byte steps and a tail is met,
// against the CRC computed a byte and a bit at a time.
TEST(Crc8, EveryLengthMatchesTheBitwiseCrc) {
  Bytes data(300);
  // 151 is odd, so the pattern runs through all 256 byte values before it repeats at index 256.
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 151 + 7);
  uint8_t bitwise = 0;
  for (size_t length = 0; length <= data.size(); ++length) {
    ASSERT_EQ(Crc8(data.data(), static_cast<int>(length)), bitwise) << length;
    // The reference grows by one byte per round, so it always covers the same prefix as the next
    // Crc8 call. The guard keeps the last round, at length 300, from reading past the data.
    if (length < data.size()) bitwise = BitwiseCrcStep(bitwise, data[length]);
  }
}

struct PlainCase {
  const char* name;
  int command;
  Bytes payload;
  const char* expected;
};

class PlainPacket : public ::testing::TestWithParam<PlainCase> {};

TEST_P(PlainPacket, BuildsExactBytes) {
  const PlainCase& c = GetParam();
  // Sized to the exact frame, so the hex comparison covers every byte: an empty payload gives 8
  // bytes, two payload bytes give 10.
  Bytes buffer(c.payload.size() + kPacketOverhead);
  ASSERT_TRUE(BuildPacket(buffer.data(), c.command, static_cast<int>(c.payload.size()), c.payload.data()));
  EXPECT_EQ(ToHex(buffer), c.expected);
  EXPECT_EQ(ValidatePacket(buffer.data()), kPacketValid);
}

// After the start byte and the command come the two tag bytes, zero in a plain packet, then a
// zero, the payload length, the payload, the CRC and 0x55. The lambda makes each case's name part
// of the test's name, so names must be unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    KnownVectors, PlainPacket,
    ::testing::Values(PlainCase{"version", cmd::kVersion, {}, "AA 80 00 00 00 00 97 55"},
                      PlainCase{"read_word", cmd::kSmbReadWord, Hex("16 0D"), "AA 01 00 00 00 02 16 0D 03 55"},
                      PlainCase{"write_word", cmd::kSmbWriteWord, Hex("16 00 34 12"),
                                "AA 04 00 00 00 04 16 00 34 12 AC 55"},
                      PlainCase{"delay_255", cmd::kDelay, Hex("FF"), "AA 88 00 00 00 01 FF 45 55"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TaggedPacket, TagTravelsLowByteFirst) {
  const Bytes payload = Hex("17 0C");
  Bytes buffer(payload.size() + kPacketOverhead);
  ASSERT_TRUE(BuildTaggedPacket(buffer.data(), cmd::kSmbReadBlock, 0x1000, payload.data(), 2));
  // The tag 0x1000 shows up as 00 10 right after the command; the rest of the layout is that of a
  // plain packet.
  EXPECT_EQ(ToHex(buffer), "AA 02 00 10 00 02 17 0C 45 55");
}

TEST(BuilderLimits, PlainTakes101PayloadBytesAndRefuses102) {
  Bytes payload(102, 0x5A);
  Bytes buffer(200, 0xEE);
  ASSERT_TRUE(BuildPacket(buffer.data(), cmd::kSmbWriteBlock, 101, payload.data()));
  // 101 payload bytes and 8 of framing fill indexes 0 to 108. The 0xEE fill at 109 shows that
  // nothing was written past the end byte.
  EXPECT_EQ(buffer[108], kEndByte);
  EXPECT_EQ(buffer[109], 0xEE);
  Bytes untouched(200, 0xEE);
  // A refused length, too large or negative, must leave the buffer as it was, so the check has to
  // come before the first write.
  EXPECT_FALSE(BuildPacket(untouched.data(), cmd::kSmbWriteBlock, 102, payload.data()));
  EXPECT_FALSE(BuildPacket(untouched.data(), cmd::kSmbWriteBlock, -1, payload.data()));
  EXPECT_EQ(untouched, Bytes(200, 0xEE));
}

TEST(BuilderLimits, TaggedTakes120PayloadBytesAndRefuses121WithoutPutting) {
  testing::ScriptedDriver driver;
  Bytes payload(121, 0x11);
  Bytes buffer(200, 0xEE);
  ASSERT_TRUE(BuildTaggedPacket(buffer.data(), cmd::kSmbWriteBlock, 7, payload.data(), 120));
  // The tagged limit is higher: 120 + 8 = 128 bytes, with the end byte at index 127.
  EXPECT_EQ(buffer[127], kEndByte);
  Bytes untouched(200, 0xEE);
  EXPECT_FALSE(BuildTaggedPacket(untouched.data(), cmd::kSmbWriteBlock, 7, payload.data(), 121));
  EXPECT_EQ(untouched, Bytes(200, 0xEE));
  EXPECT_FALSE(SendTaggedPacket(cmd::kSmbWriteBlock, 7, payload.data(), 121));
  EXPECT_TRUE(driver.Puts().empty());
}

TEST(SendTagged, TrueOnlyWhenEveryByteIsTaken) {
  testing::ScriptedDriver driver;
  const Bytes payload = Hex("17 0C");
  // Puts are counted from 0, so this makes the second one take 9 of the packet's 10 bytes.
  driver.AcceptOnPut(1, 9);
  EXPECT_TRUE(SendTaggedPacket(cmd::kSmbReadBlock, 0x1000, payload.data(), 2));
  EXPECT_FALSE(SendTaggedPacket(cmd::kSmbReadBlock, 0x1000, payload.data(), 2));
  // The driver records what it was offered, not what it took. Two entries also show that a short
  // put is not tried again.
  EXPECT_EQ(driver.PutsHex(), "AA 02 00 10 00 02 17 0C 45 55 | AA 02 00 10 00 02 17 0C 45 55");
}

struct ValidateCase {
  const char* name;
  const char* packet;
  int8_t expected;
};

class Validate : public ::testing::TestWithParam<ValidateCase> {};

TEST_P(Validate, ChecksInOrder) {
  Bytes packet = Hex(GetParam().packet);
  // ValidatePacket gets a pointer without a size, so the bytes are padded with zeros to a full
  // receive buffer. The length byte 0x66 of too_long names more bytes than its text holds.
  packet.resize(kReceiveBufferSize);
  EXPECT_EQ(ValidatePacket(packet.data()), GetParam().expected);
}

// Apart from too_long, each bad case differs from the valid packet in one byte. For too_long the
// end byte would belong at index 6 + 102 + 1 = 109, where there is none, so its result also shows
// that the length is judged before the end byte.
INSTANTIATE_TEST_SUITE_P(
    Results, Validate,
    ::testing::Values(ValidateCase{"valid", "AA 80 00 00 00 00 97 55", kPacketValid},
                      ValidateCase{"bad_start", "AB 80 00 00 00 00 97 55", kPacketBadFrame},
                      ValidateCase{"bad_end", "AA 80 00 00 00 00 97 54", kPacketBadFrame},
                      ValidateCase{"bad_crc", "AA 80 00 00 00 00 98 55", kPacketBadCrc},
                      // Length 102 is refused before the CRC (which is garbage here) is looked at.
                      ValidateCase{"too_long", "AA 41 00 00 00 66 00 00", kPacketTooLong}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace velto::link
