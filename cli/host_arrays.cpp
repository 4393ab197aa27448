// Building and reading host VARIANTs.
#include "cli/host_arrays.h"

#include <cstring>

#include "automation/bstr_text.h"

namespace velto::cli {
namespace {

SAFEARRAY* MakeArray(VARTYPE element, size_t count, const void* data, size_t element_bytes) {
  SAFEARRAY* array = SafeArrayCreateVector(element, 0, static_cast<ULONG>(count));
  if (array && count) std::memcpy(array->pvData, data, count * element_bytes);
  return array;
}

SAFEARRAY* ArrayOf(const VARIANT& v) {
  if (!(v.vt & VT_ARRAY)) return nullptr;
  return (v.vt & VT_BYREF) ? (v.pparray ? *v.pparray : nullptr) : v.parray;
}

size_t ElementCount(SAFEARRAY* array) {
  if (!array || SafeArrayGetDim(array) != 1) return 0;
  return array->rgsabound[0].cElements;
}

}  // namespace

HostVariant::~HostVariant() {
  VariantClear(&v_);
  if (referenced_) SafeArrayDestroy(referenced_);
}

void HostVariant::SetBytes(const std::vector<uint8_t>& bytes, VARTYPE element) {
  VariantClear(&v_);
  v_.vt = VT_ARRAY | element;
  v_.parray = MakeArray(element, bytes.size(), bytes.data(), 1);
}

void HostVariant::SetWords(const std::vector<uint32_t>& words) {
  VariantClear(&v_);
  v_.vt = VT_ARRAY | VT_UI4;
  v_.parray = MakeArray(VT_UI4, words.size(), words.data(), 4);
}

void HostVariant::SetBytesByRef(const std::vector<uint8_t>& bytes) {
  VariantClear(&v_);
  if (referenced_) SafeArrayDestroy(referenced_);
  referenced_ = MakeArray(VT_UI1, bytes.size(), bytes.data(), 1);
  v_.vt = VT_BYREF | VT_ARRAY | VT_UI1;
  v_.pparray = &referenced_;
}

void HostVariant::SetText(const std::string& text) {
  VariantClear(&v_);
  v_.vt = VT_BSTR;
  v_.bstrVal = automation::AnsiToBstr(text);
}

void HostVariant::SetShort(int16_t value) {
  VariantClear(&v_);
  v_.vt = VT_I2;
  v_.iVal = value;
}

void HostVariant::SetLong(int32_t value) {
  VariantClear(&v_);
  v_.vt = VT_I4;
  v_.lVal = value;
}

bool HoldsArray(const VARIANT& v) { return ArrayOf(v) != nullptr; }

std::vector<uint8_t> ArrayBytes(const VARIANT& v) {
  SAFEARRAY* array = ArrayOf(v);
  if (!array || SafeArrayGetElemsize(array) != 1) return {};
  const auto* data = static_cast<const uint8_t*>(array->pvData);
  return std::vector<uint8_t>(data, data + ElementCount(array));
}

std::vector<uint32_t> ArrayWords(const VARIANT& v) {
  SAFEARRAY* array = ArrayOf(v);
  if (!array || SafeArrayGetElemsize(array) != 4) return {};
  std::vector<uint32_t> words(ElementCount(array));
  if (!words.empty()) std::memcpy(words.data(), array->pvData, words.size() * 4);
  return words;
}

std::string BstrText(BSTR text) { return automation::BstrToAnsi(text); }

}  // namespace velto::cli
