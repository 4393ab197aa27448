// The dispatch table: every DISPID and both names reach their method, argument counts and types
// are checked before a method runs, and names resolve as a host resolves them.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "control/about.h"
#include "control/control.h"
#include "control/dispatch_table.h"
#include "link/wire.h"
#include "platform/clock.h"
#include "tests/control/variants.h"
#include "tests/support/scripted_driver.h"

namespace velto::control::testing {
namespace {

using velto::testing::ScriptedDriver;

// Arguments every row can take: numbers (2) as VT_I4 (so each short goes through a conversion), byte
// arrays for VARIANTs, a file name that does not exist for BSTRs. The enumerations get 2
// (vb_I2C_EE_RD_BYTE, vb_HDQ16).
Args DefaultArgs(const MethodInfo& m) {
  Args args;
  for (const ParamInfo& p : m.params) {
    switch (p.type) {
      case ParamType::kShort:
      case ParamType::kLong:
        args.Add(Var::I4(2));
        break;
      case ParamType::kI2COperation:
      case ParamType::kOneWireType:
        args.Add(Var::I4(2));
        break;
      case ParamType::kVariant:
        args.Add(Var::Bytes({1, 2, 3, 4}));
        break;
      case ParamType::kBstr:
        args.Add(Var::Str(u"/nonexistent/veltorw-test.srec"));
        break;
    }
  }
  return args;
}

// What each method does with DefaultArgs and a driver that never answers: the command byte of
// its first put (-1: it puts nothing) and its result (-1: it returns nothing).
constexpr int kRaw = 0x100;
using namespace link;

struct Reach {
  int first_put;
  int result;
};

const std::map<std::string, Reach>& Expected() {
  static const std::map<std::string, Reach> expected = {
#include "tests/control/dispatch_reach.inc"
  };
  return expected;
}

class Dispatch : public ::testing::Test {
 protected:
  platform::VirtualClock clock_;
  ScriptedDriver driver_{&clock_};
  CVeltoRWCtrl control_;
};

TEST_F(Dispatch, EveryDispIdReachesItsMethod) {
  static int about_shown = 0;
  SetAboutPresenter([] { ++about_shown; });
  std::set<std::string> seen;
  for (const MethodInfo& m : DispatchTable()) {
    SCOPED_TRACE(m.name);
    const size_t before = driver_.Puts().size();
    Args args = DefaultArgs(m);
    VARIANT result;
    VariantInit(&result);
    UINT arg_error = 99;
    ASSERT_EQ(Invoke(control_, m.dispid, std::span<VARIANT* const>(args.Ptrs()), &result, &arg_error), S_OK);
    const auto it = Expected().find(m.MethodName());
    ASSERT_NE(it, Expected().end());
    const auto puts = driver_.Puts();
    int first = -1;
    if (puts.size() > before) first = puts[before].size() > 1 && puts[before][0] == link::kStartByte ? puts[before][1] : kRaw;
    EXPECT_EQ(first, it->second.first_put) << m.name << " " << driver_.PutsHex();
    if (m.returns == ReturnType::kShort) {
      EXPECT_EQ(result.vt, VT_I2);
      EXPECT_EQ(result.iVal, it->second.result);
    } else {
      EXPECT_EQ(result.vt, VT_EMPTY);
      EXPECT_EQ(it->second.result, -1);
    }
    seen.insert(m.MethodName());
  }
  SetAboutPresenter(nullptr);
  EXPECT_EQ(about_shown, 1);
  EXPECT_EQ(seen.size(), Expected().size());
}

TEST_F(Dispatch, DispIdsAreThePositionsThenAboutBox) {
  const auto table = DispatchTable();
  ASSERT_EQ(table.size(), 37u);
  for (size_t i = 0; i < 36; ++i) EXPECT_EQ(table[i].dispid, static_cast<DispId>(i + 1));
  EXPECT_EQ(table[36].dispid, -552);
  EXPECT_STREQ(table[36].name, "AboutBox");
  EXPECT_EQ(FindMethod(0), nullptr);
  EXPECT_EQ(FindMethod(37), nullptr);
}

TEST_F(Dispatch, SixteenToNineteenAnswerToBothNames) {
  const struct {
    DispId id;
    const char* library;
    const char* dispatch;
  } cases[] = {{16, "WriteReadI2CBlockOnSMB", "WriteReadI2CBusBlock"},
               {17, "ReadI2CBlockOnSMB", "ReadI2CBusBlock"},
               {18, "WriteI2CBlockOnSMB", "WriteI2CBusBlock"},
               {19, "ReadI2CBlockNcmdOnSMB", "ReadI2CBusBlockNcmd"}};
  for (const auto& c : cases) {
    ASSERT_NE(FindMethodByName(c.library), nullptr);
    EXPECT_EQ(FindMethodByName(c.library)->dispid, c.id);
    ASSERT_NE(FindMethodByName(c.dispatch), nullptr);
    EXPECT_EQ(FindMethodByName(c.dispatch)->dispid, c.id);
  }
  // Every other method has one name.
  for (const MethodInfo& m : DispatchTable()) {
    if (m.dispid < 16 || m.dispid > 19) {
      EXPECT_EQ(m.dispatch_name, nullptr) << m.name;
    }
  }
}

TEST_F(Dispatch, WrongArgumentCountIsRefusedBeforeTheMethod) {
  for (const MethodInfo& m : DispatchTable()) {
    SCOPED_TRACE(m.name);
    for (int delta : {-1, +1}) {
      if (m.params.empty() && delta < 0) continue;
      Args args = DefaultArgs(m);
      std::vector<VARIANT*> ptrs = args.Ptrs();
      if (delta < 0) ptrs.pop_back();
      Var extra;
      if (delta > 0) ptrs.push_back(&extra.v);
      VARIANT result;
      VariantInit(&result);
      EXPECT_EQ(Invoke(control_, m.dispid, std::span<VARIANT* const>(ptrs), &result, nullptr), DISP_E_BADPARAMCOUNT);
      EXPECT_EQ(result.vt, VT_EMPTY);
    }
  }
  EXPECT_TRUE(driver_.Puts().empty());
  EXPECT_TRUE(driver_.opened.empty());
}

// A byte array converts to no number and no text: every short, long and BSTR parameter refuses
// it with its own index, and the method is not entered.
TEST_F(Dispatch, UnconvertibleArgumentIsRefusedWithItsIndex) {
  int refused = 0;
  for (const MethodInfo& m : DispatchTable()) {
    for (size_t i = 0; i < m.params.size(); ++i) {
      if (m.params[i].type == ParamType::kVariant) continue;
      SCOPED_TRACE(std::string(m.name) + " argument " + std::to_string(i));
      Args args = DefaultArgs(m);
      Var bad;
      bad.v.vt = VT_ARRAY | VT_UI1;
      bad.v.parray = SafeArrayCreateVector(VT_UI1, 0, 2);
      std::vector<VARIANT*> ptrs = args.Ptrs();
      ptrs[i] = &bad.v;
      UINT arg_error = 99;
      EXPECT_EQ(Invoke(control_, m.dispid, std::span<VARIANT* const>(ptrs), nullptr, &arg_error),
                DISP_E_TYPEMISMATCH);
      EXPECT_EQ(arg_error, i);
      ++refused;
    }
  }
  EXPECT_GT(refused, 0);
  EXPECT_TRUE(driver_.Puts().empty());
  EXPECT_TRUE(driver_.opened.empty());
}

TEST_F(Dispatch, UnknownDispIdIsNotAMember) {
  Args none;
  EXPECT_EQ(Invoke(control_, 99, std::span<VARIANT* const>(none.Ptrs()), nullptr, nullptr), DISP_E_MEMBERNOTFOUND);
}

TEST(DispatchNames, LookupIsCaseInsensitiveAndCoversParameters) {
  const OLECHAR* names[] = {u"readsmbusWORD", u"NTARGETID", u"nWord", u"nSmbCmd"};
  DispId ids[4];
  ASSERT_EQ(GetIDsOfNames(names, 4, ids), S_OK);
  EXPECT_EQ(ids[0], 2);
  EXPECT_EQ(ids[1], 2);
  EXPECT_EQ(ids[2], 1);
  EXPECT_EQ(ids[3], 0);

  const OLECHAR* both[] = {u"writei2cblockonsmb"};
  const OLECHAR* other[] = {u"WriteI2CBusBlock"};
  ASSERT_EQ(GetIDsOfNames(both, 1, ids), S_OK);
  EXPECT_EQ(ids[0], 18);
  ASSERT_EQ(GetIDsOfNames(other, 1, ids), S_OK);
  EXPECT_EQ(ids[0], 18);

  const OLECHAR* about[] = {u"aboutbox"};
  ASSERT_EQ(GetIDsOfNames(about, 1, ids), S_OK);
  EXPECT_EQ(ids[0], kDispIdAboutBox);
}

TEST(DispatchNames, UnknownNamesAreMarked) {
  const OLECHAR* method[] = {u"ReadSMBusWordX", u"nWord"};
  DispId ids[2] = {5, 5};
  EXPECT_EQ(GetIDsOfNames(method, 2, ids), DISP_E_UNKNOWNNAME);
  EXPECT_EQ(ids[0], kDispIdUnknown);
  EXPECT_EQ(ids[1], kDispIdUnknown);

  const OLECHAR* param[] = {u"ReadSMBusWord", u"nWord", u"nLen"};
  DispId pids[3];
  EXPECT_EQ(GetIDsOfNames(param, 3, pids), DISP_E_UNKNOWNNAME);
  EXPECT_EQ(pids[0], 2);
  EXPECT_EQ(pids[1], 1);
  EXPECT_EQ(pids[2], kDispIdUnknown);

  // A prefix or a longer name is not the name.
  EXPECT_EQ(FindMethodByName("ReadSMBus"), nullptr);
  EXPECT_EQ(FindMethodByName(""), nullptr);
}

}  // namespace
}  // namespace velto::control::testing
