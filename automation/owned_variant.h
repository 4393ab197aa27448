// One VARIANT as a host builds it for the control, and releases it: whatever it holds at the end,
// including an array it holds by reference (VT_BYREF|VT_ARRAY), which it keeps beside itself so
// that the reference stays valid for as long as the VARIANT does.
#pragma once

#include <cstdint>
#include <span>

#include "automation/automation.h"

namespace velto::automation {

class OwnedVariant {
 public:
  OwnedVariant() { VariantInit(&v_); }
  ~OwnedVariant() { Clear(); }
  OwnedVariant(const OwnedVariant&) = delete;
  OwnedVariant& operator=(const OwnedVariant&) = delete;

  // Each setter first releases what the VARIANT held.
  void SetShort(int16_t value);                                        // VT_I2
  void SetLong(int32_t value);                                         // VT_I4
  void SetBstr(BSTR text);                                             // VT_BSTR; takes `text` (may be null)
  void SetBytes(std::span<const uint8_t> bytes, VARTYPE element = VT_UI1);  // VT_ARRAY|element, 1-byte elements
  void SetWords(std::span<const uint32_t> words);                      // VT_ARRAY|VT_UI4
  void SetBytesByRef(std::span<const uint8_t> bytes);                  // VT_BYREF|VT_ARRAY|VT_UI1
  // Takes `array` (may be null: the VARIANT is left empty), held directly as VT_ARRAY|element or
  // by reference as VT_BYREF|VT_ARRAY|element.
  void AdoptArray(SAFEARRAY* array, VARTYPE element);
  void AdoptArrayByRef(SAFEARRAY* array, VARTYPE element);
  // Releases everything; the VARIANT is VT_EMPTY.
  void Clear();

  // The array adopted by reference; it stays this owner's even when a method has replaced the
  // VARIANT's reference with an array of its own. Null when none was adopted.
  SAFEARRAY* referenced() const { return referenced_; }

  VARIANT* get() { return &v_; }
  const VARIANT& operator*() const { return v_; }
  const VARIANT* operator->() const { return &v_; }

 private:
  VARIANT v_;
  SAFEARRAY* referenced_ = nullptr;  // the array a VT_BYREF|VT_ARRAY VARIANT points at
};

}  // namespace velto::automation
