// The fault setting's syntax, and when armed faults fire.
#include <gtest/gtest.h>

#include "emu/faults.h"

namespace velto::emu {
namespace {

// The syntax tests hand text to ParseFaults and inspect the Fault records it fills in; the plan
// tests arm a FaultPlan with the same kind of text and then drive it by hand. OnPacket takes a tag
// and whether the packet has an answer, and returns the faults that hit it; OnPut takes a byte
// count and returns how many bytes get through. The plan counts across calls, so the order of
// calls within a test is part of what is checked.
TEST(FaultSyntax, ParsesEveryKindAndSelector) {
  struct Case {
    const char* text;
    FaultKind kind;
    FaultWhen when;
    uint64_t count;
    uint16_t tag;
    uint8_t code;
    uint32_t arg;
  };
  // Without a selector the count is 1 and answers are counted, except for partial, which counts
  // puts: "partial:3@2" cuts the second put to 3 bytes. Error and failure numbers land in code,
  // those of delay and partial in arg.
  const Case cases[] = {
      {"drop", FaultKind::kDrop, FaultWhen::kAnswer, 1, 0, 0, 0},
      {"drop@3", FaultKind::kDrop, FaultWhen::kAnswer, 3, 0, 0, 0},
      {"corrupt@tag=0x1005", FaultKind::kCorrupt, FaultWhen::kTag, 1, 0x1005, 0, 0},
      {"delay:50@pkt=2", FaultKind::kDelay, FaultWhen::kPacket, 2, 0, 0, 50},
      {"error:0x93@*", FaultKind::kError, FaultWhen::kEvery, 1, 0, 0x93, 0},
      {"m:133", FaultKind::kFailureM, FaultWhen::kAnswer, 1, 0, 133, 0},
      {"c3:0x99@tag=2", FaultKind::kFailureC3, FaultWhen::kTag, 1, 2, 0x99, 0},
      {"partial:3", FaultKind::kPartial, FaultWhen::kPut, 1, 0, 0, 3},
      {"partial:3@2", FaultKind::kPartial, FaultWhen::kPut, 2, 0, 0, 3},
      {"stall@pkt=4", FaultKind::kStall, FaultWhen::kPacket, 4, 0, 0, 0},
      {"disconnect@put=5", FaultKind::kDisconnect, FaultWhen::kPut, 5, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::vector<Fault> faults;
    std::string error;
    ASSERT_TRUE(ParseFaults(c.text, faults, &error)) << error;
    ASSERT_EQ(faults.size(), 1u);
    EXPECT_EQ(faults[0].kind, c.kind);
    EXPECT_EQ(faults[0].when, c.when);
    EXPECT_EQ(faults[0].count, c.count);
    EXPECT_EQ(faults[0].tag, c.tag);
    EXPECT_EQ(faults[0].code, c.code);
    EXPECT_EQ(faults[0].arg, c.arg);
  }
  // Blanks around items and a trailing semicolon are accepted. The noise digits are read as hex
  // pairs, so 0013 gives two bytes and the leading zero byte is kept.
  std::vector<Fault> noise;
  ASSERT_TRUE(ParseFaults(" noise:0013@1 ; drop@2 ;", noise));
  ASSERT_EQ(noise.size(), 2u);
  EXPECT_EQ(noise[0].bytes, (std::vector<uint8_t>{0x00, 0x13}));
}

TEST(FaultSyntax, RefusesMalformedItemsAndArmsNone) {
  // Among these are values one past their range (0x100 for a byte, 0x10000 for a 16-bit tag), an
  // odd number of hex digits and a count of zero. The last text starts with a good item, which
  // must not be kept either.
  for (const char* text : {"explode", "drop:1", "delay", "error:0x100", "noise:123", "noise:zz", "drop@0",
                           "drop@tag=0x10000", "drop@pkt=", "drop@x", "drop@1;bogus"}) {
    SCOPED_TRACE(text);
    std::vector<Fault> faults;
    std::string error;
    EXPECT_FALSE(ParseFaults(text, faults, &error));
    EXPECT_FALSE(error.empty());
    EXPECT_TRUE(faults.empty());
    // Had Arm kept the good half of "drop@1;bogus", this first answer would be dropped.
    FaultPlan plan;
    EXPECT_FALSE(plan.Arm(text));
    AnswerFaults none = plan.OnPacket(0, true);
    EXPECT_FALSE(none.drop);
  }
}

TEST(FaultPlan, CountsFromWhenArmedAndFiresOnce) {
  FaultPlan plan;
  plan.OnPacket(0, true);  // answers before arming do not count
  ASSERT_TRUE(plan.Arm("drop@2"));
  EXPECT_FALSE(plan.OnPacket(0, true).drop);
  EXPECT_FALSE(plan.OnPacket(0, false).drop);  // a packet without an answer is not an answer
  // This is the second answer since arming, so the count of 2 is reached here; the next call shows
  // the fault is then spent.
  EXPECT_TRUE(plan.OnPacket(0, true).drop);
  EXPECT_FALSE(plan.OnPacket(0, true).drop);
}

TEST(FaultPlan, TagFaultsFireEveryTime) {
  FaultPlan plan;
  ASSERT_TRUE(plan.Arm("corrupt@tag=7"));
  EXPECT_TRUE(plan.OnPacket(7, true).corrupt);
  EXPECT_FALSE(plan.OnPacket(8, true).corrupt);
  EXPECT_TRUE(plan.OnPacket(7, true).corrupt);
  // A tag fault is not used up by firing, so it takes Clear to end it.
  plan.Clear();
  EXPECT_FALSE(plan.OnPacket(7, true).corrupt);
}

TEST(FaultPlan, PutFaults) {
  FaultPlan plan;
  ASSERT_TRUE(plan.Arm("partial:4@2;disconnect@put=3"));
  EXPECT_EQ(plan.OnPut(10), 10);
  // Both faults count the same puts: the first passes all 10 bytes, the second is cut to 4, the
  // third disconnects and takes 0.
  EXPECT_EQ(plan.OnPut(10), 4);
  EXPECT_FALSE(plan.Disconnected());
  EXPECT_EQ(plan.OnPut(10), 0);
  EXPECT_TRUE(plan.Disconnected());
  // The disconnect lasts: later puts take nothing either.
  EXPECT_EQ(plan.OnPut(10), 0);
}

}  // namespace
}  // namespace velto::emu
