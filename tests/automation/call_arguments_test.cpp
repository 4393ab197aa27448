// The call-argument builder and the VARIANT owner: how each kind of argument is wired, that a
// method's writes through a reference land in the variable the host reads back, and that the
// owner keeps and frees an array it holds by reference whatever the method did with it.
#include "automation/call_arguments.h"

#include <gtest/gtest.h>

#include <vector>

#include "automation/byte_array.h"
#include "automation/owned_variant.h"

namespace velto::automation {
namespace {

TEST(CallArguments, ByValueArgumentsAreTheirOwnVariants) {
  CallArguments args;
  args.Add(VT_I2, false).SetShort(-2);
  args.Add(VT_I4, false).SetLong(70000);
  args.Add(VT_BSTR, false).SetBstr(SysAllocString(u"text"));
  const uint8_t bytes[] = {1, 2, 3};
  args.Add(VT_VARIANT, false).SetBytes(bytes);
  ASSERT_EQ(args.size(), 4u);
  const auto a = args.Arguments();
  EXPECT_EQ(a[0]->vt, VT_I2);
  EXPECT_EQ(a[0]->iVal, -2);
  EXPECT_EQ(a[1]->vt, VT_I4);
  EXPECT_EQ(a[1]->lVal, 70000);
  EXPECT_EQ(a[2]->vt, VT_BSTR);
  EXPECT_EQ(SysStringLen(a[2]->bstrVal), 4u);
  EXPECT_EQ(a[3]->vt, VT_ARRAY | VT_UI1);
  for (size_t i = 0; i < args.size(); ++i) EXPECT_EQ(&args.Value(i), a[i]) << i;
}

// A method writes through each reference; the host reads the variable back.
TEST(CallArguments, ByReferenceArgumentsPointAtTheirVariables) {
  CallArguments args;
  args.Add(VT_I2, true).SetShort(5);
  args.Add(VT_I4, true);  // left as it starts: 0
  args.Add(VT_BSTR, true);
  args.Add(VT_VARIANT, true);
  const auto a = args.Arguments();
  ASSERT_EQ(a[0]->vt, VT_BYREF | VT_I2);
  ASSERT_EQ(a[1]->vt, VT_BYREF | VT_I4);
  ASSERT_EQ(a[2]->vt, VT_BYREF | VT_BSTR);
  ASSERT_EQ(a[3]->vt, VT_BYREF | VT_VARIANT);
  EXPECT_EQ(*a[0]->piVal, 5);
  EXPECT_EQ(*a[1]->plVal, 0);
  EXPECT_EQ(*a[2]->pbstrVal, nullptr);

  *a[0]->piVal = 77;
  *a[1]->plVal = -9;
  *a[2]->pbstrVal = SysAllocString(u"name");
  ASSERT_TRUE(EnsureByteArray(a[3]->pvarVal, 8));

  EXPECT_EQ(args.Value(0).vt, VT_I2);
  EXPECT_EQ(args.Value(0).iVal, 77);
  EXPECT_EQ(args.Value(1).lVal, -9);
  EXPECT_EQ(SysStringLen(args.Value(2).bstrVal), 4u);  // freed with the builder
  EXPECT_EQ(args.Value(3).vt, VT_ARRAY | VT_UI1);
  EXPECT_EQ(args.Value(3).parray->rgsabound[0].cElements, 8u);
}

TEST(OwnedVariant, ArrayHeldByReferenceStaysTheOwnersWhenTheMethodReplacesIt) {
  OwnedVariant v;
  const std::vector<uint8_t> bytes = {1, 2};
  v.SetBytesByRef(bytes);
  ASSERT_EQ(v->vt, VT_BYREF | VT_ARRAY | VT_UI1);
  SAFEARRAY* held = v.referenced();
  ASSERT_NE(held, nullptr);
  EXPECT_EQ(*v->pparray, held);
  // Too small for 8 bytes: the method drops the reference and puts its own array in its place.
  ASSERT_TRUE(EnsureByteArray(v.get(), 8));
  EXPECT_EQ(v->vt, VT_ARRAY | VT_UI1);
  EXPECT_EQ(v.referenced(), held);
  EXPECT_EQ(SafeArrayGetDim(held), 1u);  // still alive; the owner frees both (the sanitizer build checks)
  v.Clear();
  EXPECT_EQ(v->vt, VT_EMPTY);
  EXPECT_EQ(v.referenced(), nullptr);
}

TEST(OwnedVariant, SettersReleaseWhatWasHeldAndANullArrayLeavesItEmpty) {
  OwnedVariant v;
  const std::vector<uint32_t> words = {0x3FFFFF, 1};
  v.SetWords(words);
  ASSERT_EQ(v->vt, VT_ARRAY | VT_UI4);
  EXPECT_EQ(static_cast<const uint32_t*>(v->parray->pvData)[0], 0x3FFFFFu);
  v.SetBstr(SysAllocString(u"x"));
  EXPECT_EQ(v->vt, VT_BSTR);
  v.AdoptArrayByRef(nullptr, VT_UI1);
  EXPECT_EQ(v->vt, VT_EMPTY);
  v.AdoptArray(nullptr, VT_UI1);
  EXPECT_EQ(v->vt, VT_EMPTY);
}

}  // namespace
}  // namespace velto::automation
