// Byte-array arguments: the checks a method runs on a VARIANT the host hands it, reading the
// first elements of an input block, and preparing the array of an output block (keeping the
// host's array when it is big enough, replacing it otherwise).
//
// Every check tests, in this order, and refuses at the first that fails: its type test, one
// dimension, its element size, both bounds of dimension 1 readable, and U - L > 0 (so an array of
// one element is refused everywhere). The count a check yields differs by check, and the
// difference is visible to the host:
//
//   check                       type test                            size  count
//   CheckBlockArgument          array flag and (vt & 0x11) != 0      1     U - L + 1
//   CheckBlockArgumentWords     the same                             4     U - L + 1
//   CheckExactByteArray         vt == VT_ARRAY|VT_UI1 (0x2011)       1     U - L + 1
//   CheckArrayFlag              array flag, element type not tested  1     U - L + 1
//   CheckByteArray              vt == 0x2011                         1     U - L
//   CheckByRefByteArray         vt == VT_BYREF|VT_ARRAY|VT_UI1       1     U - L + 1
//   CheckLongArray              vt == VT_ARRAY|VT_UI4 (0x2013)       4     U - L
//
// A VARIANT that holds its array by reference (VT_BYREF with VT_ARRAY) passes the type tests of
// CheckBlockArgument and CheckArrayFlag; those two follow the reference to the host's array,
// because that is how script hosts pass an array variable. CheckByRefByteArray always follows
// it; the exact checks refuse it by their type test.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "automation/automation.h"

namespace velto::automation {

// Every check refuses an array of fewer elements (it wants U - L > 0).
inline constexpr int64_t kFewestElements = 2;

// An array a check accepted: the SAFEARRAY itself (reached through the reference where the
// VARIANT holds one) and the count the check yields, computed without overflow.
struct CheckedArray {
  SAFEARRAY* array = nullptr;
  int64_t count = 0;
};

std::optional<CheckedArray> CheckBlockArgument(const VARIANT& block);
std::optional<CheckedArray> CheckBlockArgumentWords(const VARIANT& block);
std::optional<CheckedArray> CheckExactByteArray(const VARIANT& block);
std::optional<CheckedArray> CheckArrayFlag(const VARIANT& block);
std::optional<CheckedArray> CheckByteArray(const VARIANT& block);
std::optional<CheckedArray> CheckByRefByteArray(const VARIANT& block);
std::optional<CheckedArray> CheckLongArray(const VARIANT& block);

// Clears the VARIANT (releasing what it held) and stores a new one-dimensional array of `count`
// elements, lower bound 0, zeroed: VT_UI1 (type 0x2011) for bytes, VT_I4 (0x2003) for longs.
// False when the array cannot be made: the VARIANT is then empty, except that a VARIANT whose
// array is locked by someone else cannot be cleared and is left exactly as it was.
bool CreateByteArray(VARIANT* block, int count);
bool CreateLongArray(VARIANT* block, int count);

// Keeps the host's array when CheckByteArray (CheckLongArray) accepts it and its U - L is at
// least `count`; otherwise CreateByteArray (CreateLongArray). On true, block->parray is the
// array to fill from element 0.
bool EnsureByteArray(VARIANT* block, int count);
bool EnsureLongArray(VARIANT* block, int count);

// Holds SafeArrayAccessData on an array for one scope and releases it on leaving, so every lock
// the control takes is given back before the method returns.
class ArrayDataLock {
 public:
  explicit ArrayDataLock(SAFEARRAY* array);
  ~ArrayDataLock();
  ArrayDataLock(const ArrayDataLock&) = delete;
  ArrayDataLock& operator=(const ArrayDataLock&) = delete;
  bool locked() const { return array_ != nullptr; }
  uint8_t* data() const { return static_cast<uint8_t*>(data_); }

 private:
  SAFEARRAY* array_;
  void* data_ = nullptr;
};

// Copies `bytes` bytes from the start of the array's storage (element 0 on) to `out`, holding a
// lock for the copy. Never reads past the array's storage: a shorter array yields the bytes it
// has and zeros after them. False, with nothing copied, when the data cannot be locked.
bool ReadArrayBytes(SAFEARRAY* array, size_t bytes, uint8_t* out);

// Copies `bytes` bytes to the start of the array's storage, holding a lock for the copy. Never
// writes past the array's storage: the copy is cut at its end. False, with nothing written,
// when the data cannot be locked.
bool WriteArrayBytes(SAFEARRAY* array, const uint8_t* bytes, size_t count);

// Bytes of storage the array holds (elements times element size, all dimensions).
size_t ArrayStorageBytes(SAFEARRAY* array);

}  // namespace velto::automation
