// Reading back the arrays a call's arguments hold: directly or by reference (including one a
// method replaced), as bytes or as words by their element size, and nothing for what holds no
// readable one-dimensional array.
#include "automation/read_back.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "automation/byte_array.h"
#include "automation/call_arguments.h"

namespace velto::automation {
namespace {

struct ReadBackCase {
  const char* name;
  std::function<void(OwnedVariant&)> fill;  // what the argument holds after the call
  bool by_ref;
  bool holds_array;
  std::vector<uint8_t> bytes;
  std::vector<uint32_t> words;
};

const uint8_t kBytes[] = {1, 2, 0xFF};
const uint32_t kWords[] = {0x3FFFFF, 0, 0xFFFFFFFF};

TEST(ReadBack, EachKindOfArgument) {
  const std::vector<ReadBackCase> cases = {
      {"bytes by value", [](OwnedVariant& v) { v.SetBytes(kBytes); }, false, true, {1, 2, 0xFF}, {}},
      {"signed bytes", [](OwnedVariant& v) { v.SetBytes(kBytes, VT_I1); }, false, true, {1, 2, 0xFF}, {}},
      {"words by value", [](OwnedVariant& v) { v.SetWords(kWords); }, false, true, {}, {0x3FFFFF, 0, 0xFFFFFFFF}},
      {"bytes held by reference", [](OwnedVariant& v) { v.SetBytesByRef(kBytes); }, true, true, {1, 2, 0xFF}, {}},
      // A method replaces a too-short block with one of its own, as the control does.
      {"an array the method made", [](OwnedVariant& v) { ASSERT_TRUE(CreateLongArray(v.get(), 2)); }, true, true,
       {}, {0, 0}},
      {"an empty array", [](OwnedVariant& v) { v.SetBytes({}); }, false, true, {}, {}},
      {"no array", [](OwnedVariant& v) { v.SetShort(7); }, false, false, {}, {}},
      {"text", [](OwnedVariant& v) { v.SetBstr(SysAllocString(u"ab")); }, false, false, {}, {}},
      {"empty", [](OwnedVariant&) {}, true, false, {}, {}},
  };
  for (const ReadBackCase& c : cases) {
    SCOPED_TRACE(c.name);
    CallArguments args;
    c.fill(args.Add(VT_VARIANT, c.by_ref));
    const VARIANT& value = args.Value(0);
    EXPECT_EQ(ReadBack(value).has_value(), c.holds_array);
    EXPECT_EQ(ReadBackBytes(value), c.bytes);
    EXPECT_EQ(ReadBackWords(value), c.words);
  }
}

TEST(ReadBack, AnArrayOfTwoDimensionsOrANullReferenceIsNone) {
  SAFEARRAYBOUND bounds[2] = {{2, 0}, {2, 0}};
  SAFEARRAY* square = SafeArrayCreate(VT_UI1, 2, bounds);
  ASSERT_NE(square, nullptr);
  VARIANT held;
  VariantInit(&held);
  held.vt = VT_ARRAY | VT_UI1;
  held.parray = square;
  EXPECT_FALSE(ReadBack(held).has_value());
  EXPECT_TRUE(ReadBackBytes(held).empty());
  VariantClear(&held);

  VARIANT dangling;
  VariantInit(&dangling);
  dangling.vt = VT_BYREF | VT_ARRAY | VT_UI1;
  dangling.pparray = nullptr;
  EXPECT_FALSE(ReadBack(dangling).has_value());
}

}  // namespace
}  // namespace velto::automation
