// The portable automation subset: BSTR layout, SAFEARRAY bounds, locks and deep destruction,
// VARIANT lifetime and the conversions the dispatch layer relies on.
#include "automation/automation.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

#ifndef _WIN32

TEST(Bstr, CarriesByteLengthPrefixAndTerminator) {
  BSTR text = SysAllocString(u"emu");
  ASSERT_NE(text, nullptr);
  uint32_t prefix = 0;
  // The length sits in the four bytes just before the text and leaves out the terminator: 3
  // characters * 2 bytes = 6. Copying it out with memcpy avoids reading character storage through
  // a uint32_t pointer.
  std::memcpy(&prefix, reinterpret_cast<char*>(text) - 4, 4);
  EXPECT_EQ(prefix, 6u);
  EXPECT_EQ(SysStringLen(text), 3u);
  EXPECT_EQ(SysStringByteLen(text), 6u);
  EXPECT_EQ(text[3], u'\0');
  SysFreeString(text);
}

TEST(Bstr, EmbeddedNulsAndNullTextKeepTheirLength) {
  const OLECHAR with_nul[] = {u'a', 0, u'b'};
  BSTR text = SysAllocStringLen(with_nul, 3);
  // The length comes from the prefix, not from a scan for a terminator, so the nul at index 1 does
  // not cut the string to one character.
  EXPECT_EQ(SysStringLen(text), 3u);
  EXPECT_EQ(text[2], u'b');
  SysFreeString(text);
  // With no source text the call still reserves room for four characters, and the length reports
  // that room rather than any content.
  BSTR zeroed = SysAllocStringLen(nullptr, 4);
  EXPECT_EQ(SysStringLen(zeroed), 4u);
  EXPECT_EQ(zeroed[0], 0);
  SysFreeString(zeroed);
  // A null BSTR stands for an empty string: null text yields null, its length is 0, and freeing it
  // does nothing.
  EXPECT_EQ(SysAllocString(nullptr), nullptr);
  EXPECT_EQ(SysStringLen(nullptr), 0u);
  SysFreeString(nullptr);
}

TEST(SafeArray, VectorBoundsAndElementSize) {
  // The arguments are the lower bound and the element count, not the upper bound: 1 + 20 - 1 gives
  // the upper bound of 20 checked below.
  SAFEARRAY* psa = SafeArrayCreateVector(VT_UI1, 1, 20);
  ASSERT_NE(psa, nullptr);
  LONG lower = 0, upper = 0;
  EXPECT_EQ(SafeArrayGetDim(psa), 1u);
  EXPECT_EQ(SafeArrayGetElemsize(psa), 1u);
  EXPECT_EQ(SafeArrayGetLBound(psa, 1, &lower), S_OK);
  EXPECT_EQ(SafeArrayGetUBound(psa, 1, &upper), S_OK);
  EXPECT_EQ(lower, 1);
  EXPECT_EQ(upper, 20);
  // Dimensions are numbered from 1, so on a vector both 2 and 0 are bad indices.
  EXPECT_EQ(SafeArrayGetLBound(psa, 2, &lower), DISP_E_BADINDEX);
  EXPECT_EQ(SafeArrayGetUBound(psa, 0, &upper), DISP_E_BADINDEX);
  VARTYPE vt = VT_EMPTY;
  EXPECT_EQ(SafeArrayGetVartype(psa, &vt), S_OK);
  EXPECT_EQ(vt, VT_UI1);
  EXPECT_EQ(SafeArrayDestroy(psa), S_OK);
}

TEST(SafeArray, EmptyVectorHasUpperBoundBelowLower) {
  SAFEARRAY* psa = SafeArrayCreateVector(VT_UI1, 0, 0);
  ASSERT_NE(psa, nullptr);
  LONG upper = 0;
  EXPECT_EQ(SafeArrayGetUBound(psa, 1, &upper), S_OK);
  // Upper is lower + count - 1, here 0 + 0 - 1 = -1. Code that derives a count as upper - lower +
  // 1 therefore gets 0 for an empty array.
  EXPECT_EQ(upper, -1);
  void* data = nullptr;
  // Access succeeds and gives a non-null pointer even with no elements. It also takes a lock,
  // which has to be given back before SafeArrayDestroy will accept the array.
  EXPECT_EQ(SafeArrayAccessData(psa, &data), S_OK);
  EXPECT_NE(data, nullptr);
  EXPECT_EQ(SafeArrayUnaccessData(psa), S_OK);
  EXPECT_EQ(SafeArrayDestroy(psa), S_OK);
}

TEST(SafeArray, DimensionOneIsTheLeftmostAndVariesFastest) {
  // Each bound is written as {element count, lower bound}.
  SAFEARRAYBOUND bounds[2] = {{3, 1}, {2, 10}};  // (1..3, 10..11)
  SAFEARRAY* psa = SafeArrayCreate(VT_I2, 2, bounds);
  ASSERT_NE(psa, nullptr);
  LONG lower = 0;
  SafeArrayGetLBound(psa, 1, &lower);
  EXPECT_EQ(lower, 1);
  SafeArrayGetLBound(psa, 2, &lower);
  EXPECT_EQ(lower, 10);
  LONG index[2] = {2, 11};
  SHORT value = 77;
  EXPECT_EQ(SafeArrayPutElement(psa, index, &value), S_OK);
  // Offset of (2, 11): (2 - 1) + 3 * (11 - 10) = 4. The second index is scaled by the 3 elements
  // of the first dimension, so swapping the order of dimensions would land elsewhere.
  EXPECT_EQ(static_cast<SHORT*>(psa->pvData)[1 + 3 * 1], 77);
  // Dimension one ends at 3, so 4 is refused even though 10 is valid in dimension two.
  LONG outside[2] = {4, 10};
  EXPECT_EQ(SafeArrayPutElement(psa, outside, &value), DISP_E_BADINDEX);
  EXPECT_EQ(SafeArrayDestroy(psa), S_OK);
}

TEST(SafeArray, LockCountStopsAt65535AndLockedArraysSurviveDestroy) {
  SAFEARRAY* psa = SafeArrayCreateVector(VT_UI1, 0, 4);
  // Setting the counter directly to one below its limit saves taking 65534 real locks; the next
  // access takes the last one available.
  psa->cLocks = 65534;
  void* data = nullptr;
  EXPECT_EQ(SafeArrayAccessData(psa, &data), S_OK);
  EXPECT_EQ(psa->cLocks, 65535u);
  EXPECT_EQ(SafeArrayAccessData(psa, &data), E_UNEXPECTED);
  EXPECT_EQ(SafeArrayLock(psa), E_UNEXPECTED);
  // A refused destroy leaves the array usable, which the rest of the test depends on.
  EXPECT_EQ(SafeArrayDestroy(psa), DISP_E_ARRAYISLOCKED);
  // One lock remains, so the first release brings the count to 0 and the second has nothing to
  // release. That failed unlock must leave the count at 0, or the final destroy would be refused.
  psa->cLocks = 1;
  EXPECT_EQ(SafeArrayUnaccessData(psa), S_OK);
  EXPECT_EQ(SafeArrayUnlock(psa), E_UNEXPECTED);
  EXPECT_EQ(SafeArrayDestroy(psa), S_OK);
}

TEST(SafeArray, RefusesWhatItCannotHold) {
  SAFEARRAYBOUND bound{4, 0};
  EXPECT_EQ(SafeArrayCreate(VT_EMPTY, 1, &bound), nullptr);
  EXPECT_EQ(SafeArrayCreate(VT_UI1, 0, &bound), nullptr);
  // 0x40000000 elements * 8 bytes = 0x200000000, more than a 32-bit byte size can express, so
  // creation has to fail instead of allocating a wrapped, smaller size.
  EXPECT_EQ(SafeArrayCreateVector(VT_R8, 0, 0x40000000u), nullptr);
  EXPECT_EQ(SafeArrayGetDim(nullptr), 0u);
  EXPECT_EQ(SafeArrayGetElemsize(nullptr), 0u);
  // Destroying null counts as success, so cleanup code needs no null check of its own.
  EXPECT_EQ(SafeArrayDestroy(nullptr), S_OK);
}

// The leak checker of the sanitizer build catches any element these fail to release.
TEST(SafeArray, BstrAndVariantElementsAreDestroyedAndCopiedDeeply) {
  SAFEARRAY* strings = SafeArrayCreateVector(VT_BSTR, 0, 2);
  LONG i0 = 0;
  BSTR text = SysAllocString(u"abc");
  // For VT_BSTR the BSTR itself is passed, not a pointer to it as with the numeric types. The
  // array stores its own copy, so the caller still frees text.
  EXPECT_EQ(SafeArrayPutElement(strings, &i0, text), S_OK);
  SysFreeString(text);

  SAFEARRAY* variants = SafeArrayCreateVector(VT_VARIANT, 0, 2);
  VARIANT held;
  VariantInit(&held);
  held.vt = VT_ARRAY | VT_BSTR;
  held.parray = strings;
  EXPECT_EQ(SafeArrayPutElement(variants, &i0, &held), S_OK);
  // The put copied the whole nested array into the element. Clearing held therefore frees the
  // original strings array, which needs no destroy of its own.
  VariantClear(&held);

  SAFEARRAY* copy = nullptr;
  ASSERT_EQ(SafeArrayCopy(variants, &copy), S_OK);
  // Destroying the source before reading the copy shows that the two share no storage: a shallow
  // copy would now point at freed strings.
  EXPECT_EQ(SafeArrayDestroy(variants), S_OK);
  VARIANT got;
  ASSERT_EQ(SafeArrayGetElement(copy, &i0, &got), S_OK);
  ASSERT_EQ(got.vt, VT_ARRAY | VT_BSTR);
  BSTR inner = static_cast<BSTR*>(got.parray->pvData)[0];
  EXPECT_EQ(std::u16string(inner, SysStringLen(inner)), u"abc");
  // The element fetched is a further deep copy owned by got, so it is released separately from the
  // array it came from.
  VariantClear(&got);
  EXPECT_EQ(SafeArrayDestroy(copy), S_OK);
}

TEST(Variant, ClearReleasesOwnedValuesAndOnlyDropsReferences) {
  VARIANT v;
  VariantInit(&v);
  EXPECT_EQ(v.vt, VT_EMPTY);
  v.vt = VT_BSTR;
  v.bstrVal = SysAllocString(u"x");
  EXPECT_EQ(VariantClear(&v), S_OK);
  EXPECT_EQ(v.vt, VT_EMPTY);

  SAFEARRAY* host = SafeArrayCreateVector(VT_UI1, 0, 3);
  v.vt = VT_BYREF | VT_ARRAY | VT_UI1;
  v.pparray = &host;
  // With VT_BYREF the variant only points at the host variable, so clearing resets the type and
  // frees nothing.
  EXPECT_EQ(VariantClear(&v), S_OK);
  EXPECT_EQ(SafeArrayGetDim(host), 1u);  // still the host's

  v.vt = VT_ARRAY | VT_UI1;
  v.parray = host;
  // From here the variant owns the array. A lock makes the clear fail with type and pointer
  // unchanged, so the same clear can succeed once the lock is gone.
  host->cLocks = 1;
  EXPECT_EQ(VariantClear(&v), DISP_E_ARRAYISLOCKED);
  EXPECT_EQ(v.vt, VT_ARRAY | VT_UI1);
  host->cLocks = 0;
  EXPECT_EQ(VariantClear(&v), S_OK);

  // 0x0FFF is no valid type, so the clear is refused; the array was released by the clear before
  // it, so nothing is left to leak.
  v.vt = 0x0FFF;
  EXPECT_EQ(VariantClear(&v), DISP_E_BADVARTYPE);
}

TEST(Variant, CopyIsDeepForValuesAndShallowForReferences) {
  VARIANT src, dst;
  VariantInit(&src);
  VariantInit(&dst);
  src.vt = VT_ARRAY | VT_UI1;
  src.parray = SafeArrayCreateVector(VT_UI1, 0, 2);
  static_cast<BYTE*>(src.parray->pvData)[1] = 9;
  ASSERT_EQ(VariantCopy(&dst, &src), S_OK);
  // Different pointers with equal contents prove that the array was duplicated.
  EXPECT_NE(dst.parray, src.parray);
  EXPECT_EQ(static_cast<BYTE*>(dst.parray->pvData)[1], 9);

  SHORT word = 5;
  VARIANT ref;
  VariantInit(&ref);
  ref.vt = VT_BYREF | VT_I2;
  ref.piVal = &word;
  ASSERT_EQ(VariantCopy(&dst, &ref), S_OK);  // releases the copied array first
  EXPECT_EQ(dst.piVal, &word);
  // VariantCopy kept the reference, while VariantCopyInd follows it: the result is a plain VT_I2
  // holding 5, with no tie to word.
  ASSERT_EQ(VariantCopyInd(&dst, &ref), S_OK);
  EXPECT_EQ(dst.vt, VT_I2);
  EXPECT_EQ(dst.iVal, 5);
  VariantClear(&src);
  VariantClear(&dst);
}

// One source value, one target type, the expected outcome.
struct ChangeCase {
  const char* name;
  VARIANT source;
  VARTYPE target;
  HRESULT hr;
  double value;  // for numeric targets on success
};

// Builds a source from one double so that the tables stay uniform. Types missing from the switch,
// such as VT_NULL, VT_EMPTY and VT_CY, get only their type tag, and value is ignored. For VT_BOOL
// any non-zero value becomes VARIANT_TRUE, which is -1 and not 1.
VARIANT Make(VARTYPE vt, double value) {
  VARIANT v;
  VariantInit(&v);
  v.vt = vt;
  switch (vt) {
    case VT_I1: v.cVal = static_cast<CHAR>(value); break;
    case VT_UI1: v.bVal = static_cast<BYTE>(value); break;
    case VT_I2: v.iVal = static_cast<SHORT>(value); break;
    case VT_UI2: v.uiVal = static_cast<USHORT>(value); break;
    case VT_I4:
    case VT_INT: v.lVal = static_cast<LONG>(value); break;
    case VT_UI4:
    case VT_UINT: v.ulVal = static_cast<ULONG>(value); break;
    case VT_R4: v.fltVal = static_cast<float>(value); break;
    case VT_R8: v.dblVal = value; break;
    case VT_BOOL: v.boolVal = value ? VARIANT_TRUE : VARIANT_FALSE; break;
    default: break;
  }
  return v;
}

// The counterpart of Make. A double holds every 32-bit integer exactly, so results can be compared
// with ==. Other types give -999, a value that no table row expects.
double Read(const VARIANT& v) {
  switch (v.vt) {
    case VT_I1: return v.cVal;
    case VT_UI1: return v.bVal;
    case VT_I2: return v.iVal;
    case VT_UI2: return v.uiVal;
    case VT_I4:
    case VT_INT: return v.lVal;
    case VT_UI4:
    case VT_UINT: return v.ulVal;
    case VT_R4: return v.fltVal;
    case VT_R8: return v.dblVal;
    case VT_BOOL: return v.boolVal;
    default: return -999;
  }
}

// GoogleTest finds this by argument type and prints the case name in failures; without it the raw
// bytes of the struct would be shown.
void PrintTo(const ChangeCase& c, std::ostream* os) { *os << c.name; }

class ChangeType : public ::testing::TestWithParam<ChangeCase> {};

TEST_P(ChangeType, ConvertsOrRefuses) {
  const ChangeCase& c = GetParam();
  // A recognisable value of a known type goes in first, so that a failed conversion which still
  // wrote to dst is noticed.
  VARIANT dst = Make(VT_I2, 42);
  EXPECT_EQ(VariantChangeType(&dst, &c.source, 0, c.target), c.hr);
  if (c.hr == S_OK) {
    EXPECT_EQ(dst.vt, c.target);
    EXPECT_EQ(Read(dst), c.value);
  } else {
    EXPECT_EQ(dst.vt, VT_I2);  // untouched on failure
    EXPECT_EQ(dst.iVal, 42);
  }
}

// Fractions round to the nearest integer and halves go to the even one: 2.5 gives 2, 3.5 gives 4,
// -2.5 gives -2. The range check follows the rounding, so 32767.5 becomes 32768 and overflows
// VT_I2. Booleans differ from integers: true is -1, and as VT_UI1 it becomes 255, whereas a VT_I4
// of -1 overflows there.
INSTANTIATE_TEST_SUITE_P(
    Numbers, ChangeType,
    ::testing::Values(ChangeCase{"i4_to_i2", Make(VT_I4, 2), VT_I2, S_OK, 2},
                      ChangeCase{"i4_32767_to_i2", Make(VT_I4, 32767), VT_I2, S_OK, 32767},
                      ChangeCase{"i4_32768_to_i2", Make(VT_I4, 32768), VT_I2, DISP_E_OVERFLOW, 0},
                      ChangeCase{"i4_minus1_to_ui1", Make(VT_I4, -1), VT_UI1, DISP_E_OVERFLOW, 0},
                      ChangeCase{"ui4_max_to_i4", Make(VT_UI4, 4294967295.0), VT_I4, DISP_E_OVERFLOW, 0},
                      ChangeCase{"ui2_to_i2_overflow", Make(VT_UI2, 40000), VT_I2, DISP_E_OVERFLOW, 0},
                      ChangeCase{"i2_minus1_to_ui4", Make(VT_I2, -1), VT_UI4, DISP_E_OVERFLOW, 0},
                      ChangeCase{"i1_to_r8", Make(VT_I1, -5), VT_R8, S_OK, -5},
                      ChangeCase{"r8_half_to_even_down", Make(VT_R8, 2.5), VT_I2, S_OK, 2},
                      ChangeCase{"r8_half_to_even_up", Make(VT_R8, 3.5), VT_I4, S_OK, 4},
                      ChangeCase{"r8_negative_half", Make(VT_R8, -2.5), VT_I2, S_OK, -2},
                      ChangeCase{"r8_rounds_into_overflow", Make(VT_R8, 32767.5), VT_I2, DISP_E_OVERFLOW, 0},
                      ChangeCase{"r8_to_r4_overflow", Make(VT_R8, 1e300), VT_R4, DISP_E_OVERFLOW, 0},
                      ChangeCase{"r4_to_ui1", Make(VT_R4, 254.6), VT_UI1, S_OK, 255},
                      ChangeCase{"bool_true_to_i2", Make(VT_BOOL, 1), VT_I2, S_OK, -1},
                      ChangeCase{"bool_true_to_ui1", Make(VT_BOOL, 1), VT_UI1, S_OK, 255},
                      ChangeCase{"r8_to_bool", Make(VT_R8, 0.25), VT_BOOL, S_OK, VARIANT_TRUE},
                      ChangeCase{"empty_to_i4", Make(VT_EMPTY, 0), VT_I4, S_OK, 0},
                      ChangeCase{"null_to_i4", Make(VT_NULL, 0), VT_I4, DISP_E_TYPEMISMATCH, 0},
                      ChangeCase{"to_unsupported", Make(VT_I4, 1), VT_CY, DISP_E_BADVARTYPE, 0},
                      ChangeCase{"from_unsupported", Make(VT_CY, 0), VT_I4, DISP_E_BADVARTYPE, 0}),
    [](const auto& info) { return std::string(info.param.name); });

struct TextCase {
  const char16_t* text;
  VARTYPE target;
  HRESULT hr;
  double value;
};

void PrintTo(const TextCase& c, std::ostream* os) {
  // Narrowing to char loses nothing here because the texts in the table are ASCII.
  for (const char16_t* p = c.text; *p; ++p) *os << static_cast<char>(*p);
}

class TextToNumber : public ::testing::TestWithParam<TextCase> {};

TEST_P(TextToNumber, ParsesOrRefuses) {
  const TextCase& c = GetParam();
  VARIANT src;
  VariantInit(&src);
  src.vt = VT_BSTR;
  src.bstrVal = SysAllocString(c.text);
  VARIANT dst;
  VariantInit(&dst);
  EXPECT_EQ(VariantChangeType(&dst, &src, 0, c.target), c.hr);
  // Only the result code is compared for refused text; dst starts empty, so there is no earlier
  // value to protect.
  if (c.hr == S_OK) {
    EXPECT_EQ(Read(dst), c.value);
  }
  VariantClear(&src);
  VariantClear(&dst);
}

// Surrounding blanks are skipped, but trailing letters or an empty string are a type mismatch, not
// zero. Text with a fraction rounds like a number, so "1.5" gives 2. Hexadecimal is read as a bit
// pattern: &HFFFF fills the 16 bits and gives -1, while decimal 70000 overflows.
INSTANTIATE_TEST_SUITE_P(Strings, TextToNumber,
                         ::testing::Values(TextCase{u"22", VT_I2, S_OK, 22}, TextCase{u"  -7 ", VT_I4, S_OK, -7},
                                           TextCase{u"1.5", VT_I2, S_OK, 2}, TextCase{u"1e3", VT_I2, S_OK, 1000},
                                           TextCase{u"&H1F", VT_I2, S_OK, 31}, TextCase{u"&HFFFF", VT_I2, S_OK, -1},
                                           TextCase{u"70000", VT_I2, DISP_E_OVERFLOW, 0},
                                           TextCase{u"abc", VT_I2, DISP_E_TYPEMISMATCH, 0},
                                           TextCase{u"", VT_I4, DISP_E_TYPEMISMATCH, 0},
                                           TextCase{u"12abc", VT_I4, DISP_E_TYPEMISMATCH, 0},
                                           TextCase{u"True", VT_BOOL, S_OK, VARIANT_TRUE},
                                           TextCase{u"0", VT_BOOL, S_OK, VARIANT_FALSE}));

// Without VARIANT_ALPHABOOL a boolean turns into its numeric text, "-1"; the flag selects the word
// instead. An empty variant becomes an empty string rather than an error.
TEST(ChangeTypeText, NumbersAndBooleansBecomeText) {
  struct {
    VARIANT source;
    USHORT flags;
    const char16_t* text;
  } cases[] = {{Make(VT_I2, -12), 0, u"-12"},
               {Make(VT_UI4, 4000000000.0), 0, u"4000000000"},
               {Make(VT_R8, 1.5), 0, u"1.5"},
               {Make(VT_BOOL, 1), 0, u"-1"},
               {Make(VT_BOOL, 1), VARIANT_ALPHABOOL, u"True"},
               {Make(VT_EMPTY, 0), 0, u""}};
  for (auto& c : cases) {
    VARIANT dst;
    VariantInit(&dst);
    ASSERT_EQ(VariantChangeType(&dst, &c.source, c.flags, VT_BSTR), S_OK);
    EXPECT_EQ(std::u16string(dst.bstrVal, SysStringLen(dst.bstrVal)), c.text);
    VariantClear(&dst);
  }
}

TEST(ChangeTypeText, InPlaceAndThroughReference) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_BSTR;
  v.bstrVal = SysAllocString(u"300");
  // Source and destination are the same variant, so the number has to be worked out before the old
  // string is freed.
  ASSERT_EQ(VariantChangeType(&v, &v, 0, VT_I2), S_OK);  // the string is released
  EXPECT_EQ(v.vt, VT_I2);
  EXPECT_EQ(v.iVal, 300);

  LONG host = 65536;
  VARIANT ref;
  VariantInit(&ref);
  ref.vt = VT_BYREF | VT_I4;
  ref.plVal = &host;
  // The reference is followed at the time of the call: 65536 does not fit VT_I2, and after host
  // changes to 2 the same variant converts.
  EXPECT_EQ(VariantChangeType(&v, &ref, 0, VT_I2), DISP_E_OVERFLOW);
  host = 2;
  ASSERT_EQ(VariantChangeType(&v, &ref, 0, VT_I2), S_OK);
  EXPECT_EQ(v.iVal, 2);

  VARIANT array;
  VariantInit(&array);
  array.vt = VT_ARRAY | VT_UI1;
  array.parray = SafeArrayCreateVector(VT_UI1, 0, 2);
  // An array has no scalar value, so it is refused as a mismatch. It remains the caller's and is
  // cleared separately.
  EXPECT_EQ(VariantChangeType(&v, &array, 0, VT_I2), DISP_E_TYPEMISMATCH);
  VariantClear(&array);
}

#endif  // !_WIN32

}  // namespace
