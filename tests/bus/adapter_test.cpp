// Adapter methods: board lists, open/close, raw packets, delays, version, GPIO and the name.
#include "bus/adapter.h"

#include <cstring>

#include "tests/bus/bus_fixture.h"

namespace velto::bus::testing {
namespace {

// Runs the adapter-level calls against a scripted driver and checks two things: the exact bytes
// that reach the driver, and what each call leaves in its return value and out-parameters. A test
// scripts the driver first, with a board list, a queued answer or a limit on accepted bytes,
// because the calls under test meet that script as soon as they put a packet. Out-parameters start
// at odd values such as 77 or -9, so an untouched variable can be told from one that was written.
// The parameterized suite at the end runs one table of failures over the three calls that wait for
// an answer.
class Adapter : public BusTest {};

// A list as the driver writes it: count (16 bits, low byte first), NUL-terminated names, "".
Bytes BoardList(int16_t count, std::vector<std::string> names) {
  // A negative count goes in as two's complement: -1 becomes FF FF.
  Bytes list = {static_cast<uint8_t>(count), static_cast<uint8_t>(count >> 8)};
  for (auto& n : names) {
    list.insert(list.end(), n.begin(), n.end());
    list.push_back(0);
  }
  // This extra NUL is the empty name that ends the list, so a list without names is three zero
  // bytes.
  list.push_back(0);
  return list;
}

TEST_F(Adapter, BoardListsBecomeCommaTerminatedText) {
  // The text holds every name in these lists, but a comma follows only a name that the count
  // covers. Count 1 with A and B gives "A,B" and reports 1; count -1 with A gives a bare "A" and
  // reports 0. A count above the names present is cut to them, so 5 with two names reports 2.
  struct {
    const char* name;
    bool ok;
    Bytes list;
    int32_t count;
    const char* text;
  } cases[] = {
      {"two", true, BoardList(2, {"A", "B"}), 2, "A,B,"},
      {"counted_fewer", true, BoardList(1, {"A", "B"}), 1, "A,B"},
      {"counted_more", true, BoardList(5, {"emu", "tcp:x:1"}), 2, "emu,tcp:x:1,"},
      {"empty_list", true, BoardList(0, {}), 0, ""},
      {"negative_count", true, BoardList(-1, {"A"}), 0, "A"},
      {"no_list", false, {}, 0, ""},
  };
  for (auto& c : cases) {
    for (auto method : {&GetFreeBoards, &GetAllBoards}) {
      driver_.SetBoards(c.ok, c.list);
      std::string names = "previous";  // replaced by the call
      int32_t count = 77;
      method(8, count, names);
      EXPECT_EQ(count, c.count) << c.name;
      EXPECT_EQ(names, c.text) << c.name;
    }
  }
}

// Bytes 2 to 99 form a first name of 98 characters, which is counted and gets a comma. The rest,
// from byte 101 to the end of the area, has no NUL, so it is appended without a comma and not
// counted. That makes 98 + 1 + (area - 101) = area - 2 characters and a count of 1, although the
// list claims 3.
TEST_F(Adapter, BoardNamesAreReadOnlyInsideTheArea) {
  // Names run to the end of the area with no final NUL.
  Bytes list = {3, 0};
  list.resize(kBoardListAreaSize, 'x');
  list[100] = 0;
  driver_.SetBoards(true, list);
  std::string names;
  int32_t count = 0;
  GetFreeBoards(3, count, names);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(names.size(), static_cast<size_t>(kBoardListAreaSize - 2));
}

// The result is cut to its low 16 bits, so 0x12345 comes back as 0x2345. An empty board name is
// still handed to the driver.
TEST_F(Adapter, OpenAndClosePassTheDriverResultThrough) {
  driver_.open_result = 0x12345;
  EXPECT_EQ(OpenDevice("emu"), 0x2345);
  OpenDevice("");
  EXPECT_EQ(driver_.opened, (std::vector<std::string>{"emu", ""}));
  EXPECT_EQ(CloseDevice(), 0);
  EXPECT_EQ(driver_.close_calls, 1);
}

// The length is clamped here, not refused: 11 from a block of 10 sends 10, and -5 sends 0. Even
// the zero-length case reaches the driver as one empty put and returns 0.
TEST_F(Adapter, PutPacketSendsAtMostTheBlocksCount) {
  struct {
    size_t elements;
    int32_t len;
    int32_t put;
  } cases[] = {{10, 10, 10}, {10, 11, 10}, {11, 3, 3}, {11, -5, 0}};
  for (auto& c : cases) {
    // A new driver for each case starts with an empty put record, which the count of one below
    // relies on.
    ScriptedDriver driver(&clock_);
    int32_t put = -9;
    EXPECT_EQ(PutPacket(c.len, Bytes(c.elements, 0xEE), put), 0);
    EXPECT_EQ(put, c.put);
    ASSERT_EQ(driver.Puts().size(), 1u);
    EXPECT_EQ(driver.Puts()[0].size(), static_cast<size_t>(c.put));
  }
}

// The block bounds the read, not the requested 10, and bytes beyond the three received keep their
// 0xEE. A failing read still returns 0; only n, set to -1, shows the failure.
TEST_F(Adapter, GetPacketReadsIntoTheBlock) {
  Bytes bytes(4, 0xEE);
  SpanInOut buffer(bytes);
  driver_.Pending({1, 2, 3});
  int32_t n = -9;
  EXPECT_EQ(GetPacket(10, buffer, n), 0);
  EXPECT_EQ(n, 3);
  EXPECT_EQ(bytes, Bytes({1, 2, 3, 0xEE}));
  driver_.FailReads(true);
  EXPECT_EQ(GetPacket(4, buffer, n), 0);
  EXPECT_EQ(n, -1);
}

// One unit is a tenth of the time argument's step: 100 becomes 1000 units, sent as 3 x 255 + 235.
// For 0x40000000 the tenfold wraps to 0x80000000, which is negative as a signed 32-bit number, so
// nothing is sent, just as for -1.
TEST_F(Adapter, DelaySplitsIntoPacketsOfAtMost255Units) {
  struct {
    int32_t time;
    std::vector<int> units;
  } cases[] = {{100, {255, 255, 255, 235}}, {0, {}}, {25, {250}}, {51, {255, 255}}, {-1, {}}, {0x40000000, {}}};
  for (auto& c : cases) {
    ScriptedDriver driver(&clock_);
    driver.AcceptOnPut(0, 0);  // a refused delay packet does not stop the rest
    Delay(c.time);
    auto puts = driver.Puts();
    ASSERT_EQ(puts.size(), c.units.size()) << c.time;
    for (size_t i = 0; i < puts.size(); ++i) EXPECT_EQ(ToHex(puts[i]), ToHex(Packet(0x88, 0, {uint8_t(c.units[i])})));
  }
}

TEST_F(Adapter, DelayTakesTheLargestTimeModulo32Bits) {
  // 0x1999999A x 10 wraps to 4 units; the tenfold is computed as the adapter's counter would.
  Delay(0x1999999A);
  EXPECT_EQ(driver_.PutsHex(), ToHex(Packet(0x88, 0, {4})));
}

TEST_F(Adapter, VersionIsHighByteFirst) {
  driver_.ReplyToNextPut(Packet(0xC0, 0, {0x01, 0x23, 0x04}));
  short version = 0, revision = 0;
  EXPECT_EQ(GetQD5140Version(version, revision), 0);
  EXPECT_EQ(driver_.PutsHex(), "AA 80 00 00 00 00 97 55");
  EXPECT_EQ(version, 0x0123);
  EXPECT_EQ(revision, 4);
}

// GPIOWrite takes the mask first and the data second, yet the payload is 05 0F, data first. Wider
// arguments lose their high byte: 0x1F3 is sent as F3.
TEST_F(Adapter, GpioPacketsCarryLowBytesDataBeforeMask) {
  EXPECT_EQ(GPIOWrite(0x0F, 0x05), 0);
  EXPECT_EQ(GPIOMask(0x1F3), 0);
  // Queued after the two writes because it answers the next put, which has to be the read.
  driver_.ReplyToNextPut(Packet(0xCA, 0, {0xF0}));
  short data = -1;
  EXPECT_EQ(GPIORead(0x1FF, data), 0);
  EXPECT_EQ(data, 0xF0);
  EXPECT_EQ(driver_.PutsHex(), "AA 93 00 00 00 02 05 0F 85 55 | " + ToHex(Packet(0x92, 0, {0xF3})) + " | " +
                                   ToHex(Packet(0x94, 0, {0xFF})));
}

TEST_F(Adapter, NameReadFillsTheArray) {
  driver_.ReplyToNextPut(Packet(0xC8, 0, {3, 0x41, 0x42, 0x43}));
  VectorOut out;
  short len = 0;
  EXPECT_EQ(GetQD5140Name(out, len), 0);
  EXPECT_EQ(driver_.PutsHex(), "AA 90 00 00 00 01 00 67 55");
  EXPECT_EQ(len, 3);
  EXPECT_EQ(out.bytes(), Hex("41 42 43"));
}

// A write of length 0 puts the same bytes as the name request in the test above. The difference is
// that a write waits for no answer, which the empty timeout record shows.
TEST_F(Adapter, NameWriteIsOnlyPut) {
  const Bytes name = {0x41, 0x42, 0x43};
  EXPECT_EQ(SetQD5140Name(name, 3), 0);
  EXPECT_EQ(SetQD5140Name(name, 0), 0);
  EXPECT_EQ(driver_.PutsHex(), "AA 90 00 00 00 04 03 41 42 43 56 55 | AA 90 00 00 00 01 00 67 55");
  EXPECT_TRUE(driver_.Timeouts().empty());
}

// 100 is the longest accepted name. The put index counts from 0, so the limit of 3 bytes applies
// to the second write, and the short put returns 2.
TEST_F(Adapter, NameWriteTakesAHundredBytes) {
  const Bytes name(101, 0xEE);
  EXPECT_EQ(SetQD5140Name(name, 100), 0);
  driver_.AcceptOnPut(1, 3);
  EXPECT_EQ(SetQD5140Name(name, 100), 2);
}

// Failure codes of the answering adapter methods and what their out-parameters keep.
struct AnswerFailure {
  const char* name;
  // Empty means that no answer is queued.
  Bytes reply;
  // Bytes the driver takes of the first put; -1 sets no limit.
  int accept;
  short result;
};

// The caller must pass a kind that none of the tested methods expects; 'A' differs from 0xC0, 0xCA
// and 0xC8.
std::vector<AnswerFailure> AnswerFailures(uint8_t wrong_kind) {
  std::vector<AnswerFailure> cases = {{"short_put", {}, 1, 2},
                                      {"no_answer", {}, -1, 8},
                                      {"wrong_kind", Packet(wrong_kind, 0, {0, 0, 0, 0}), -1, 10}};
  for (const ErrorCase& e : kErrorCases) cases.push_back({"error", ErrorAnswer(e.adapter_code), -1, e.result});
  return cases;
}

class AdapterAnswerFailure : public BusTest, public ::testing::WithParamInterface<AnswerFailure> {
 protected:
  void SetUp() override {
    if (!GetParam().reply.empty()) driver_.ReplyToNextPut(GetParam().reply);
    if (GetParam().accept >= 0) driver_.AcceptOnPut(0, GetParam().accept);
  }
};

TEST_P(AdapterAnswerFailure, VersionKeepsBothValues) {
  short version = 11, revision = 12;
  EXPECT_EQ(GetQD5140Version(version, revision), GetParam().result);
  EXPECT_EQ(version, 11);
  EXPECT_EQ(revision, 12);
}

TEST_P(AdapterAnswerFailure, GpioReadKeepsItsData) {
  short data = 13;
  EXPECT_EQ(GPIORead(0xFF, data), GetParam().result);
  EXPECT_EQ(data, 13);
}

TEST_P(AdapterAnswerFailure, NameReadKeepsLengthAndArray) {
  VectorOut out;
  short len = 14;
  EXPECT_EQ(GetQD5140Name(out, len), GetParam().result);
  EXPECT_EQ(len, 14);
  EXPECT_TRUE(out.bytes().empty());
}

// The index keeps the test names unique, since all rows built from the error map are called
// "error".
INSTANTIATE_TEST_SUITE_P(Codes, AdapterAnswerFailure, ::testing::ValuesIn(AnswerFailures('A')),
                         [](const auto& info) { return std::string(info.param.name) + std::to_string(info.index); });

}  // namespace
}  // namespace velto::bus::testing
