// Every command of the command table against a fresh emulated board: answer kind, payload, tag;
// requests without an answer stay silent; refusals carry the documented adapter codes.
#include "tests/driver/emu_session.h"

#include "emu/adapter_codes.h"

namespace velto::testing {
namespace {

// Kinds on the wire are one byte, 0 to 255, so -1 can't match a real kind; this is why CommandCase
// holds the kind as an int.
constexpr int kNoAnswer = -1;

// The answer field is the payload alone, without header or check bytes, and it is not looked at
// when kind is kNoAnswer.
struct CommandCase {
  const char* what;
  uint8_t command;
  Bytes payload;
  int kind;  // kNoAnswer: the request is carried out silently
  Bytes answer;
};

Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }
// The first argument is taken by value, so the caller's vector stays as it was and nested calls
// join their parts from left to right.
Bytes Cat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Words travel low byte first behind the echoed command: 0x02 0x02 after 0x0D is device type
// 0x0202. The data-flash sum is 2016 x 255 = 514080 = 0x7D820, of which the word answer keeps
// 0xD820, sent as 0x20 0xD8. Rows must not lean on each other: "GPIO mask" and "GPIO write" come
// just before "GPIO read", which still expects the untouched 0xFF.
const std::vector<CommandCase>& Cases() {
  static const std::vector<CommandCase> cases = {
      {"version", 0x80, {}, 0xC0, {0x03, 0x00, 0x07}},
      {"read word, normal view", 0x01, {0x16, 0x09}, 'A', {0x09, 0xD8, 0x0E}},
      {"read word, device type", 0x01, {0x17, 0x0D}, 'A', {0x0D, 0x02, 0x02}},
      {"read word, data-flash sum", 0x01, {0x17, 0x0E}, 'A', {0x0E, 0x20, 0xD8}},  // 2016 x 0xFF
      {"read block, normal view", 0x02, {0x16, 0x20}, 'B', {0x20, 5, 'V', 'e', 'l', 't', 'o', 0}},
      {"read block, row sum of row 0", 0x02, {0x17, 0x03}, 'B', {0x03, 4, 0xF1, 0x00, 0xC2, 0x07, 0}},
      {"read block, data-flash row", 0x02, {0x17, 0x0C}, 'B',
       Cat(Cat({0x0C, 32}, Bytes(32, 0xFF)), {0})},
      {"write word", 0x04, {0x16, 0x40, 0x34, 0x12}, kNoAnswer, {}},
      {"write block", 0x05, {0x16, 0x44, 2, 1, 2}, kNoAnswer, {}},
      {"send command", 0x06, {0x16, 0x44}, kNoAnswer, {}},
      {"I2C over SMBus: read", 0x0D, {0x16, 0x10, 3}, 'N', {0x10, 3, 0x10, 0x11, 0x12}},
      {"I2C over SMBus: write", 0x0E, {0x16, 0x44, 2, 1, 2}, kNoAnswer, {}},
      {"I2C over SMBus: write-read", 0x0F, {0x16, 0x40, 2, 3, 0xAB, 0xCD}, 'O', {0x40, 3, 0xAB, 0xCD, 0x42}},
      {"I2C over SMBus: read without command", 0x11, {0x16, 2}, 'P', {2, 0x00, 0x01}},
      {"HDQ8 read", 0x12, {0x85}, 0x12, {0x85, 0, 0}},
      {"HDQ8 write", 0x13, {0x92, 0x34}, kNoAnswer, {}},
      {"HDQ16 read", 0x14, {0x85}, 0x14, {0x85, 0, 0, 0}},
      {"HDQ16 write", 0x15, {0x8A, 0x34, 0x12}, kNoAnswer, {}},
      {"DQ read", 0x16, {0x85}, 0x16, {0x85, 0, 0}},
      {"DQ write", 0x17, {0x05, 0x34}, kNoAnswer, {}},
      {"I2C power", 0x18, {1}, kNoAnswer, {}},
      {"I2C byte read", 0x19, {0xA0, 0x10}, 'Q', {0xA0, 0xFF, 0}},
      {"I2C byte write", 0x1A, {0xA0, 0x10, 0x34}, kNoAnswer, {}},
      {"line control", 0x1B, {1, 1}, kNoAnswer, {}},
      {"I2C wire control", 0x1C, {3}, kNoAnswer, {}},
      {"I2C block read", 0x1D, {0xA0, 0x00, 2}, 'R', {0x00, 2, 0xFF, 0xFF}},
      {"I2C block write", 0x1E, {0xA0, 0x10, 2, 1, 2}, kNoAnswer, {}},
      {"HDQ8 write with assert", 0x1F, {0x92, 0x34, 0x00}, kNoAnswer, {}},
      {"SDQ write", 0x21, {0x85, 0x34}, kNoAnswer, {}},
      {"SDQ read", 0x23, {0x85}, 0x23, {0x85, 0, 0}},
      {"delay", 0x88, {0xFF}, kNoAnswer, {}},
      {"name read", 0x90, {0}, 0xC8, Cat({15}, Text("QD5140 emulator"))},
      {"name write", 0x90, {3, 'A', 'B', 'C'}, kNoAnswer, {}},
      {"GPIO mask", 0x92, {0x0F}, kNoAnswer, {}},
      {"GPIO write", 0x93, {0x05, 0x0F}, kNoAnswer, {}},
      {"GPIO read", 0x94, {0xFF}, 0xCA, {0xFF}},
      // Refusals: an 'F' answer with (request command, adapter code, status).
      {"no device at the address", 0x01, {0x30, 0x00}, 'F', {0x01, emu::code::kNotAcknowledged, 0}},
      {"write to no device", 0x04, {0x30, 0x00, 1, 2}, 'F', {0x04, emu::code::kNotAcknowledged, 0}},
      {"flash command not in the set", 0x01, {0x17, 0x55}, 'F', {0x01, emu::code::kNotAcknowledged, 0}},
      {"unknown command", 0x77, {1, 2}, 'F', {0x77, emu::code::kUnknownCommand, 0}},
      {"payload too short", 0x01, {0x16}, 'F', {0x01, emu::code::kBadPayload, 0}},
      {"block count disagrees with length", 0x05, {0x16, 0x44, 5, 1}, 'F', {0x05, emu::code::kBadPayload, 0}},
      {"name longer than the memory", 0x90, Cat({101}, Bytes(101, 'x')), 'F', {0x90, emu::code::kBadPayload, 0}},
      {"I2C read, no device", 0x1D, {0xB0, 0x00, 2}, 'F', {0x1D, emu::code::kNotAcknowledged, 0}},
  };
  return cases;
}

TEST(EmulatedCommands, EveryCommandAnswersWithItsKindPayloadAndTag) {
  // Raised before each use, so the first request carries 0x1001. With a different tag per row, a
  // late answer to an earlier row can't pass for the current one.
  uint16_t tag = 0x1000;
  for (const CommandCase& c : Cases()) {
    SCOPED_TRACE(c.what);
    // Opened and closed inside the loop because the table expects start values, such as the
    // default name and GPIO state, whatever the rows before it wrote.
    ASSERT_EQ(::OpenDevice("emu?scale=0"), VELTOUSB_OK);
    ++tag;
    Bytes packet = Request(c.command, tag, c.payload);
    ASSERT_EQ(Put(packet), static_cast<int>(packet.size()));
    if (c.kind == kNoAnswer) {
      EXPECT_TRUE(Silent());
    } else {
      std::optional<Answer> answer = Receive();
      ASSERT_TRUE(answer.has_value());
      EXPECT_EQ(answer->kind, c.kind);
      EXPECT_EQ(answer->tag, tag);
      EXPECT_EQ(ToHex(answer->payload), ToHex(c.answer));
      // One request gets one answer here; a second one behind it fails the row.
      EXPECT_TRUE(Silent());
    }
    ::CloseDevice();
  }
}

class EmulatedStream : public EmuSession {};

// The parser drops noise, refuses a broken frame with 'F' 0x91 tagged as it arrived, and finds the
// next packet behind it.
TEST_F(EmulatedStream, ResynchronisesAfterNoiseAndBrokenFrames) {
  Bytes broken = Request(0x80, 0x0102, {});
  // With no payload the packet is 8 bytes: six of header, then two more, so this flips one bit in
  // byte 6. Header and length stay intact, which lets the parser take the whole frame and still
  // report its tag.
  broken[broken.size() - 2] ^= 0x01;  // CRC
  Bytes stream = Cat(Cat(Cat(Hex("00 13 55"), broken), Hex("AA")), Request(0x80, 0x0203, {}));
  ASSERT_EQ(Put(stream), static_cast<int>(stream.size()));
  std::optional<Answer> refused = Receive();
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->kind, 'F');
  EXPECT_EQ(refused->tag, 0x0102);
  EXPECT_EQ(refused->payload[1], emu::code::kFrameRefused);
  // The lone 0xAA takes the next packet's bytes as its header and is refused in turn; the parser
  // then finds the packet itself.
  std::optional<Answer> second = Receive();
  // Only the kind is checked: this refusal comes from a header read one byte out of step, so its
  // tag is not one that a request carried.
  ASSERT_TRUE(second);
  EXPECT_EQ(second->kind, 'F');
  std::optional<Answer> version = Receive();
  ASSERT_TRUE(version);
  EXPECT_EQ(version->kind, 0xC0);
  EXPECT_EQ(version->tag, 0x0203);
}

// Only the six header bytes are sent. The refusal has to come from the length field alone; a
// parser that waited for the announced payload would stay silent here.
TEST_F(EmulatedStream, RefusesAnAnnouncedLengthAboveTheTaggedLimit) {
  Bytes header = Hex("AA 80 00 00 00 79");  // 121 payload bytes
  ASSERT_EQ(Put(header), 6);
  std::optional<Answer> refused = Receive();
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->payload[1], emu::code::kFrameRefused);
}

// The cut falls inside the header, 3 bytes and then the other 5 of 8. The silence in between shows
// that a partial packet is neither answered nor refused.
TEST_F(EmulatedStream, WaitsForTheRestOfAPacketSplitAcrossPuts) {
  Bytes packet = Request(0x80, 7, {});
  ASSERT_EQ(::PutPacket(0, 3, packet.data()), 3);
  EXPECT_TRUE(Silent());
  ASSERT_EQ(::PutPacket(0, 5, packet.data() + 3), 5);
  std::optional<Answer> version = Receive();
  ASSERT_TRUE(version);
  EXPECT_EQ(version->tag, 7);
}

class EmulatedRoundTrips : public EmuSession {};

// All rows run on the one board that SetUp opened, so their order matters: the zero-length name
// row expects the "ABC" stored by the row before it.
TEST_F(EmulatedRoundTrips, WritesReadBack) {
  struct Case {
    const char* what;
    uint8_t write_command;
    Bytes write;
    uint8_t read_command;
    Bytes read;
    Bytes expected;
  };
  const Case cases[] = {
      {"SMBus word", 0x04, {0x16, 0x40, 0x34, 0x12}, 0x01, {0x16, 0x40}, {0x40, 0x34, 0x12}},
      {"SMBus block", 0x05, {0x16, 0x44, 2, 7, 8}, 0x02, {0x16, 0x44}, {0x44, 2, 7, 8, 0}},
      {"I2C over SMBus", 0x0E, {0x16, 0x80, 2, 7, 8}, 0x0D, {0x16, 0x80, 2}, {0x80, 2, 7, 8}},
      {"I2C byte", 0x1A, {0xA0, 0x10, 0x34}, 0x19, {0xA0, 0x10}, {0xA0, 0x34, 0}},
      {"I2C block, wrapping at 256", 0x1E, {0xA0, 0xFF, 2, 7, 8}, 0x1D, {0xA0, 0xFF, 2}, {0xFF, 2, 7, 8}},
      {"name", 0x90, {3, 'A', 'B', 'C'}, 0x90, {0}, {3, 'A', 'B', 'C'}},
      {"name of length 0 is a read", 0x90, {0}, 0x90, {0}, {3, 'A', 'B', 'C'}},
      {"GPIO: only masked output lines change", 0x93, {0x05, 0x0F}, 0x94, {0xFF}, {0xF5}},
  };
  // Has to come before the loop: the last row then writes 0x05 under mask 0x0F, which sets the low
  // four lines to 0101 and leaves the upper four high, giving 0xF5.
  ASSERT_TRUE(Exchange(0x92, 0, {0x0F}) == std::nullopt);  // GPIO: lines 0..3 are outputs
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A timeout of 0 avoids waiting for an answer that a write normally doesn't give, yet takes
    // one that is already there, so it can't be mistaken for the answer to the read below.
    std::optional<Answer> during = Exchange(c.write_command, 0, c.write, 0);
    // A name write of length 0 is answered as the read it looks like.
    if (c.write == Bytes{0}) {
      ASSERT_TRUE(during);
    }
    std::optional<Answer> answer = Exchange(c.read_command, 0, c.read);
    ASSERT_TRUE(answer);
    EXPECT_EQ(ToHex(answer->payload), ToHex(c.expected));
  }
}

// The host's single-wire command-byte rules (what WriteOneWire/ReadOneWire send), applied here by
// hand: every register written is read back, below and above 0x80, on every bus.
struct WireBusCase {
  const char* name;
  uint8_t write_command;
  uint8_t read_command;
  bool hdq;
  bool word;
};

// HDQ sends lower registers with bit 7 set and upper ones with it clear, after a page read: 0x12
// goes out as 0x92, and 0x85 as a read of 0xFF followed by 0x05. DQ and SDQ send the register
// number unchanged.
void WireWrite(const WireBusCase& bus, int reg, uint16_t value) {
  uint8_t c = static_cast<uint8_t>(reg);
  uint8_t sent = c;
  if (bus.hdq) {
    if (c >= 0x80) {
      // Exchange rather than Put, because this read is answered; left in the queue, its answer
      // would be taken for that of the next read.
      Exchange(bus.read_command, 0, {0xFF});  // the page read before an upper register
      sent = c & 0x7F;
    } else {
      sent = c | 0x80;
    }
  } else if (bus.write_command == 0x17) {
    sent = c;  // DQ writes carry the byte as it is
  }
  Bytes payload{sent, static_cast<uint8_t>(value & 0xFF)};
  if (bus.word) payload.push_back(static_cast<uint8_t>(value >> 8));
  // Writes are silent on success, so nothing is awaited, and the caller learns of a failed one by
  // reading the register back.
  Put(Request(bus.write_command, 0, payload));
}

// Returns nullopt when no answer comes or the echoed byte differs. For HDQ, 0x05 is read as 0x85,
// and 0x85 as a page read followed by 0x05.
std::optional<uint16_t> WireRead(const WireBusCase& bus, int reg) {
  uint8_t c = static_cast<uint8_t>(reg);
  uint8_t sent = c;
  if (bus.hdq) {
    // The read's page rule starts at 0x7F, one register earlier than the write's. Registers 0x7F
    // and 0xFF both end up as a page read followed by 0xFF, so the bytes sent are the same for the
    // two; the round-trip test reads each register right after writing it.
    if (c >= 0x7F) {
      if (!Exchange(bus.read_command, 0, {0xFF})) return std::nullopt;
      sent = c == 0x7F ? 0xFF : (c & 0x7F);
      // Reached with 0x7F only for register 0xFF, whose low seven bits are 0x7F.
      if (sent == 0x7F) sent = 0xFF;
    } else {
      sent = c | 0x80;
    }
  } else if (bus.read_command == 0x16) {
    // On DQ bit 7 marks a read, so register 0x05 is written as 0x05 and read as 0x85. This leaves
    // seven bits for the address.
    sent = c | 0x80;
  }
  std::optional<Answer> a = Exchange(bus.read_command, 0, {sent});
  // The first payload byte is the echo of the byte sent and the data follows, low byte first on a
  // word bus: 0x34 0x12 gives 0x1234.
  if (!a || a->payload[0] != sent) return std::nullopt;
  return bus.word ? static_cast<uint16_t>(a->payload[1] | (a->payload[2] << 8)) : a->payload[1];
}

TEST_F(EmulatedRoundTrips, SingleWireRegistersRoundTripThroughTheCommandByteRules) {
  const WireBusCase buses[] = {
      {"DQ", 0x17, 0x16, false, false},
      {"HDQ8", 0x13, 0x12, true, false},
      {"HDQ16", 0x15, 0x14, true, true},
      {"SDQ", 0x21, 0x23, false, false},
  };
  for (const WireBusCase& bus : buses) {
    SCOPED_TRACE(bus.name);
    int registers = std::string(bus.name) == "DQ" ? 0x80 : 0x100;  // DQ has 7 address bits
    for (int reg = 0; reg < registers; ++reg) {
      // Since 7 is odd, reg * 7 + 1 gives 256 different bytes for 256 registers (36 gives 253, 37
      // wraps to 4), so data from a wrong register shows. The word values reach at most 0x1200 +
      // 255 * 7 = 0x18F9 and fit 16 bits.
      uint16_t value = static_cast<uint16_t>(bus.word ? 0x1200 + reg * 7 : (reg * 7 + 1) & 0xFF);
      WireWrite(bus, reg, value);
      std::optional<uint16_t> back = WireRead(bus, reg);
      ASSERT_TRUE(back) << reg;
      EXPECT_EQ(*back, value) << "register " << reg;
    }
  }
}

// Both registers are written before either is read, so a shared cell would show 0x22 twice.
// Reading 0x05 straight after the access to 0x85 also shows that the page read doesn't carry over
// to a later lower register.
TEST_F(EmulatedRoundTrips, HdqUpperRegistersAreNotTheLowerOnes) {
  const WireBusCase hdq8{"HDQ8", 0x13, 0x12, true, false};
  WireWrite(hdq8, 0x05, 0x11);
  WireWrite(hdq8, 0x85, 0x22);
  EXPECT_EQ(WireRead(hdq8, 0x05), 0x11);
  EXPECT_EQ(WireRead(hdq8, 0x85), 0x22);
}

// One request brings two answers here: Exchange takes the 'Q' with its status byte, and the
// separate Receive takes the 'F' that follows.
TEST_F(EmulatedRoundTrips, I2cByteReadOfAnAbsentDeviceReportsStatusThenAnError) {
  std::optional<Answer> q = Exchange(0x19, 0, {0xB0, 0x00});
  ASSERT_TRUE(q);
  EXPECT_EQ(q->kind, 'Q');
  EXPECT_EQ(q->payload[2], 1);
  std::optional<Answer> f = Receive();
  ASSERT_TRUE(f);
  EXPECT_EQ(f->kind, 'F');
  EXPECT_EQ(f->payload[1], emu::code::kNotAcknowledged);
  EXPECT_EQ(f->payload[2], 1);  // the status the host maps to 772
}

}  // namespace
}  // namespace velto::testing
