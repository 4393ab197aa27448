// The byte-array checks and output steps, as one table-driven check and four output helpers.
#include "automation/byte_array.h"

#include <algorithm>
#include <cstring>

namespace velto::automation {
namespace {

// The first two tests ignore VT_BYREF, so they accept an array held by reference; kExact compares
// the whole vt and accepts one only if the rule's type includes that flag.
enum class TypeTest {
  kBlock,      // array flag set and (vt & (VT_I1 | VT_UI1)) != 0: bytes of either sign
  kArrayFlag,  // array flag set, element type not tested
  kExact,      // vt equals the rule's type exactly
};

// For bounds 0 to 9, kElements yields 10 and kElementsLessOne yields 9.
enum class Count { kElements, kElementsLessOne };

struct Rule {
  TypeTest test;
  VARTYPE exact;  // for kExact
  ULONG element_size;
  Count count;
};

constexpr VARTYPE kByteArray = VT_ARRAY | VT_UI1;                 // 0x2011
constexpr VARTYPE kByRefByteArray = VT_BYREF | VT_ARRAY | VT_UI1;  // 0x6011
constexpr VARTYPE kULongArray = VT_ARRAY | VT_UI4;                // 0x2013
// Used as a mask, not compared for equality: VT_I4 (3) shares bit 0x01 and passes, while VT_I2 (2)
// shares none and fails. The element size in the rule then separates bytes from 4-byte words.
constexpr VARTYPE kBlockTypeBits = VT_I1 | VT_UI1;                // 0x11

constexpr Rule kBlockRule{TypeTest::kBlock, 0, 1, Count::kElements};
constexpr Rule kBlockWordsRule{TypeTest::kBlock, 0, 4, Count::kElements};
constexpr Rule kExactByteRule{TypeTest::kExact, kByteArray, 1, Count::kElements};
constexpr Rule kArrayFlagRule{TypeTest::kArrayFlag, 0, 1, Count::kElements};
constexpr Rule kByteArrayRule{TypeTest::kExact, kByteArray, 1, Count::kElementsLessOne};
constexpr Rule kByRefByteRule{TypeTest::kExact, kByRefByteArray, 1, Count::kElements};
constexpr Rule kLongArrayRule{TypeTest::kExact, kULongArray, 4, Count::kElementsLessOne};

bool PassesTypeTest(const Rule& rule, VARTYPE vt) {
  switch (rule.test) {
    case TypeTest::kBlock: return (vt & VT_ARRAY) && (vt & kBlockTypeBits);
    case TypeTest::kArrayFlag: return (vt & VT_ARRAY) != 0;
    case TypeTest::kExact: return vt == rule.exact;
  }
  return false;
}

// The array a VARIANT holds, through its reference where it has one.
SAFEARRAY* HeldArray(const VARIANT& block) {
  // The flag decides which union member is valid: the array itself, or a pointer to the host's
  // array variable.
  if (!(block.vt & VT_BYREF)) return block.parray;
  return block.pparray ? *block.pparray : nullptr;
}

std::optional<CheckedArray> Check(const VARIANT& block, const Rule& rule) {
  if (!PassesTypeTest(rule, block.vt)) return std::nullopt;
  SAFEARRAY* array = HeldArray(block);
  if (SafeArrayGetDim(array) != 1) return std::nullopt;
  if (SafeArrayGetElemsize(array) != rule.element_size) return std::nullopt;
  LONG lower = 0;
  LONG upper = 0;
  if (FAILED(SafeArrayGetLBound(array, 1, &lower)) || FAILED(SafeArrayGetUBound(array, 1, &upper))) {
    return std::nullopt;
  }
  int64_t span = static_cast<int64_t>(upper) - lower;  // U - L
  if (span + 1 < kFewestElements) return std::nullopt;
  return CheckedArray{array, rule.count == Count::kElements ? span + 1 : span};
}

// The old contents are released before the new array is made, so a later failure does not bring
// them back. The type and pointer are set only once the array exists, and from then on the VARIANT
// owns it.
bool CreateArray(VARIANT* block, int count, VARTYPE element_type) {
  if (FAILED(VariantClear(block))) return false;
  // Must precede the cast to ULONG, which would turn a negative count into a huge one.
  if (count < 0) return false;
  SAFEARRAY* array = SafeArrayCreateVector(element_type, 0, static_cast<ULONG>(count));
  if (!array) return false;
  block->vt = VT_ARRAY | element_type;
  block->parray = array;
  return true;
}

}  // namespace

std::optional<CheckedArray> CheckBlockArgument(const VARIANT& block) { return Check(block, kBlockRule); }
std::optional<CheckedArray> CheckBlockArgumentWords(const VARIANT& block) { return Check(block, kBlockWordsRule); }
std::optional<CheckedArray> CheckExactByteArray(const VARIANT& block) { return Check(block, kExactByteRule); }
std::optional<CheckedArray> CheckArrayFlag(const VARIANT& block) { return Check(block, kArrayFlagRule); }
std::optional<CheckedArray> CheckByteArray(const VARIANT& block) { return Check(block, kByteArrayRule); }
std::optional<CheckedArray> CheckByRefByteArray(const VARIANT& block) { return Check(block, kByRefByteRule); }
std::optional<CheckedArray> CheckLongArray(const VARIANT& block) { return Check(block, kLongArrayRule); }

bool CreateByteArray(VARIANT* block, int count) { return CreateArray(block, count, VT_UI1); }
bool CreateLongArray(VARIANT* block, int count) { return CreateArray(block, count, VT_I4); }

// The held count is U - L, so an array is kept only if it has more than `count` elements: for 8,
// bounds 0 to 7 are replaced and 0 to 8 are kept. A kept array retains its old bytes, while a new
// one is zeroed.
bool EnsureByteArray(VARIANT* block, int count) {
  if (auto held = CheckByteArray(*block); held && held->count >= count) return true;
  return CreateByteArray(block, count);
}

bool EnsureLongArray(VARIANT* block, int count) {
  if (auto held = CheckLongArray(*block); held && held->count >= count) return true;
  return CreateLongArray(block, count);
}

ArrayDataLock::ArrayDataLock(SAFEARRAY* array) : array_(array) {
  // Clearing array_ makes locked() false and keeps the destructor from releasing a lock this
  // object never took.
  if (FAILED(SafeArrayAccessData(array_, &data_))) data_ = nullptr, array_ = nullptr;
}

ArrayDataLock::~ArrayDataLock() {
  if (array_) SafeArrayUnaccessData(array_);
}

// An array of 3 by 5 four-byte elements gives 60; a dimension with no elements gives 0.
size_t ArrayStorageBytes(SAFEARRAY* array) {
  if (!array) return 0;
  size_t bytes = array->cbElements;
  for (USHORT d = 0; d < array->cDims; ++d) bytes *= array->rgsabound[d].cElements;
  return bytes;
}

bool ReadArrayBytes(SAFEARRAY* array, size_t bytes, uint8_t* out) {
  ArrayDataLock lock(array);
  if (!lock.locked()) return false;
  size_t have = std::min(bytes, ArrayStorageBytes(array));
  if (have) std::memcpy(out, lock.data(), have);
  // Asked for 8 bytes of a 5-byte array, the copy above takes 5 and this zeroes the other 3.
  if (bytes > have) std::memset(out + have, 0, bytes - have);
  return true;
}

// A cut copy still returns true: 10 bytes into a 4-byte array writes 4. Storage beyond `count`
// keeps its old contents.
bool WriteArrayBytes(SAFEARRAY* array, const uint8_t* bytes, size_t count) {
  ArrayDataLock lock(array);
  if (!lock.locked()) return false;
  size_t room = std::min(count, ArrayStorageBytes(array));
  if (room) std::memcpy(lock.data(), bytes, room);
  return true;
}

}  // namespace velto::automation
