// VARIANT off Windows: lifetime, copies and the numeric/boolean/string conversions of
// VariantChangeType (the text rule is number_parser's).
#include "automation/variant.h"

#ifndef _WIN32

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>

#include "automation/bstr.h"
#include "automation/number_parser.h"
#include "automation/safearray.h"
#include "platform/rounding.h"

namespace {

using velto::automation::ArrayElementSize;
using velto::automation::Number;
using velto::automation::ParseNumber;

// ---------------------------------------------------------------------------------------------
// VARIANT type rules

bool IsScalarType(VARTYPE base) {
  // These types may stand alone in a VARIANT. That is wider than what can be converted: currency,
  // dates, error codes and 64-bit integers can be copied and cleared, but IsConvertible refuses
  // them.
  switch (base) {
    case VT_EMPTY:
    case VT_NULL:
    case VT_I2:
    case VT_I4:
    case VT_R4:
    case VT_R8:
    case VT_CY:
    case VT_DATE:
    case VT_BSTR:
    case VT_ERROR:
    case VT_BOOL:
    case VT_I1:
    case VT_UI1:
    case VT_UI2:
    case VT_UI4:
    case VT_I8:
    case VT_UI8:
    case VT_INT:
    case VT_UINT: return true;
    default: return false;
  }
}

bool IsValidType(VARTYPE vt) {
  VARTYPE base = vt & VT_TYPEMASK;
  VARTYPE flags = vt & ~VT_TYPEMASK;
  // Flag bits other than VT_ARRAY and VT_BYREF make the type invalid.
  if (flags & ~(VT_ARRAY | VT_BYREF)) return false;
  // This covers arrays held by reference too. VT_BYREF|VT_ARRAY|VT_UI1 has base VT_UI1, whose
  // element size is 1, so it passes.
  if (flags & VT_ARRAY) return ArrayElementSize(base) != 0;
  // A VARIANT may be referred to but not nested directly, and there is nothing to point at for
  // VT_EMPTY or VT_NULL.
  if (flags & VT_BYREF) return base == VT_VARIANT || (IsScalarType(base) && base != VT_EMPTY && base != VT_NULL);
  return IsScalarType(base);
}

// A shallow VARIANT holding the value a reference points to (one level; VT_BYREF|VT_VARIANT is
// followed to the VARIANT it names, which must not itself be a reference to a VARIANT).
HRESULT Dereference(const VARIANT& src, VARIANT& value) {
  VariantInit(&value);
  if (!(src.vt & VT_BYREF)) {
    // The result shares its string or array with the source, so callers must copy it and never
    // clear it.
    value = src;
    return S_OK;
  }
  if (!src.byref) return E_INVALIDARG;
  VARTYPE target = src.vt & ~VT_BYREF;
  if (target == VT_VARIANT) {
    const VARIANT& inner = *src.pvarVal;
    // Refusing a second VARIANT reference limits the recursion to one more step and stops a
    // VARIANT that names itself from looping. A reference to a plain type, such as VT_BYREF|VT_I4,
    // is still followed.
    if (inner.vt == (VT_BYREF | VT_VARIANT)) return E_INVALIDARG;
    return Dereference(inner, value);
  }
  value.vt = target;
  if (target & VT_ARRAY) {
    value.parray = *src.pparray;
  } else if (target == VT_BSTR) {
    value.bstrVal = *src.pbstrVal;
  } else {
    // The union members all start at the same address, so copying the type's own size fills the
    // right one.
    std::memcpy(&value.llVal, src.byref, ArrayElementSize(target));
  }
  return S_OK;
}

bool IsConvertibleNumeric(VARTYPE vt) {
  switch (vt) {
    case VT_I1:
    case VT_UI1:
    case VT_I2:
    case VT_UI2:
    case VT_I4:
    case VT_UI4:
    case VT_INT:
    case VT_UINT:
    case VT_R4:
    case VT_R8:
    case VT_BOOL: return true;
    default: return false;
  }
}

Number NumberOf(const VARIANT& v) {
  Number n;
  switch (v.vt) {
    case VT_I1: n.integer = v.cVal; break;
    case VT_UI1: n.integer = v.bVal; break;
    case VT_I2: n.integer = v.iVal; break;
    case VT_UI2: n.integer = v.uiVal; break;
    case VT_I4: n.integer = v.lVal; break;
    case VT_UI4: n.integer = v.ulVal; break;
    case VT_INT: n.integer = v.intVal; break;
    case VT_UINT: n.integer = v.uintVal; break;
    // Any nonzero boolean is normalized, so a stored 1 counts as -1 and is also printed as "-1".
    case VT_BOOL: n.integer = v.boolVal ? VARIANT_TRUE : VARIANT_FALSE; break;
    case VT_R4: n.real = true, n.value = v.fltVal; break;
    case VT_R8: n.real = true, n.value = v.dblVal; break;
    default: break;  // VT_EMPTY: zero
  }
  return n;
}

// The integer a real rounds to, halves to even (the default rounding mode); false for values no int64 can hold.
bool RoundToInteger(double value, int64_t& out) {
  if (!std::isfinite(value)) return false;
  double r = velto::platform::NearestEven(value);
  if (r < -9.2e18 || r > 9.2e18) return false;
  out = static_cast<int64_t>(r);
  return true;
}

template <typename T>
bool InRange(int64_t v) {
  // Both limits are widened to int64, which is exact for the types of up to 32 bits used here.
  return v >= static_cast<int64_t>(std::numeric_limits<T>::min()) && v <= static_cast<int64_t>(std::numeric_limits<T>::max());
}

// Stores `n` as type `vt` in `out`; DISP_E_OVERFLOW when it does not fit.
HRESULT StoreNumber(const Number& n, VARTYPE source, VARTYPE vt, VARIANT& out) {
  VariantInit(&out);
  // The type is set before the range checks, so a failed call leaves it in `out`. These types own
  // nothing, so clearing the result is still correct.
  out.vt = vt;
  if (vt == VT_R8) return out.dblVal = n.real ? n.value : static_cast<double>(n.integer), S_OK;
  if (vt == VT_R4) {
    double v = n.real ? n.value : static_cast<double>(n.integer);
    // Infinity fails this test, while a NaN compares false and is stored.
    if (std::fabs(v) > std::numeric_limits<float>::max()) return DISP_E_OVERFLOW;
    return out.fltVal = static_cast<float>(v), S_OK;
  }
  if (vt == VT_BOOL) {
    // The test comes before any rounding, so 0.4 is true although it would round to 0.
    bool set = n.real ? n.value != 0 : n.integer != 0;
    return out.boolVal = set ? VARIANT_TRUE : VARIANT_FALSE, S_OK;
  }
  int64_t v = n.integer;
  if (n.real && !RoundToInteger(n.value, v)) return DISP_E_OVERFLOW;
  // As on the platform, a true boolean is all ones in an unsigned type, not an overflow.
  bool wrap = source == VT_BOOL;
  // True arrives as -1, so with `wrap` it becomes 255, 65535 or 4294967295 by target width. The
  // same -1 from a VT_I2 overflows in those types.
  switch (vt) {
    case VT_I1: return InRange<int8_t>(v) ? (out.cVal = static_cast<CHAR>(v), S_OK) : DISP_E_OVERFLOW;
    case VT_UI1:
      return (wrap || InRange<uint8_t>(v)) ? (out.bVal = static_cast<BYTE>(v), S_OK) : DISP_E_OVERFLOW;
    case VT_I2: return InRange<int16_t>(v) ? (out.iVal = static_cast<SHORT>(v), S_OK) : DISP_E_OVERFLOW;
    case VT_UI2:
      return (wrap || InRange<uint16_t>(v)) ? (out.uiVal = static_cast<USHORT>(v), S_OK) : DISP_E_OVERFLOW;
    case VT_I4:
    case VT_INT: return InRange<int32_t>(v) ? (out.lVal = static_cast<LONG>(v), S_OK) : DISP_E_OVERFLOW;
    case VT_UI4:
    case VT_UINT:
      return (wrap || InRange<uint32_t>(v)) ? (out.ulVal = static_cast<ULONG>(v), S_OK) : DISP_E_OVERFLOW;
    default: return DISP_E_BADVARTYPE;
  }
}

HRESULT FormatNumber(const VARIANT& v, USHORT flags, VARIANT& out) {
  char text[64];
  Number n = NumberOf(v);
  if (v.vt == VT_BOOL && (flags & VARIANT_ALPHABOOL)) {
    std::snprintf(text, sizeof text, "%s", v.boolVal ? "True" : "False");
  } else if (v.vt == VT_R4) {
    // A float has about seven significant digits. With the 15 used for doubles, 0.1f would come
    // out as 0.100000001490116.
    std::snprintf(text, sizeof text, "%.7G", static_cast<double>(v.fltVal));
  } else if (n.real) {
    std::snprintf(text, sizeof text, "%.15G", n.value);
  } else if (v.vt == VT_EMPTY) {
    text[0] = 0;
  } else {
    std::snprintf(text, sizeof text, "%lld", static_cast<long long>(n.integer));
  }
  // The formatted text is ASCII, so each char widens directly to one UTF-16 unit.
  std::u16string wide(text, text + std::strlen(text));
  VariantInit(&out);
  out.vt = VT_BSTR;
  out.bstrVal = SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
  // Null means failure even for the zero-length text that VT_EMPTY produces.
  return out.bstrVal ? S_OK : E_OUTOFMEMORY;
}

bool IsConvertible(VARTYPE vt) { return vt == VT_EMPTY || vt == VT_BSTR || IsConvertibleNumeric(vt); }

}  // namespace

void VariantInit(VARIANTARG* pvarg) {
  std::memset(pvarg, 0, sizeof *pvarg);
  pvarg->vt = VT_EMPTY;
}

HRESULT VariantClear(VARIANTARG* pvarg) {
  if (!pvarg) return E_INVALIDARG;
  VARTYPE vt = pvarg->vt;
  // The argument must be initialized, because its type decides what is freed.
  if (!IsValidType(vt)) return DISP_E_BADVARTYPE;
  if (!(vt & VT_BYREF)) {
    if (vt & VT_ARRAY) {
      // If the array is locked, the VARIANT keeps its type and pointer and can be cleared again
      // later.
      if (HRESULT hr = SafeArrayDestroy(pvarg->parray); FAILED(hr)) return hr;
    } else if (vt == VT_BSTR) {
      SysFreeString(pvarg->bstrVal);
    }
  }
  pvarg->vt = VT_EMPTY;
  pvarg->llVal = 0;
  return S_OK;
}

HRESULT VariantCopy(VARIANTARG* pvargDest, const VARIANTARG* pvargSrc) {
  if (!pvargDest || !pvargSrc) return E_INVALIDARG;
  if (!IsValidType(pvargSrc->vt)) return DISP_E_BADVARTYPE;
  if (pvargDest == pvargSrc) return S_OK;
  // The new value is completed before the destination is touched. A failed copy therefore leaves
  // the destination as it was, and the source may lie inside an array that the destination owns.
  // For a reference only the pointer is copied, so both VARIANTs name the same data.
  VARIANT copy = *pvargSrc;
  if (!(copy.vt & VT_BYREF)) {
    if (copy.vt & VT_ARRAY) {
      if (HRESULT hr = SafeArrayCopy(pvargSrc->parray, &copy.parray); FAILED(hr)) return hr;
    } else if (copy.vt == VT_BSTR && pvargSrc->bstrVal) {
      BSTR from = pvargSrc->bstrVal;
      copy.bstrVal = SysAllocStringByteLen(reinterpret_cast<char*>(from), SysStringByteLen(from));
      if (!copy.bstrVal) return E_OUTOFMEMORY;
    }
  }
  if (HRESULT hr = VariantClear(pvargDest); FAILED(hr)) {
    // The destination could not be released, for example because its array is locked, so the new
    // copy has no owner and is freed here.
    VariantClear(&copy);
    return hr;
  }
  *pvargDest = copy;
  return S_OK;
}

HRESULT VariantCopyInd(VARIANT* pvarDest, const VARIANTARG* pvargSrc) {
  if (!pvarDest || !pvargSrc) return E_INVALIDARG;
  if (!IsValidType(pvargSrc->vt)) return DISP_E_BADVARTYPE;
  if (!(pvargSrc->vt & VT_BYREF)) return VariantCopy(pvarDest, pvargSrc);
  VARIANT value;
  if (HRESULT hr = Dereference(*pvargSrc, value); FAILED(hr)) return hr;
  // `value` is only a borrowed view, so a full copy is taken before the destination is cleared.
  // Source and destination may be the same VARIANT; its reference is then replaced by an owned
  // value.
  VARIANT copy;
  VariantInit(&copy);
  if (HRESULT hr = VariantCopy(&copy, &value); FAILED(hr)) return hr;
  if (HRESULT hr = VariantClear(pvarDest); FAILED(hr)) {
    VariantClear(&copy);
    return hr;
  }
  *pvarDest = copy;
  return S_OK;
}

HRESULT VariantChangeType(VARIANTARG* pvargDest, const VARIANTARG* pvarSrc, USHORT wFlags, VARTYPE vt) {
  if (!pvargDest || !pvarSrc) return E_INVALIDARG;
  if (!IsValidType(pvarSrc->vt)) return DISP_E_BADVARTYPE;
  if (!IsConvertible(vt)) return DISP_E_BADVARTYPE;
  VARIANT value;
  if (HRESULT hr = Dereference(*pvarSrc, value); FAILED(hr)) return hr;
  // Arrays and VT_NULL are known types without a conversion, so they are tested before
  // IsConvertible, which would report them as bad types.
  if (value.vt & VT_ARRAY || value.vt == VT_NULL) return DISP_E_TYPEMISMATCH;
  if (!IsConvertible(value.vt)) return DISP_E_BADVARTYPE;

  // The conversion is built separately, so it can be done in place and a failure leaves the
  // destination unchanged.
  VARIANT result;
  VariantInit(&result);
  HRESULT hr = S_OK;
  if (value.vt == vt) {
    if (pvargDest == pvarSrc) return S_OK;
    hr = VariantCopy(&result, &value);
  } else if (vt == VT_EMPTY) {
    hr = S_OK;
  } else if (vt == VT_BSTR) {
    // A string source with this target was handled by the equal-type case, so FormatNumber
    // receives only numbers, booleans and VT_EMPTY.
    hr = FormatNumber(value, wFlags, result);
  } else if (value.vt == VT_BSTR) {
    Number n;
    hr = ParseNumber(value.bstrVal, vt, n);
    // Passing VT_BSTR as the source turns off the boolean wrap: the text "-1" overflows in VT_UI1,
    // where a true boolean gives 255.
    if (SUCCEEDED(hr)) hr = StoreNumber(n, VT_BSTR, vt, result);
  } else {
    // VT_EMPTY counts as zero here, so it becomes 0 or false.
    hr = StoreNumber(NumberOf(value), value.vt, vt, result);
  }
  if (FAILED(hr)) {
    VariantClear(&result);
    return hr;
  }
  // Nothing of the source is read after this point, which is what makes clearing it safe when it
  // is also the destination.
  if (HRESULT clear = VariantClear(pvargDest); FAILED(clear)) {
    VariantClear(&result);
    return clear;
  }
  *pvargDest = result;
  return S_OK;
}

#endif  // !_WIN32
