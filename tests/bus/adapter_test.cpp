// Adapter methods: board lists, open/close, raw packets, delays, version, GPIO and the name.
#include "bus/adapter.h"

#include <cstring>

#include "tests/bus/bus_fixture.h"

namespace velto::bus::testing {
namespace {

// Calls the adapter functions against a scripted driver on a virtual clock. A test first sets the
// driver's replies, accept limits or pending bytes, then makes the call and compares the result
// code, the out-parameters and the recorded puts. One table of failures is run through the three
// answering functions. Out-parameters often start at odd values, so that one left alone can be
// told from one written.
class Adapter : public BusTest {};

// SysStringLen gives 0 for a null BSTR, so null and an empty string compare alike here.
std::string Text(BSTR text) {
  std::string out;
  for (UINT i = 0; i < SysStringLen(text); ++i) out += static_cast<char>(text[i]);
  return out;
}

// A list as the driver writes it: count (16 bits, low byte first), NUL-terminated names, "".
Bytes BoardList(int16_t count, std::vector<std::string> names) {
  Bytes list = {static_cast<uint8_t>(count), static_cast<uint8_t>(count >> 8)};
  for (auto& n : names) {
    list.insert(list.end(), n.begin(), n.end());
    list.push_back(0);
  }
  list.push_back(0);
  return list;
}

// The returned count equals the number of commas: that many NULs become commas and the text runs
// on to the next NUL. A count of 1 with A and B gives "A,B" with no final comma; a count of 5 with
// two names stops at the empty name and returns 2.
TEST_F(Adapter, BoardListsBecomeCommaTerminatedText) {
  struct {
    const char* name;
    bool ok;
    Bytes list;
    LONG count;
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
      BSTR names = SysAllocString(u"previous");  // released by the call
      LONG count = 77;
      method(8, count, &names);
      EXPECT_EQ(count, c.count) << c.name;
      EXPECT_EQ(Text(names), c.text) << c.name;
      SysFreeString(names);
    }
  }
}

TEST_F(Adapter, BoardNamesAreReadOnlyInsideTheArea) {
  // Names run to the end of the area with no final NUL.
  Bytes list = {3, 0};
  // The fill starts after the two count bytes. The NUL at index 100 becomes the one comma and the
  // second name stops at the area's end.
  list.resize(kBoardListAreaSize, 'x');
  list[100] = 0;
  driver_.SetBoards(true, list);
  BSTR names = nullptr;
  LONG count = 0;
  GetFreeBoards(3, count, &names);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(Text(names).size(), static_cast<size_t>(kBoardListAreaSize - 2));
  SysFreeString(names);
}

// Only the low 16 bits of the open result come back. A null name reaches the driver as an empty
// string.
TEST_F(Adapter, OpenAndClosePassTheDriverResultThrough) {
  BSTR name = SysAllocString(u"emu");
  driver_.open_result = 0x12345;
  EXPECT_EQ(OpenDevice(&name), 0x2345);
  BSTR none = nullptr;
  OpenDevice(&none);
  EXPECT_EQ(driver_.opened, (std::vector<std::string>{"emu", ""}));
  EXPECT_EQ(CloseDevice(), 0);
  EXPECT_EQ(driver_.close_calls, 1);
  SysFreeString(name);
}

// The limit is one less than the element count: 10 elements allow 9 bytes even when 10 are asked
// for. A negative length becomes 0 and still makes one empty put.
TEST_F(Adapter, PutPacketSendsAtMostUpperMinusLowerBytes) {
  struct {
    size_t elements;
    LONG len;
    LONG put;
  } cases[] = {{10, 10, 9}, {11, 10, 10}, {11, 3, 3}, {11, -5, 0}};
  for (auto& c : cases) {
    ScriptedDriver driver(&clock_);
    auto pkt = HostVariant::Sized(c.elements);
    LONG put = -9;
    EXPECT_EQ(PutPacket(c.len, pkt->p(), put), 0);
    EXPECT_EQ(put, c.put);
    ASSERT_EQ(driver.Puts().size(), 1u);
    EXPECT_EQ(driver.Puts()[0].size(), static_cast<size_t>(c.put));
  }
}

TEST_F(Adapter, RawPacketsTakeTheirOwnArrayForms) {
  // PutPacket wants the array itself, GetPacket a reference to it.
  auto direct = HostVariant::Sized(4);
  auto by_ref = HostVariant::ByRef(Bytes(4, 0));
  LONG n = -9;
  EXPECT_EQ(PutPacket(4, by_ref->p(), n), 7);
  EXPECT_EQ(n, 0);
  n = -9;
  EXPECT_EQ(GetPacket(4, direct->p(), n), 7);
  EXPECT_EQ(n, 0);
  for (auto& bad : {HostVariant::Sized(1), HostVariant::Sized(4, VT_I1), HostVariant::Text(u"x")}) {
    EXPECT_EQ(PutPacket(4, bad->p(), n), 7);
  }
  EXPECT_EQ(GetPacket(4, HostVariant::Sized(1)->p(), n), 7);
  EXPECT_TRUE(driver_.Puts().empty());
}

// LockOut sets the lock count to its maximum so that the next lock fails. Raw packets report 100
// for this, the name methods 110.
TEST_F(Adapter, RawPacketLockFailureGivesOneHundred) {
  auto direct = HostVariant::Sized(4);
  direct->LockOut();
  auto by_ref = HostVariant::ByRef(Bytes(4, 0));
  by_ref->LockOut();
  LONG n = -9;
  EXPECT_EQ(PutPacket(4, direct->p(), n), 100);
  EXPECT_EQ(n, 0);
  EXPECT_EQ(GetPacket(4, by_ref->p(), n), 100);
  EXPECT_TRUE(driver_.Puts().empty());
}

// Only 3 bytes are pending, so the fourth element keeps 0xEE. A failed read still returns 0 and
// shows only as a count of -1, which callers must check.
TEST_F(Adapter, GetPacketReadsIntoTheReferencedArray) {
  auto by_ref = HostVariant::ByRef(Bytes(4, 0xEE));
  driver_.Pending({1, 2, 3});
  LONG n = -9;
  EXPECT_EQ(GetPacket(10, by_ref->p(), n), 0);
  EXPECT_EQ(n, 3);
  EXPECT_EQ(by_ref->Elements(), Bytes({1, 2, 3, 0xEE}));
  driver_.FailReads(true);
  EXPECT_EQ(GetPacket(4, by_ref->p(), n), 0);
  EXPECT_EQ(n, -1);
}

// Each unit of time gives ten delay units: 100 becomes 1000, sent as 255 + 255 + 255 + 235. The
// product is taken as signed 32 bits and zero or less sends nothing: 0x40000000 x 10 leaves
// 0x80000000, which is negative.
TEST_F(Adapter, DelaySplitsIntoPacketsOfAtMost255Units) {
  struct {
    LONG time;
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

// GPIOWrite puts its second argument first, so (0x0F, 0x05) goes out as 05 0F. The reply is queued
// after the write and the mask because it belongs to the next put; those two succeed without an
// answer.
TEST_F(Adapter, GpioPacketsCarryLowBytesDataBeforeMask) {
  EXPECT_EQ(GPIOWrite(0x0F, 0x05), 0);
  EXPECT_EQ(GPIOMask(0x1F3), 0);
  driver_.ReplyToNextPut(Packet(0xCA, 0, {0xF0}));
  short data = -1;
  EXPECT_EQ(GPIORead(0x1FF, data), 0);
  EXPECT_EQ(data, 0xF0);
  EXPECT_EQ(driver_.PutsHex(), "AA 93 00 00 00 02 05 0F 85 55 | " + ToHex(Packet(0x92, 0, {0xF3})) + " | " +
                                   ToHex(Packet(0x94, 0, {0xFF})));
}

TEST_F(Adapter, NameReadFillsTheArray) {
  driver_.ReplyToNextPut(Packet(0xC8, 0, {3, 0x41, 0x42, 0x43}));
  auto out = HostVariant::Empty();
  short len = 0;
  EXPECT_EQ(GetQD5140Name(out->p(), len), 0);
  EXPECT_EQ(driver_.PutsHex(), "AA 90 00 00 00 01 00 67 55");
  EXPECT_EQ(len, 3);
  EXPECT_EQ(out->Elements(), Hex("41 42 43"));
}

// Length 0 sends a payload of a single 00, the same packet that the name read sends.
TEST_F(Adapter, NameWriteIsOnlyPut) {
  auto name = HostVariant::Of({0x41, 0x42, 0x43});
  EXPECT_EQ(SetQD5140Name(name->v(), 3), 0);
  EXPECT_EQ(SetQD5140Name(name->v(), 0), 0);
  EXPECT_EQ(driver_.PutsHex(), "AA 90 00 00 00 04 03 41 42 43 56 55 | AA 90 00 00 00 01 00 67 55");
  EXPECT_TRUE(driver_.Timeouts().empty());
}

// The code tells the cause: 7 for a length above 100 or an unsuitable array, 9 for a negative
// length or one beyond the elements, 110 for a failed lock.
TEST_F(Adapter, NameWriteRefusals) {
  struct {
    std::function<std::unique_ptr<HostVariant>()> name;
    short len;
    short result;
  } cases[] = {
      {[] { return HostVariant::Text(u"not looked at"); }, 101, 7},
      {[] { return HostVariant::Sized(3); }, 5, 9},
      {[] { return HostVariant::Sized(3); }, -1, 9},
      {[] { return HostVariant::Sized(1); }, 1, 7},
      {[] { return HostVariant::Text(u"abc"); }, 3, 7},
      {[] {
         auto h = HostVariant::Sized(3);
         h->LockOut();
         return h;
       }, 3, 110},
  };
  for (auto& c : cases) EXPECT_EQ(SetQD5140Name(c.name()->v(), c.len), c.result) << c.len;
  EXPECT_TRUE(driver_.Puts().empty());
  auto name = HostVariant::Sized(101);
  EXPECT_EQ(SetQD5140Name(name->v(), 100), 0);
  // Put indexes count from 0. The refused calls made no put and the successful one took index 0,
  // so this limits the next call.
  driver_.AcceptOnPut(1, 3);
  EXPECT_EQ(SetQD5140Name(name->v(), 100), 2);
}

// Failure codes of the answering adapter methods and what their out-parameters keep.
struct AnswerFailure {
  const char* name;
  Bytes reply;
  // Bytes the driver takes of the first put; -1 sets no limit.
  int accept;
  short result;
};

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
  auto out = HostVariant::Of({1, 2});
  short len = 14;
  EXPECT_EQ(GetQD5140Name(out->p(), len), GetParam().result);
  EXPECT_EQ(len, 14);
  EXPECT_EQ(out->Elements(), Bytes({1, 2}));
}

// The index keeps the names unique, as GoogleTest requires, since the error cases share one.
INSTANTIATE_TEST_SUITE_P(Codes, AdapterAnswerFailure, ::testing::ValuesIn(AnswerFailures('A')),
                         [](const auto& info) { return std::string(info.param.name) + std::to_string(info.index); });

// These failures come after a good answer, so the length is already 3. Ten elements are enough and
// only the lock fails (110); two are too few, and replacing a locked array fails (111).
TEST_F(Adapter, NameReadArrayFailuresKeepTheLength) {
  auto locked = HostVariant::Sized(10);
  locked->LockOut();
  driver_.ReplyToNextPut(Packet(0xC8, 0, {3, 0x41, 0x42, 0x43}));
  short len = 0;
  EXPECT_EQ(GetQD5140Name(locked->p(), len), 110);
  EXPECT_EQ(len, 3);
  auto stuck = HostVariant::Sized(2);  // must be replaced, but is locked
  stuck->LockOut();
  driver_.ReplyToNextPut(Packet(0xC8, 0, {3, 0x41, 0x42, 0x43}));
  len = 0;
  EXPECT_EQ(GetQD5140Name(stuck->p(), len), 111);
  EXPECT_EQ(len, 3);
}

}  // namespace
}  // namespace velto::bus::testing
