// VARIANTs as a host builds them for the control: byte and word arrays, text, and the contents
// read back after a call. Each HostVariant owns what it holds, including an array it holds by
// reference.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "automation/automation.h"

namespace velto::cli {

class HostVariant {
 public:
  HostVariant() { VariantInit(&v_); }
  ~HostVariant();
  HostVariant(const HostVariant&) = delete;
  HostVariant& operator=(const HostVariant&) = delete;

  void SetBytes(const std::vector<uint8_t>& bytes, VARTYPE element = VT_UI1);
  void SetWords(const std::vector<uint32_t>& words);     // VT_UI4 elements
  void SetBytesByRef(const std::vector<uint8_t>& bytes);  // VT_BYREF|VT_ARRAY|VT_UI1
  void SetText(const std::string& text);                  // VT_BSTR
  void SetShort(int16_t value);
  void SetLong(int32_t value);

  VARIANT* get() { return &v_; }
  const VARIANT& operator*() const { return v_; }

 private:
  VARIANT v_;
  SAFEARRAY* referenced_ = nullptr;  // the array a VT_BYREF VARIANT points at
};

// The elements of a one-dimensional array held directly or by reference, as bytes (elements of
// 1 byte) or words (elements of 4 bytes); empty for anything else.
std::vector<uint8_t> ArrayBytes(const VARIANT& v);
std::vector<uint32_t> ArrayWords(const VARIANT& v);
bool HoldsArray(const VARIANT& v);
std::string BstrText(BSTR text);

}  // namespace velto::cli
