// Invoke's conversion rules: numbers from any numeric VARIANT, VARIANTs handed over (one
// reference level followed), by-reference parameters written back to the caller's variables,
// refusals that leave everything as it was, and the DISPPARAMS-order adapter.
#include <gtest/gtest.h>

#include "control/control.h"
#include "control/dispatch_table.h"
#include "link/wire.h"
#include "platform/clock.h"
#include "tests/control/variants.h"
#include "tests/support/scripted_driver.h"

namespace velto::control::testing {
namespace {

using velto::testing::Packet;
using velto::testing::ScriptedDriver;

constexpr DispId kReadSMBusWord = 2;
constexpr DispId kReadSMBusBlock = 4;
constexpr DispId kWriteSMBusBlock = 3;
constexpr DispId kOpenDevice = 5;
constexpr DispId kI2CReadWrite = 12;
constexpr DispId kDelay = 23;
constexpr DispId kGetAllBoards = 8;

class InvokeTest : public ::testing::Test {
 protected:
  // The answer to a word read of 0x1234.
  void AnswerWord() { driver_.ReplyToNextPut(Packet(link::answer::kWord, 0, {0x0D, 0x34, 0x12})); }

  HRESULT Call(DispId id, Args& args, UINT* arg_error = nullptr) {
    return Invoke(control_, id, std::span<VARIANT* const>(args.Ptrs()), &result_, arg_error);
  }

  platform::VirtualClock clock_;
  ScriptedDriver driver_{&clock_};
  CVeltoRWCtrl control_;
  Var result_holder_;
  VARIANT& result_ = result_holder_.v;
};

// By-value shorts from the numeric VARIANTs a host may pass.
TEST_F(InvokeTest, ByValueShortsComeFromAnyNumber) {
  struct Case {
    const char* name;
    std::unique_ptr<Var> (*make)();
  };
  const Case cases[] = {
      {"I2", [] { return Var::I2(0x0D); }},
      {"I4", [] { return Var::I4(0x0D); }},
      {"R8", [] { return Var::R8(13.0); }},
      {"text", [] { return Var::Str(u"13"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const size_t before = driver_.Puts().size();
    AnswerWord();
    SHORT word = 0;
    Args args;
    args.Add(c.make()).Add(Var::RefI2(&word)).Add(Var::I4(0x16));
    ASSERT_EQ(Call(kReadSMBusWord, args), S_OK);
    EXPECT_EQ(result_.vt, VT_I2);
    EXPECT_EQ(result_.iVal, 0);
    EXPECT_EQ(word, 0x1234);
    ASSERT_EQ(driver_.Puts().size(), before + 1);
    EXPECT_EQ(velto::testing::ToHex(driver_.Puts()[before]), "AA 01 00 00 00 02 16 0D 03 55");
  }
}

// A 32-bit enumeration value reaches I2CReadWrite as the short 2: the byte read.
TEST_F(InvokeTest, EnumerationValueBecomesAShort) {
  SHORT data = 0;
  Args args;
  args.Add(Var::I4(2)).Add(Var::I2(0xA0)).Add(Var::I2(0x10)).Add(Var::RefI2(&data));
  ASSERT_EQ(Call(kI2CReadWrite, args), S_OK);
  ASSERT_FALSE(driver_.Puts().empty());
  EXPECT_EQ(driver_.Puts()[0][link::kOffsetCommand], link::cmd::kI2cReadByte);
}

// The ways a host passes its variable for short*: each receives the word.
TEST_F(InvokeTest, ByReferenceShortIsWrittenBack) {
  {
    SHORT word = 0;
    Args args;
    args.Add(Var::I2(0x0D)).Add(Var::RefI2(&word)).Add(Var::I2(0x16));
    AnswerWord();
    ASSERT_EQ(Call(kReadSMBusWord, args), S_OK);
    EXPECT_EQ(word, 0x1234);
  }
  {
    Var variable;  // a script variable already holding a short
    variable.v.vt = VT_I2;
    variable.v.iVal = 7;
    Args args;
    args.Add(Var::I2(0x0D)).Add(Var::RefTo(&variable.v)).Add(Var::I2(0x16));
    AnswerWord();
    ASSERT_EQ(Call(kReadSMBusWord, args), S_OK);
    EXPECT_EQ(variable.v.vt, VT_I2);
    EXPECT_EQ(variable.v.iVal, 0x1234);
  }
  {
    Var variable;  // an empty script variable takes the declared type
    Args args;
    args.Add(Var::I2(0x0D)).Add(Var::RefTo(&variable.v)).Add(Var::I2(0x16));
    AnswerWord();
    ASSERT_EQ(Call(kReadSMBusWord, args), S_OK);
    EXPECT_EQ(variable.v.vt, VT_I2);
    EXPECT_EQ(variable.v.iVal, 0x1234);
  }
  {
    Args args;  // a value where a reference is declared: the method runs, nothing to write back
    args.Add(Var::I2(0x0D)).Add(Var::I4(5)).Add(Var::I2(0x16));
    AnswerWord();
    ASSERT_EQ(Call(kReadSMBusWord, args), S_OK);
    EXPECT_EQ(result_.iVal, 0);
    EXPECT_EQ(args[1].vt, VT_I4);
    EXPECT_EQ(args[1].lVal, 5);
  }
}

TEST_F(InvokeTest, ByReferenceLongAndBstrAreWrittenBack) {
  driver_.SetBoards(true, {1, 0, 'e', 'm', 'u', 0, 0});
  LONG count = -1;
  Var names;  // VT_BYREF|VT_VARIANT to an empty variable: becomes the BSTR list
  Args args;
  args.Add(Var::I4(5)).Add(Var::RefI4(&count)).Add(Var::RefTo(&names.v));
  ASSERT_EQ(Call(kGetAllBoards, args), S_OK);
  EXPECT_EQ(result_.vt, VT_EMPTY);  // returns nothing
  EXPECT_EQ(count, 1);
  ASSERT_EQ(names.v.vt, VT_BSTR);
  EXPECT_EQ(Text(names.v.bstrVal), u"emu,");

  BSTR name = SysAllocString(u"emu:state.json");
  Args open;
  open.Add(Var::RefBstr(&name));
  ASSERT_EQ(Call(kOpenDevice, open), S_OK);
  ASSERT_EQ(driver_.opened.size(), 1u);
  EXPECT_EQ(driver_.opened[0], "emu:state.json");
  SysFreeString(name);

  Args by_value;  // a BSTR given by value opens the same way
  by_value.Add(Var::Str(u"emu"));
  ASSERT_EQ(Call(kOpenDevice, by_value), S_OK);
  ASSERT_EQ(driver_.opened.size(), 2u);
  EXPECT_EQ(driver_.opened[1], "emu");
  EXPECT_EQ(Text(by_value[0].bstrVal), u"emu");
}

// A by-value VARIANT is the caller's own; VT_BYREF|VT_VARIANT is followed once.
TEST_F(InvokeTest, ByValueVariantIsHandedOverAndOneReferenceFollowed) {
  auto block = Var::Bytes({0x11, 0x22});
  Args direct;
  direct.Add(Var::I2(0x40)).Add(Var::Bytes({0x11, 0x22})).Add(Var::I2(2)).Add(Var::I2(0x16));
  ASSERT_EQ(Call(kWriteSMBusBlock, direct), S_OK);
  EXPECT_EQ(result_.iVal, 0);
  Args referenced;
  referenced.Add(Var::I2(0x40)).Add(Var::RefTo(&block->v)).Add(Var::I2(2)).Add(Var::I2(0x16));
  ASSERT_EQ(Call(kWriteSMBusBlock, referenced), S_OK);
  EXPECT_EQ(result_.iVal, 0);
  const auto puts = driver_.Puts();
  ASSERT_EQ(puts.size(), 2u);
  EXPECT_EQ(puts[0], puts[1]);
  EXPECT_EQ(velto::testing::ToHex(puts[0]).substr(0, 32), "AA 05 00 00 00 05 16 40 02 11 22");
}

// A by-reference VARIANT receives the block, whether passed directly or by VT_BYREF|VT_VARIANT.
TEST_F(InvokeTest, ByReferenceVariantReceivesTheBlock) {
  for (bool through_reference : {false, true}) {
    SCOPED_TRACE(through_reference);
    driver_.ReplyToNextPut(Packet(link::answer::kBlock, 0, {0x40, 3, 0xA1, 0xA2, 0xA3}));
    Var variable;
    SHORT len = 0;
    Args args;
    args.Add(Var::I2(0x40));
    if (through_reference) {
      args.Add(Var::RefTo(&variable.v));
    } else {
      args.Add(std::make_unique<Var>());
    }
    args.Add(Var::RefI2(&len)).Add(Var::I2(0x16));
    ASSERT_EQ(Call(kReadSMBusBlock, args), S_OK);
    EXPECT_EQ(result_.iVal, 0);
    EXPECT_EQ(len, 3);
    const Var& filled = through_reference ? variable : *reinterpret_cast<Var*>(&args[1]);
    EXPECT_EQ(filled.ArrayBytes(), (std::vector<uint8_t>{0xA1, 0xA2, 0xA3}));
  }
}

// A refusal changes nothing: an empty variable given by reference before the faulty argument
// stays empty, and nothing is sent.
TEST_F(InvokeTest, RefusalLeavesTheCallersVariablesAlone) {
  struct Case {
    const char* name;
    std::unique_ptr<Var> (*bad)();
  };
  const Case cases[] = {
      {"text", [] { return Var::Str(u"sixteen"); }},
      {"out_of_range", [] { return Var::I4(70000); }},
      {"array", [] { return Var::Bytes({1, 2}); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Var variable;
    Args args;
    args.Add(Var::I2(0x0D)).Add(Var::RefTo(&variable.v)).Add(c.bad());
    UINT arg_error = 99;
    EXPECT_EQ(Call(kReadSMBusWord, args, &arg_error), DISP_E_TYPEMISMATCH);
    EXPECT_EQ(arg_error, 2u);
    EXPECT_EQ(variable.v.vt, VT_EMPTY);
    EXPECT_EQ(result_.vt, VT_EMPTY);
  }
  // A reference to a variable of another type that cannot become a short.
  LONG wide = 3;
  Var not_short;
  not_short.v.vt = VT_BYREF | VT_I4;
  not_short.v.plVal = &wide;
  Args args;
  args.Add(Var::I2(0x0D)).Add(std::make_unique<Var>()).Add(Var::I2(0x16));
  args.Ptrs()[1] = &not_short.v;
  UINT arg_error = 99;
  EXPECT_EQ(Call(kReadSMBusWord, args, &arg_error), DISP_E_TYPEMISMATCH);
  EXPECT_EQ(arg_error, 1u);
  EXPECT_TRUE(driver_.Puts().empty());
}

TEST_F(InvokeTest, NullReferencesAreRefused) {
  Var dangling;
  dangling.v.vt = VT_BYREF | VT_VARIANT;
  dangling.v.pvarVal = nullptr;
  Args args;
  args.Add(Var::I2(0x0D)).Add(std::make_unique<Var>()).Add(Var::I2(0x16));
  args.Ptrs()[1] = &dangling.v;
  UINT arg_error = 99;
  EXPECT_EQ(Call(kReadSMBusWord, args, &arg_error), DISP_E_TYPEMISMATCH);
  EXPECT_EQ(arg_error, 1u);
  args.Ptrs()[1] = nullptr;
  EXPECT_EQ(Call(kReadSMBusWord, args, &arg_error), DISP_E_TYPEMISMATCH);
  dangling.v.vt = VT_EMPTY;
}

TEST_F(InvokeTest, MethodsReturningNothingGiveAnEmptyResult) {
  result_.vt = VT_I4;
  result_.lVal = 77;
  Args args;
  args.Add(Var::I4(1));
  ASSERT_EQ(Call(kDelay, args), S_OK);
  EXPECT_EQ(result_.vt, VT_EMPTY);
  EXPECT_EQ(driver_.Puts().size(), 1u);
}

// DISPPARAMS order: the last parameter first, and the refused index counted the same way.
TEST_F(InvokeTest, ReversedOrderAdapter) {
  SHORT word = 0;
  Var reversed[3];
  reversed[0].v.vt = VT_I2;  // nTargetID
  reversed[0].v.iVal = 0x16;
  reversed[1].v.vt = VT_BYREF | VT_I2;  // nWord
  reversed[1].v.piVal = &word;
  reversed[2].v.vt = VT_I2;  // nSmbCmd
  reversed[2].v.iVal = 0x0D;
  VARIANT rgvarg[3] = {reversed[0].v, reversed[1].v, reversed[2].v};
  AnswerWord();
  ASSERT_EQ(InvokeReversed(control_, kReadSMBusWord, rgvarg, 3, &result_, nullptr), S_OK);
  EXPECT_EQ(word, 0x1234);
  EXPECT_EQ(velto::testing::ToHex(driver_.Puts()[0]), "AA 01 00 00 00 02 16 0D 03 55");

  Var text;
  text.v.vt = VT_BSTR;
  text.v.bstrVal = SysAllocString(u"x");
  rgvarg[2] = text.v;  // nSmbCmd, parameter 0, is rgvarg[2]
  UINT arg_error = 99;
  EXPECT_EQ(InvokeReversed(control_, kReadSMBusWord, rgvarg, 3, &result_, &arg_error), DISP_E_TYPEMISMATCH);
  EXPECT_EQ(arg_error, 2u);
}

TEST(ControlLifetime, DestructionClosesTheDeviceEvenWhenNoneIsOpen) {
  platform::VirtualClock clock;
  ScriptedDriver driver(&clock);
  { CVeltoRWCtrl first; }
  EXPECT_EQ(driver.close_calls, 1);
  {
    CVeltoRWCtrl a;
    CVeltoRWCtrl b;
  }
  EXPECT_EQ(driver.close_calls, 3);
  EXPECT_TRUE(driver.Puts().empty());
}

}  // namespace
}  // namespace velto::control::testing
