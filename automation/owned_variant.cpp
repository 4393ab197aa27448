// The VARIANT owner: setters and release.
#include "automation/owned_variant.h"

#include <cstring>

namespace velto::automation {
namespace {

// Builds VARIANT arguments and owns what they hold. The span setters copy their data into a new
// array and hand it to one of the two adopt methods, which clear the old contents and then store
// the array directly or by reference. The copy is made before that clearing, so a span may point
// into the array being replaced. If the array cannot be created, the VARIANT ends up empty.
SAFEARRAY* MakeArray(VARTYPE element, size_t count, const void* data, size_t element_bytes) {
  SAFEARRAY* array = SafeArrayCreateVector(element, 0, static_cast<ULONG>(count));
  // An empty span may carry a null data pointer, so memcpy is not called for it.
  if (array && count) std::memcpy(array->pvData, data, count * element_bytes);
  return array;
}

}  // namespace

void OwnedVariant::Clear() {
  // A VARIANT holding a reference only drops it; the referenced array is ours, whatever a method
  // left in it.
  VariantClear(&v_);
  if (referenced_) SafeArrayDestroy(referenced_);
  referenced_ = nullptr;
}

void OwnedVariant::SetShort(int16_t value) {
  Clear();
  v_.vt = VT_I2;
  v_.iVal = value;
}

void OwnedVariant::SetLong(int32_t value) {
  Clear();
  v_.vt = VT_I4;
  v_.lVal = value;
}

void OwnedVariant::SetBstr(BSTR text) {
  Clear();
  v_.vt = VT_BSTR;
  v_.bstrVal = text;
}

void OwnedVariant::SetBytes(std::span<const uint8_t> bytes, VARTYPE element) {
  AdoptArray(MakeArray(element, bytes.size(), bytes.data(), 1), element);
}

void OwnedVariant::SetWords(std::span<const uint32_t> words) {
  AdoptArray(MakeArray(VT_UI4, words.size(), words.data(), sizeof(uint32_t)), VT_UI4);
}

void OwnedVariant::SetBytesByRef(std::span<const uint8_t> bytes) {
  AdoptArrayByRef(MakeArray(VT_UI1, bytes.size(), bytes.data(), 1), VT_UI1);
}

void OwnedVariant::AdoptArray(SAFEARRAY* array, VARTYPE element) {
  Clear();
  if (!array) return;
  v_.vt = VT_ARRAY | element;
  v_.parray = array;
}

void OwnedVariant::AdoptArrayByRef(SAFEARRAY* array, VARTYPE element) {
  Clear();
  if (!array) return;
  referenced_ = array;
  v_.vt = VT_BYREF | VT_ARRAY | element;
  // The VARIANT points at this object's own member, so a bytewise copy would still refer to the
  // first object's array pointer.
  v_.pparray = &referenced_;
}

}  // namespace velto::automation
