// The host interface's array rules, once for every method that takes or gives back an array: the
// check each parameter names (which arrays are refused with 7, which are accepted, how many
// elements count), storage that cannot be locked (110, or 100 for the raw packets), an output
// that cannot be made (111), where each refusal falls in the method's order, and what the host's
// array and count hold afterwards. The calls go through Invoke, as a host's do.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "control/control.h"
#include "control/dispatch_table.h"
#include "platform/clock.h"
#include "tests/control/variants.h"
#include "tests/support/host_variant.h"
#include "tests/support/scripted_driver.h"

namespace velto::control::testing {
namespace {

using velto::testing::Bytes;
using velto::testing::ErrorAnswer;
using velto::testing::HostVariant;
using velto::testing::Packet;
using velto::testing::ScriptedDriver;

using MakeHost = std::function<std::unique_ptr<HostVariant>()>;

MakeHost Sized(size_t count, VARTYPE element = VT_UI1) { return [=] { return HostVariant::Sized(count, element); }; }
MakeHost Of(Bytes bytes, VARTYPE element = VT_UI1, LONG lower = 0) {
  return [=] { return HostVariant::Of(bytes, element, lower); };
}
MakeHost ByRef(Bytes bytes) { return [=] { return HostVariant::ByRef(bytes); }; }
MakeHost Text() { return [] { return HostVariant::Text(u"abcd"); }; }
MakeHost Empty() { return [] { return HostVariant::Empty(); }; }
MakeHost Locked(MakeHost make) {
  return [=] {
    auto h = make();
    h->LockOut();
    return h;
  };
}

constexpr int32_t kUntouched = -3;  // what the by-reference count starts as
constexpr uint8_t kNumber = 0x16;   // every other number: a target, a command

// One call of `method` through Invoke: the array parameter gets `host`'s VARIANT, the method's
// length (by value) `length`, its by-reference count a variable that starts as kUntouched (or as
// `length` where the method reads it), every other number kNumber.
struct Call {
  short result = -1;
  int32_t count = kUntouched;
};

bool IsLengthParam(const ParamInfo& p) {
  const std::string name = p.name;
  return name == "Len" || name == "nLen" || name == "nWR_size" || name == "nExpectedLen";
}

Call CallThroughInvoke(const char* method, HostVariant& host, int32_t length) {
  const MethodInfo* m = FindMethodByName(method);
  EXPECT_NE(m, nullptr) << method;
  Call call;
  SHORT short_count = static_cast<SHORT>(kUntouched);
  LONG long_count = kUntouched;
  Args args;
  std::vector<VARIANT*> pointers;
  for (const ParamInfo& p : m->params) {
    if (p.type == ParamType::kVariant) {
      args.Add(Var::I2(0));  // a placeholder: the host's VARIANT goes in its place
      pointers.push_back(host.p());
      continue;
    }
    const bool length_param = IsLengthParam(p);
    if (p.by_ref) {
      // A count the method reads as well as writes starts as the length asked for.
      if (p.carried.Bounded() || std::string(p.name) == "nExpectedLen") short_count = static_cast<SHORT>(length);
      args.Add(p.type == ParamType::kLong ? Var::RefI4(&long_count) : Var::RefI2(&short_count));
    } else if (length_param) {
      args.Add(p.type == ParamType::kLong ? Var::I4(length) : Var::I2(static_cast<SHORT>(length)));
    } else {
      args.Add(Var::I2(kNumber));
    }
    pointers.push_back(&args[args.Ptrs().size() - 1]);
  }
  CVeltoRWCtrl control;
  VARIANT result;
  VariantInit(&result);
  EXPECT_EQ(Invoke(control, m->dispid, std::span<VARIANT* const>(pointers), &result, nullptr), S_OK) << method;
  call.result = result.iVal;
  const bool long_counted = m->params.size() > 2 && m->params[2].type == ParamType::kLong;  // the raw packets
  call.count = long_counted ? long_count : short_count;
  return call;
}

struct RuleCase {
  const char* name;
  const char* method;
  MakeHost host;
  int32_t length;
  Bytes reply;  // the answer to the first put, if any
  short result;
  size_t puts;
  int32_t count_after;
  Bytes elements_after;           // the host array's elements afterwards
  bool lock_after_put = false;    // the array's storage cannot be locked once the first packet is put
  VARTYPE vt_after = VT_EMPTY;    // when set: the VARIANT's type afterwards
  LONG lower_after = 0;
  Bytes first_put = {};           // when set: the first packet put
};

void PrintTo(const RuleCase& c, std::ostream* os) { *os << c.name; }

const Bytes kSmbAnswer = Packet('B', 0, {0x44, 3, 0x0A, 0x0B, 0x0C});
const Bytes kNameAnswer = Packet(0xC8, 0, {3, 0x41, 0x42, 0x43});
const Bytes kWriteReadAnswer = Packet('O', 0, {0, 2, 5, 6});

std::vector<RuleCase> Cases() {
  const Bytes ee4(4, 0xEE), ee1(1, 0xEE), ee3(3, 0xEE);
  Bytes kLongs(16, 0);  // Sized(4, VT_I4): its first four bytes set
  std::fill(kLongs.begin(), kLongs.begin() + 4, 0xEE);
  std::vector<RuleCase> cases = {
      // Inputs checked by CheckBlockArgument: bytes of either sign, a reference followed.
      {"smb_one_element_len0", "WriteSMBusBlock", Sized(1), 0, {}, 7, 0, kUntouched, ee1},
      {"smb_one_element_len1", "WriteSMBusBlock", Sized(1), 1, {}, 7, 0, kUntouched, ee1},
      {"smb_long_elements", "WriteSMBusBlock", Sized(4, VT_I4), 1, {}, 7, 0, kUntouched, kLongs},
      {"smb_string", "WriteSMBusBlock", Text(), 1, {}, 7, 0, kUntouched, {}},
      {"smb_empty", "WriteSMBusBlock", Empty(), 0, {}, 7, 0, kUntouched, {}},
      {"smb_locked", "WriteSMBusBlock", Locked(Sized(4)), 2, {}, 110, 0, kUntouched, ee4},
      {"smb_locked_but_too_long", "WriteSMBusBlock", Locked(Sized(4)), 5, {}, 9, 0, kUntouched, ee4},
      {"smb_signed_bytes", "WriteSMBusBlock", Of({0x81, 0x7F}, VT_I1), 2, {}, 0, 1, kUntouched, {0x81, 0x7F}, false,
       VT_EMPTY, 0, Packet(0x05, 0, {kNumber, kNumber, 2, 0x81, 0x7F})},
      {"smb_by_reference", "WriteSMBusBlock", ByRef({1, 2}), 2, {}, 0, 1, kUntouched, {1, 2}, false, VT_EMPTY, 0,
       Packet(0x05, 0, {kNumber, kNumber, 2, 1, 2})},
      {"smb_lower_bound_5", "WriteSMBusBlock", Of({0x0A, 0x0B, 0x0C}, VT_UI1, 5), 3, {}, 0, 1, kUntouched,
       {0x0A, 0x0B, 0x0C}, false, VT_EMPTY, 0, Packet(0x05, 0, {kNumber, kNumber, 3, 0x0A, 0x0B, 0x0C})},
      {"name_text_not_looked_at", "SetQD5140Name", Text(), 101, {}, 7, 0, kUntouched, {}},
      {"name_one_element", "SetQD5140Name", Sized(1), 1, {}, 7, 0, kUntouched, ee1},
      {"name_string", "SetQD5140Name", Text(), 3, {}, 7, 0, kUntouched, {}},
      {"name_locked", "SetQD5140Name", Locked(Sized(3)), 3, {}, 110, 0, kUntouched, ee3},
      {"name_locked_but_too_long", "SetQD5140Name", Locked(Sized(3)), 5, {}, 9, 0, kUntouched, ee3},
      // Inputs checked by the exact byte-array check: VT_ARRAY|VT_UI1 held directly only.
      {"i2c_one_element", "I2CWriteBlock", Sized(1), 0, {}, 7, 0, kUntouched, ee1},
      {"i2c_one_element_len1", "I2CWriteBlock", Sized(1), 1, {}, 7, 0, kUntouched, ee1},
      {"i2c_signed_bytes", "I2CWriteBlock", Sized(4, VT_I1), 2, {}, 7, 0, kUntouched, ee4},
      {"i2c_by_reference", "I2CWriteBlock", ByRef(ee4), 2, {}, 7, 0, kUntouched, ee4},
      {"i2c_empty", "I2CWriteBlock", Empty(), 0, {}, 7, 0, kUntouched, {}},
      {"i2c_locked", "I2CWriteBlock", Locked(Sized(4)), 2, {}, 110, 0, kUntouched, ee4},
      {"i2c_bytes", "I2CWriteBlock", Of({1, 2}), 2, {}, 0, 1, kUntouched, {1, 2}},
      {"smbi2c_one_element", "WriteI2CBusBlock", Sized(1), 0, {}, 7, 0, kUntouched, ee1},
      {"smbi2c_by_reference", "WriteI2CBusBlock", ByRef(ee4), 2, {}, 7, 0, kUntouched, ee4},
      {"smbi2c_string", "WriteI2CBusBlock", Text(), 2, {}, 7, 0, kUntouched, {}},
      {"smbi2c_signed_bytes", "WriteI2CBusBlock", Of({1, 2}, VT_I1), 2, {}, 7, 0, kUntouched, {1, 2}},
      {"smbi2c_locked", "WriteI2CBusBlock", Locked(Sized(4)), 2, {}, 110, 0, kUntouched, ee4},
      // Raw packets: PutPacket wants the array itself and counts U - L; GetPacket a reference.
      {"put_counts_upper_minus_lower", "PutPacket", Sized(10), 10, {}, 0, 1, 9, Bytes(10, 0xEE)},
      {"put_by_reference", "PutPacket", ByRef(ee4), 4, {}, 7, 0, 0, ee4},
      {"put_one_element", "PutPacket", Sized(1), 4, {}, 7, 0, 0, ee1},
      {"put_signed_bytes", "PutPacket", Sized(4, VT_I1), 4, {}, 7, 0, 0, ee4},
      {"put_string", "PutPacket", Text(), 4, {}, 7, 0, 0, {}},
      {"put_locked", "PutPacket", Locked(Sized(4)), 4, {}, 100, 0, 0, ee4},
      {"get_direct", "GetPacket", Sized(4), 4, {}, 7, 0, 0, ee4},
      {"get_one_element", "GetPacket", Sized(1), 4, {}, 7, 0, 0, ee1},
      {"get_locked", "GetPacket", Locked(ByRef(ee4)), 4, {}, 100, 0, 0, ee4},
      // The write-then-read: the array-flag check, then the same array overwritten in place.
      {"wr_one_element", "WriteReadI2CBusBlock", Sized(1), 0, {}, 7, 0, kUntouched, ee1},
      {"wr_string", "WriteReadI2CBusBlock", Text(), 0, {}, 7, 0, kUntouched, {}},
      {"wr_long_elements", "WriteReadI2CBusBlock", Sized(4, VT_I4), 0, {}, 7, 0, kUntouched, kLongs},
      {"wr_locked", "WriteReadI2CBusBlock", Locked(Sized(4)), 2, {}, 110, 0, kUntouched, ee4},
      {"wr_locked_but_shorter", "WriteReadI2CBusBlock", Locked(Sized(4)), 5, {}, 5, 0, kUntouched, ee4},
      {"wr_relock_failed", "WriteReadI2CBusBlock", Sized(4), 2, kWriteReadAnswer, 110, 1, kUntouched, ee4, true},
      {"wr_by_reference", "WriteReadI2CBusBlock", ByRef({1, 2, 3}), 3, kWriteReadAnswer, 0, 1, 2, {5, 6, 3}},
      {"wr_signed_bytes", "WriteReadI2CBusBlock", Of({1, 2}, VT_I1), 2, kWriteReadAnswer, 0, 1, 2, {5, 6}},
      // Outputs: kept when they pass CheckByteArray with U - L >= c, else replaced.
      {"out_empty_gets_new_array", "ReadSMBusBlock", Empty(), 0, kSmbAnswer, 0, 1, 3, {0x0A, 0x0B, 0x0C}, false,
       VT_ARRAY | VT_UI1, 0},
      {"out_string_replaced", "ReadSMBusBlock", Text(), 0, kSmbAnswer, 0, 1, 3, {0x0A, 0x0B, 0x0C}, false,
       VT_ARRAY | VT_UI1},
      {"out_kept_bounds_1_20", "ReadSMBusBlock", Of(Bytes(20, 0xEE), VT_UI1, 1), 0, kSmbAnswer, 0, 1, 3,
       {0x0A, 0x0B, 0x0C, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE,
        0xEE},
       false, VT_ARRAY | VT_UI1, 1},
      {"out_exactly_c_elements_replaced", "ReadSMBusBlock", Of({1, 2, 3}, VT_UI1, 4), 0, kSmbAnswer, 0, 1, 3,
       {0x0A, 0x0B, 0x0C}, false, VT_ARRAY | VT_UI1, 0},
      {"out_count_zero_keeps_array", "ReadSMBusBlock", Of({1, 2, 3}), 0, Packet('B', 0, {0x44, 0}), 0, 1, 0,
       {1, 2, 3}},
      {"out_count_zero_empties_string", "ReadSMBusBlock", Text(), 0, Packet('B', 0, {0x44, 0}), 0, 1, 0, {}, false,
       VT_ARRAY | VT_UI1},
      {"out_no_answer_untouched", "ReadSMBusBlock", Of({1, 2, 3, 4}), 0, {}, 8, 1, kUntouched, {1, 2, 3, 4}},
      {"out_locked", "ReadSMBusBlock", Locked(Of({1, 2, 3, 4})), 0, kSmbAnswer, 110, 1, 3, {1, 2, 3, 4}},
      {"out_not_replaceable", "ReadSMBusBlock", Locked(Of({9, 9})), 0, Packet('B', 0, {0x44, 3, 1, 2, 3}), 111, 1, 3,
       {9, 9}},
      {"i2c_out_locked", "I2CReadBlock", Locked(Of({7, 7, 7, 7})), 4, Packet('R', 0, {0, 2, 1, 2}), 110, 1, 2,
       {7, 7, 7, 7}},
      {"i2c_out_not_replaceable", "I2CReadBlock", Locked(Of({7, 7, 7, 7})), 4, Packet('R', 0, {0, 9, 1, 2}), 111, 1, 9,
       {7, 7, 7, 7}},
      {"smbi2c_out_locked", "ReadI2CBusBlock", Locked(Of({7, 7, 7, 7})), 4, Packet('N', 0, {0, 2, 1, 2}), 110, 1, 2,
       {7, 7, 7, 7}},
      {"smbi2c_out_not_replaceable", "ReadI2CBusBlock", Locked(Of({7, 7, 7, 7})), 4, Packet('N', 0, {0, 6, 1, 2}), 111,
       1, 6, {7, 7, 7, 7}},
      {"ncmd_out_locked", "ReadI2CBusBlockNcmd", Locked(Of({7, 7, 7, 7})), 4, Packet('P', 0, {2, 1, 2}), 110, 1, 2,
       {7, 7, 7, 7}},
      {"ncmd_out_not_replaceable", "ReadI2CBusBlockNcmd", Locked(Of({7, 7, 7, 7})), 4, Packet('P', 0, {6, 1, 2}), 111,
       1, 6, {7, 7, 7, 7}},
      {"name_out_locked", "GetQD5140Name", Locked(Sized(10)), 0, kNameAnswer, 110, 1, 3, Bytes(10, 0xEE)},
      {"name_out_not_replaceable", "GetQD5140Name", Locked(Sized(2)), 0, kNameAnswer, 111, 1, 3, Bytes(2, 0xEE)},
      {"name_out_error_untouched", "GetQD5140Name", Of({1, 2}), 0, ErrorAnswer(0x92), 260, 1, kUntouched, {1, 2}},
  };
  // An output of bounds 0 .. 9 holds an answer of up to 9 bytes; one of 10 bytes replaces it.
  for (uint8_t c : {9, 10}) {
    Bytes payload = {0x44, c};
    payload.resize(2 + c, 0x5A);
    Bytes after(c, 0x5A);
    if (c == 9) after.push_back(0xEE);
    cases.push_back({c == 9 ? "out_0_9_kept_for_9" : "out_0_9_replaced_for_10", "ReadSMBusBlock", Sized(10), 0,
                     Packet('B', 0, payload), 0, 1, c, after});
  }
  return cases;
}

class ArrayRules : public ::testing::TestWithParam<RuleCase> {
 protected:
  platform::VirtualClock clock_;
  ScriptedDriver driver_{&clock_};
};

TEST_P(ArrayRules, RefuseAcceptAndWriteBackAsTheRuleSays) {
  const RuleCase& c = GetParam();
  auto host = c.host();
  if (!c.reply.empty()) driver_.ReplyToNextPut(c.reply);
  if (c.lock_after_put) driver_.OnPut([&](const Bytes&, ScriptedDriver&) { host->LockOut(); });
  const Call call = CallThroughInvoke(c.method, *host, c.length);
  EXPECT_EQ(call.result, c.result);
  EXPECT_EQ(driver_.Puts().size(), c.puts);
  if (!c.first_put.empty() && !driver_.Puts().empty()) {
    EXPECT_EQ(driver_.Puts()[0], c.first_put);
  }
  EXPECT_EQ(call.count, c.count_after);
  EXPECT_EQ(host->Elements(), c.elements_after);
  if (c.vt_after != VT_EMPTY) {
    EXPECT_EQ(host->v().vt, c.vt_after);
    EXPECT_EQ(host->Lower(), c.lower_after);
  }
}

INSTANTIATE_TEST_SUITE_P(EveryArrayMethod, ArrayRules, ::testing::ValuesIn(Cases()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace velto::control::testing
