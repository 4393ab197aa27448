// Reading the VARIANTs a call read back.
#include "cli/host_arrays.h"

#include <cstring>

#include "automation/bstr_text.h"

namespace velto::cli {
namespace {

// Finds the array inside a VARIANT, held directly or by reference, and copies its elements into
// vectors the caller owns. ArrayBytes and ArrayWords check the element size before copying, so a
// mismatched array yields an empty vector.
SAFEARRAY* ArrayOf(const VARIANT& v) {
  if (!(v.vt & VT_ARRAY)) return nullptr;
  return (v.vt & VT_BYREF) ? (v.pparray ? *v.pparray : nullptr) : v.parray;
}

// A null or multi-dimensional array counts as empty, because the copies treat pvData as one run of
// elements.
size_t ElementCount(SAFEARRAY* array) {
  if (!array || SafeArrayGetDim(array) != 1) return 0;
  return array->rgsabound[0].cElements;
}

}  // namespace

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
