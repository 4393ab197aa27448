// Byte-array arguments: which VARIANTs each check accepts and what count it yields, and how an
// output array is kept or replaced.
#include "automation/byte_array.h"
#include "automation/owned_variant.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace velto::automation {
namespace {

// A VARIANT as a host would hand it over, held by the owner that releases it.
class HostVariant {
 public:
  // Copying is disabled because two holders would release the same array; the factories hand out
  // unique_ptr for that reason.
  HostVariant() = default;
  HostVariant(const HostVariant&) = delete;
  HostVariant& operator=(const HostVariant&) = delete;

  // A one-dimensional array with bounds lower .. lower + count - 1, elements 0x10, 0x11, ...
  static std::unique_ptr<HostVariant> Array(VARTYPE element, LONG lower, ULONG count) {
    auto h = std::make_unique<HostVariant>();
    h->owned_.AdoptArray(Filled(element, lower, count), element);
    return h;
  }
  // The variant holds only a reference here, while the owner keeps the array itself. Tests reach
  // it through referenced(), even after the variant has been overwritten.
  static std::unique_ptr<HostVariant> ByRef(VARTYPE element, LONG lower, ULONG count) {
    auto h = std::make_unique<HostVariant>();
    h->owned_.AdoptArrayByRef(Filled(element, lower, count), element);
    return h;
  }
  static std::unique_ptr<HostVariant> Text(const char16_t* text) {
    auto h = std::make_unique<HostVariant>();
    h->owned_.SetBstr(SysAllocString(text));
    return h;
  }
  static std::unique_ptr<HostVariant> TwoDimensional() {
    auto h = std::make_unique<HostVariant>();
    SAFEARRAYBOUND bounds[2] = {{4, 0}, {4, 0}};
    h->owned_.AdoptArray(SafeArrayCreate(VT_UI1, 2, bounds), VT_UI1);
    return h;
  }

  // Gives out a mutable reference so that the code under test can replace the contents in place,
  // and so that tests can set vt by hand.
  VARIANT& v() { return *owned_.get(); }
  SAFEARRAY* referenced() const { return owned_.referenced(); }

 private:
  static SAFEARRAY* Filled(VARTYPE element, LONG lower, ULONG count) {
    SAFEARRAY* psa = SafeArrayCreateVector(element, lower, count);
    uint8_t* bytes = static_cast<uint8_t*>(psa->pvData);
    // The pattern runs over bytes, not elements: a VT_UI4 array starts with the bytes 0x10, 0x11,
    // 0x12, 0x13 in its first element.
    for (size_t i = 0; i < count * psa->cbElements; ++i) bytes[i] = static_cast<uint8_t>(0x10 + i);
    return psa;
  }

  OwnedVariant owned_;
};

using Check = std::function<std::optional<CheckedArray>(const VARIANT&)>;
// Lies outside the counts expected in the table, so it can share the int columns with them.
constexpr int kRefused = -1;

// Per check, the count it yields, or kRefused.
struct ArrayCase {
  const char* name;
  // A factory rather than a ready variant, since a HostVariant cannot be copied and each check
  // gets a new one.
  std::function<std::unique_ptr<HostVariant>()> make;
  // The order of these columns has to follow kChecks, because the test pairs them by position.
  int block, block_words, exact, array_flag, byte_array, by_ref, long_array;
};

// Checks, names and expected columns are parallel lists: a new check needs an entry at the same
// position in kCheckNames and in the expected array of the test, plus a column in ArrayCase.
const Check kChecks[] = {CheckBlockArgument, CheckBlockArgumentWords, CheckExactByteArray, CheckArrayFlag,
                         CheckByteArray,     CheckByRefByteArray,     CheckLongArray};
const char* const kCheckNames[] = {"CheckBlockArgument", "CheckBlockArgumentWords", "CheckExactByteArray",
                                   "CheckArrayFlag",     "CheckByteArray",          "CheckByRefByteArray",
                                   "CheckLongArray"};

void PrintTo(const ArrayCase& c, std::ostream* os) { *os << c.name; }

class ArrayChecks : public ::testing::TestWithParam<ArrayCase> {};

TEST_P(ArrayChecks, AcceptOrRefuseWithTheirCount) {
  const ArrayCase& c = GetParam();
  const int expected[] = {c.block, c.block_words, c.exact, c.array_flag, c.byte_array, c.by_ref, c.long_array};
  for (size_t i = 0; i < std::size(kChecks); ++i) {
    // A new host for each check keeps one check from influencing the next.
    auto host = c.make();
    std::optional<CheckedArray> got = kChecks[i](host->v());
    if (expected[i] == kRefused) {
      EXPECT_FALSE(got.has_value()) << kCheckNames[i];
    } else {
      ASSERT_TRUE(got.has_value()) << kCheckNames[i];
      EXPECT_EQ(got->count, expected[i]) << kCheckNames[i];
      // A reference is followed to the host's own array.
      SAFEARRAY* held = (host->v().vt & VT_BYREF) ? host->referenced() : host->v().parray;
      // The check hands back the array itself and not a copy, so later reads and writes reach the
      // host's storage.
      EXPECT_EQ(got->array, held) << kCheckNames[i];
    }
  }
}

// Short alias that keeps the columns of the table aligned.
constexpr int R = kRefused;
// Two ways of counting meet here. For bounds 1 to 20, the block, exact and flag checks yield the
// 20 elements, while CheckByteArray yields upper minus lower, 19; CheckLongArray counts the second
// way too. A single element is refused throughout, whatever its lower bound. By-reference arrays
// pass only the block, flag and by-ref checks, and VT_I4 passes only the word check.
INSTANTIATE_TEST_SUITE_P(
    Variants, ArrayChecks,
    ::testing::Values(
        //                                                              block wds exact flag  byte  ref  long
        ArrayCase{"ui1_0_to_9", [] { return HostVariant::Array(VT_UI1, 0, 10); }, 10, R, 10, 10, 9, R, R},
        ArrayCase{"byref_ui1_0_to_9", [] { return HostVariant::ByRef(VT_UI1, 0, 10); }, 10, R, R, 10, R, 10, R},
        ArrayCase{"i1_0_to_9", [] { return HostVariant::Array(VT_I1, 0, 10); }, 10, R, R, 10, R, R, R},
        ArrayCase{"ui4_0_to_9", [] { return HostVariant::Array(VT_UI4, 0, 10); }, R, 10, R, R, R, R, 9},
        ArrayCase{"i4_0_to_9", [] { return HostVariant::Array(VT_I4, 0, 10); }, R, 10, R, R, R, R, R},
        ArrayCase{"i2_0_to_9", [] { return HostVariant::Array(VT_I2, 0, 10); }, R, R, R, R, R, R, R},
        ArrayCase{"one_element", [] { return HostVariant::Array(VT_UI1, 0, 1); }, R, R, R, R, R, R, R},
        ArrayCase{"byref_one_element", [] { return HostVariant::ByRef(VT_UI1, 0, 1); }, R, R, R, R, R, R, R},
        ArrayCase{"ui4_one_element", [] { return HostVariant::Array(VT_UI4, 5, 1); }, R, R, R, R, R, R, R},
        ArrayCase{"empty_array", [] { return HostVariant::Array(VT_UI1, 0, 0); }, R, R, R, R, R, R, R},
        ArrayCase{"two_elements", [] { return HostVariant::Array(VT_UI1, 0, 2); }, 2, R, 2, 2, 1, R, R},
        ArrayCase{"ui1_1_to_20", [] { return HostVariant::Array(VT_UI1, 1, 20); }, 20, R, 20, 20, 19, R, R},
        ArrayCase{"negative_bounds", [] { return HostVariant::Array(VT_UI1, -5, 8); }, 8, R, 8, 8, 7, R, R},
        ArrayCase{"two_dimensions", [] { return HostVariant::TwoDimensional(); }, R, R, R, R, R, R, R},
        ArrayCase{"string", [] { return HostVariant::Text(u"0123456789"); }, R, R, R, R, R, R, R},
        ArrayCase{"empty_variant", [] { return std::make_unique<HostVariant>(); }, R, R, R, R, R, R, R},
        ArrayCase{"null_array", [] {
                    auto h = std::make_unique<HostVariant>();
                    // Only the type tag is set and no array is attached, so a check that trusted
                    // vt alone would go on to use a missing array.
                    h->v().vt = VT_ARRAY | VT_UI1;
                    return h;
                  }, R, R, R, R, R, R, R},
        ArrayCase{"null_reference", [] {
                    auto h = std::make_unique<HostVariant>();
                    // The same for a reference: the tag promises a pointer to an array that was
                    // never supplied.
                    h->v().vt = VT_BYREF | VT_ARRAY | VT_UI1;
                    return h;
                  }, R, R, R, R, R, R, R}),
    [](const auto& info) { return std::string(info.param.name); });

// Reads pvData directly instead of taking a lock, so it also works while a test holds the lock
// count at its limit.
std::vector<uint8_t> Elements(SAFEARRAY* psa) {
  const uint8_t* bytes = static_cast<uint8_t*>(psa->pvData);
  return {bytes, bytes + ArrayStorageBytes(psa)};
}

LONG Lower(SAFEARRAY* psa) {
  LONG lower = 0;
  SafeArrayGetLBound(psa, 1, &lower);
  return lower;
}

// Looks at a single bound, so it gives the full element count only for one-dimensional arrays.
ULONG Count(SAFEARRAY* psa) { return psa->rgsabound[0].cElements; }

TEST(EnsureByteArray, EmptyVariantGetsExactlyTheCountFromZero) {
  HostVariant out;
  ASSERT_TRUE(EnsureByteArray(&out.v(), 7));
  EXPECT_EQ(out.v().vt, VT_ARRAY | VT_UI1);
  EXPECT_EQ(Lower(out.v().parray), 0);
  EXPECT_EQ(Count(out.v().parray), 7u);
}

// The rule compares upper minus lower with the count, not the number of elements. Ten elements
// give 9 - 0 = 9, so a count of 9 keeps the array and a count of 10 replaces it, although ten
// bytes would fit.
TEST(EnsureByteArray, HostArrayStaysWhileItsUpperMinusLowerCoversTheCount) {
  struct {
    ULONG elements;
    int count;
    bool kept;
  } cases[] = {{10, 9, true}, {10, 10, false}, {10, 0, true}, {2, 1, true}, {2, 2, false}};
  for (auto& c : cases) {
    auto host = HostVariant::Array(VT_UI1, 0, c.elements);
    ASSERT_TRUE(EnsureByteArray(&host->v(), c.count));
    // A kept array still holds the host's elements; a new one is zeroed and exactly c long.
    SAFEARRAY* now = host->v().parray;
    EXPECT_EQ(Count(now), c.kept ? c.elements : static_cast<ULONG>(c.count)) << c.elements << " for " << c.count;
    // Guards the read of the first element, which an empty array does not have.
    if (Count(now) > 0) {
      EXPECT_EQ(Elements(now)[0], c.kept ? 0x10 : 0) << c.elements << " for " << c.count;
    }
  }
}

TEST(EnsureByteArray, BytesLandFromTheLowerBoundAndTheRestKeepTheirValues) {
  auto host = HostVariant::Array(VT_UI1, 1, 20);
  SAFEARRAY* before = host->v().parray;
  ASSERT_TRUE(EnsureByteArray(&host->v(), 5));
  // The same pointer shows that the array was kept: bounds 1 to 20 give 19, which covers 5.
  ASSERT_EQ(host->v().parray, before);
  const uint8_t answer[] = {1, 2, 3, 4, 5};
  ASSERT_TRUE(WriteArrayBytes(host->v().parray, answer, 5));
  std::vector<uint8_t> got = Elements(before);
  EXPECT_EQ(std::vector<uint8_t>(got.begin(), got.begin() + 5), std::vector<uint8_t>({1, 2, 3, 4, 5}));
  for (size_t i = 5; i < 20; ++i) EXPECT_EQ(got[i], 0x10 + i) << i;  // indices 6 .. 20 untouched
  // Bytes are written by storage position, so the first one belongs to index 1, the lower bound,
  // and not to index 0.
  LONG index = 1;
  uint8_t first = 0;
  SafeArrayGetElement(before, &index, &first);
  EXPECT_EQ(first, 1);
}

TEST(EnsureByteArray, AnythingElseIsClearedAndReplaced) {
  std::function<std::unique_ptr<HostVariant>()> others[] = {
      [] { return HostVariant::Text(u"release me"); },   // the string is released (leak check)
      [] { return HostVariant::Array(VT_I1, 0, 10); },   // signed bytes
      [] { return HostVariant::Array(VT_UI1, 0, 1); },   // one element
      [] { return HostVariant::TwoDimensional(); },      // the old array is destroyed
  };
  for (auto& make : others) {
    // A count of 0 matters for the one-element array: its upper minus lower is 0 and would cover
    // the count, yet it is replaced because CheckByteArray refuses it.
    for (int count : {0, 3}) {
      auto host = make();
      ASSERT_TRUE(EnsureByteArray(&host->v(), count));
      EXPECT_EQ(host->v().vt, VT_ARRAY | VT_UI1);
      EXPECT_EQ(Count(host->v().parray), static_cast<ULONG>(count));
      EXPECT_EQ(Lower(host->v().parray), 0);
    }
  }
}

// The variant ends up owning a new array of its own, while the array it referred to stays with the
// host.
TEST(EnsureByteArray, ReferenceIsDroppedNotTheHostsArray) {
  auto host = HostVariant::ByRef(VT_UI1, 0, 10);
  ASSERT_TRUE(EnsureByteArray(&host->v(), 3));
  EXPECT_EQ(host->v().vt, VT_ARRAY | VT_UI1);
  EXPECT_EQ(SafeArrayGetDim(host->referenced()), 1u);  // still alive, freed by its owner
}

TEST(EnsureByteArray, LockedHostArrayThatMustBeReplacedFailsAndStays) {
  auto host = HostVariant::Array(VT_UI1, 0, 2);
  SAFEARRAY* before = host->v().parray;
  // Two elements cannot cover a count of 5, so the array would have to be replaced, but a locked
  // array cannot be destroyed. The call reports failure and leaves the variant as it was.
  before->cLocks = 1;
  EXPECT_FALSE(EnsureByteArray(&host->v(), 5));
  EXPECT_EQ(host->v().parray, before);
  // Unlocked again so that the holder can release the array at the end of the test.
  before->cLocks = 0;
}

TEST(EnsureLongArray, KeepsOnlyUnsignedArraysAndCreatesSigned) {
  auto unsigned_host = HostVariant::Array(VT_UI4, 0, 10);
  SAFEARRAY* before = unsigned_host->v().parray;
  // Ten VT_UI4 elements give 9 by upper minus lower, just enough for the count asked for.
  ASSERT_TRUE(EnsureLongArray(&unsigned_host->v(), 9));
  EXPECT_EQ(unsigned_host->v().parray, before);

  // What CreateLongArray makes (VT_I4) never passes CheckLongArray: replaced every time.
  HostVariant out;
  ASSERT_TRUE(EnsureLongArray(&out.v(), 4));
  EXPECT_EQ(out.v().vt, VT_ARRAY | VT_I4);
  EXPECT_EQ(SafeArrayGetElemsize(out.v().parray), 4u);
  ASSERT_TRUE(EnsureLongArray(&out.v(), 1));
  // A new array of exactly one element (its address may be the old one's, reused by the allocator).
  LONG upper = -1;
  ASSERT_EQ(SafeArrayGetUBound(out.v().parray, 1, &upper), S_OK);
  // Keeping the four-element array would have left the upper bound at 3; 0 proves that a new one
  // was made.
  EXPECT_EQ(upper, 0);
}

TEST(ArrayBytes, LockFailureCopiesNothing) {
  auto host = HostVariant::Array(VT_UI1, 0, 4);
  SAFEARRAY* psa = host->v().parray;
  // The lock count is at its maximum, so the lock that each copy needs cannot be taken.
  psa->cLocks = 65535;
  uint8_t out[4] = {9, 9, 9, 9};
  EXPECT_FALSE(ReadArrayBytes(psa, 4, out));
  // The 9 placed beforehand is still there: on failure the output buffer is neither filled nor
  // zeroed.
  EXPECT_EQ(out[0], 9);
  EXPECT_FALSE(WriteArrayBytes(psa, out, 4));
  EXPECT_EQ(Elements(psa)[0], 0x10);
  EXPECT_EQ(psa->cLocks, 65535u);
  // A non-zero count would make the final release of the array fail.
  psa->cLocks = 0;
}

TEST(ArrayBytes, NeverReachesPastTheStorageAndReleasesTheLock) {
  auto host = HostVariant::Array(VT_UI1, 0, 3);
  SAFEARRAY* psa = host->v().parray;
  uint8_t out[6] = {9, 9, 9, 9, 9, 9};
  // Six bytes are asked of an array of three: the copy stops at the end of the storage and the
  // rest of out is zeroed, replacing the 9s.
  ASSERT_TRUE(ReadArrayBytes(psa, 6, out));
  EXPECT_EQ(std::vector<uint8_t>(out, out + 6), std::vector<uint8_t>({0x10, 0x11, 0x12, 0, 0, 0}));
  const uint8_t in[6] = {1, 2, 3, 4, 5, 6};
  // In the other direction the three surplus input bytes are dropped, and the call still reports
  // success.
  ASSERT_TRUE(WriteArrayBytes(psa, in, 6));
  EXPECT_EQ(Elements(psa), std::vector<uint8_t>({1, 2, 3}));
  // Both calls gave back the lock they took; a leftover one would keep the array from being
  // destroyed.
  EXPECT_EQ(psa->cLocks, 0u);
}

}  // namespace
}  // namespace velto::automation
