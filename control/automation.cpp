// The automation subset off Windows: BSTR allocation, SAFEARRAY storage and locking, VARIANT
// lifetime and the numeric/boolean/string conversions of VariantChangeType.
#include "control/automation.h"

#ifndef _WIN32

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <string>

namespace {

// ---------------------------------------------------------------------------------------------
// BSTR

constexpr size_t kBstrPrefix = sizeof(uint32_t);
// Keeps the byte count well inside the 32-bit length prefix and leaves room for the prefix and
// terminator.
constexpr uint64_t kMaxBstrBytes = 0x7FFFFFF0u;

// A BSTR points at its first character, with the length prefix four bytes before it. That address
// is also the start of the allocated block, so it is the one to pass to free.
uint32_t* BstrHeader(BSTR text) { return reinterpret_cast<uint32_t*>(reinterpret_cast<char*>(text) - kBstrPrefix); }

// Every BSTR here is made by this function. The length is 64-bit so that the limit sees the true
// size: 0x80000000 characters are 0x100000000 bytes, which would be 0 in 32 bits. Null bytes with
// a length give a zero-filled string of that length, and length 0 gives a real, empty BSTR, not
// null.
BSTR AllocBstrBytes(const void* bytes, uint64_t byte_length) {
  if (byte_length > kMaxBstrBytes) return nullptr;
  // Prefix, the bytes, and a two-byte NUL (plus one spare so odd byte lengths stay terminated).
  char* block = static_cast<char*>(std::calloc(1, kBstrPrefix + byte_length + sizeof(OLECHAR) + 1));
  if (!block) return nullptr;
  uint32_t length = static_cast<uint32_t>(byte_length);
  std::memcpy(block, &length, sizeof length);
  if (bytes && byte_length) std::memcpy(block + kBstrPrefix, bytes, byte_length);
  return reinterpret_cast<BSTR>(block + kBstrPrefix);
}

// ---------------------------------------------------------------------------------------------
// SAFEARRAY storage: a prefix holding the element type sits before the descriptor, as on the
// platform (FADF_HAVEVARTYPE); the descriptor carries cDims bounds.

constexpr size_t kArrayPrefix = 16;
constexpr ULONG kMaxLocks = 0xFFFF;
// Limits the element storage of one array, whatever its number of dimensions.
constexpr uint64_t kMaxArrayBytes = 0x7FFFFFFFu;

// The type sits in the last four bytes of the prefix, just before the descriptor. It can be read
// only on descriptors from AllocDescriptor, which is what FADF_HAVEVARTYPE tells
// SafeArrayGetVartype.
VARTYPE& ArrayVartype(SAFEARRAY* psa) {
  return *reinterpret_cast<VARTYPE*>(reinterpret_cast<char*>(psa) - sizeof(uint32_t));
}

// Element size by type; 0 for a type an array cannot hold here.
ULONG ElementSize(VARTYPE vt) {
  // The sizes serve three purposes: the cell size in SafeArrayCreate, the test for a legal array
  // type in IsValidType, and the number of bytes Dereference copies. A type added here therefore
  // becomes valid in arrays as well.
  switch (vt) {
    case VT_I1:
    case VT_UI1: return 1;
    case VT_I2:
    case VT_UI2:
    case VT_BOOL: return 2;
    case VT_I4:
    case VT_UI4:
    case VT_INT:
    case VT_UINT:
    case VT_R4:
    case VT_ERROR: return 4;
    case VT_R8:
    case VT_CY:
    case VT_DATE:
    case VT_I8:
    case VT_UI8: return 8;
    case VT_BSTR: return sizeof(BSTR);
    case VT_VARIANT: return sizeof(VARIANT);
    default: return 0;
  }
}

// One dimension of zero elements makes the whole count 0, so loops over the elements do nothing.
uint64_t ElementCount(const SAFEARRAY* psa) {
  uint64_t count = 1;
  for (USHORT i = 0; i < psa->cDims; ++i) count *= psa->rgsabound[i].cElements;
  return count;
}

// SAFEARRAY already contains one bound, so only cDims - 1 more are added; cDims must be at least
// 1, which SafeArrayCreate checks. The block is zeroed, so a new array has no locks, no features
// and no data.
SAFEARRAY* AllocDescriptor(UINT cDims) {
  size_t size = kArrayPrefix + sizeof(SAFEARRAY) + (cDims - 1) * sizeof(SAFEARRAYBOUND);
  char* block = static_cast<char*>(std::calloc(1, size));
  return block ? reinterpret_cast<SAFEARRAY*>(block + kArrayPrefix) : nullptr;
}

// Steps back over the prefix to the address calloc returned. The element storage is a separate
// block that the caller frees first.
void FreeDescriptor(SAFEARRAY* psa) { std::free(reinterpret_cast<char*>(psa) - kArrayPrefix); }

// Releases what the elements own (BSTRs, VARIANT contents).
void ReleaseElements(SAFEARRAY* psa) {
  // Frees what the cells point to but not the storage itself. Null BSTRs are allowed, and arrays
  // of plain numbers own nothing, so neither branch applies to them.
  if (!psa->pvData) return;
  uint64_t count = ElementCount(psa);
  if (psa->fFeatures & FADF_BSTR) {
    BSTR* items = static_cast<BSTR*>(psa->pvData);
    for (uint64_t i = 0; i < count; ++i) SysFreeString(items[i]);
  } else if (psa->fFeatures & FADF_VARIANT) {
    VARIANT* items = static_cast<VARIANT*>(psa->pvData);
    for (uint64_t i = 0; i < count; ++i) VariantClear(&items[i]);
  }
}

// ---------------------------------------------------------------------------------------------
// VARIANT type rules

bool IsScalarType(VARTYPE base) {
  // VT_VARIANT is left out on purpose: a VARIANT may hold another only by reference or in an
  // array, and IsValidType allows those two cases separately.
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

// Splits the type into its base and its flags. VariantClear and VariantCopy rely on this check
// before they treat the union as a pointer, so a VARIANT with a nonsense type is refused, not
// freed.
bool IsValidType(VARTYPE vt) {
  VARTYPE base = vt & VT_TYPEMASK;
  VARTYPE flags = vt & ~VT_TYPEMASK;
  if (flags & ~(VT_ARRAY | VT_BYREF)) return false;
  // Tested before VT_BYREF, so a reference to an array follows the same rule: the element type
  // must have a size. An array of VT_VARIANT passes, an array of VT_EMPTY does not.
  if (flags & VT_ARRAY) return ElementSize(base) != 0;
  if (flags & VT_BYREF) return base == VT_VARIANT || (IsScalarType(base) && base != VT_EMPTY && base != VT_NULL);
  return IsScalarType(base);
}

// A shallow VARIANT holding the value a reference points to (one level; VT_BYREF|VT_VARIANT is
// followed to the VARIANT it names, which must not itself be a reference to a VARIANT).
HRESULT Dereference(const VARIANT& src, VARIANT& value) {
  // The result only borrows: its BSTR or array still belongs to the source. Callers must copy it
  // and never pass it to VariantClear, which would free the owner's data.
  VariantInit(&value);
  if (!(src.vt & VT_BYREF)) {
    value = src;
    return S_OK;
  }
  if (!src.byref) return E_INVALIDARG;
  VARTYPE target = src.vt & ~VT_BYREF;
  if (target == VT_VARIANT) {
    const VARIANT& inner = *src.pvarVal;
    if (inner.vt == (VT_BYREF | VT_VARIANT)) return E_INVALIDARG;
    // Goes at most one level deeper, because the inner VARIANT has just been shown not to be a
    // reference to a VARIANT.
    return Dereference(inner, value);
  }
  value.vt = target;
  if (target & VT_ARRAY) {
    value.parray = *src.pparray;
  } else if (target == VT_BSTR) {
    value.bstrVal = *src.pbstrVal;
  } else {
    // All union members start at the same address, so copying the type's size fills the right one.
    // VariantInit has zeroed the rest.
    std::memcpy(&value.llVal, src.byref, ElementSize(target));
  }
  return S_OK;
}

// ---------------------------------------------------------------------------------------------
// VariantChangeType: numbers travel as int64 when integral, as double when real.

struct Number {
  // Selects the field that counts: value when true, integer when false. The other stays at zero.
  bool real = false;
  int64_t integer = 0;
  double value = 0;
};

// Narrower than IsScalarType: currency, dates, error codes and 64-bit integers can be held and
// copied, but VariantChangeType answers DISP_E_BADVARTYPE for them, as source or target.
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
    // Any nonzero boolean is brought to VARIANT_TRUE, which is -1, so a stray 1 converts to the
    // same number as a proper true.
    case VT_BOOL: n.integer = v.boolVal ? VARIANT_TRUE : VARIANT_FALSE; break;
    case VT_R4: n.real = true, n.value = v.fltVal; break;
    case VT_R8: n.real = true, n.value = v.dblVal; break;
    default: break;  // VT_EMPTY: zero
  }
  return n;
}

// Text as ASCII; false when it holds anything else (no number can be made of it).
bool AsciiOf(BSTR text, std::string& out) {
  // Uses the stored length, not a terminator, so an embedded NUL is found and refused. A null BSTR
  // has length 0 and gives empty text.
  for (UINT i = 0, n = SysStringLen(text); i < n; ++i) {
    if (text[i] == 0 || text[i] > 0x7F) return false;
    out += static_cast<char>(text[i]);
  }
  return true;
}

std::string Trimmed(const std::string& s) {
  // Removes blanks and tabs only. Text made up of nothing else becomes empty, which ParseNumber
  // then refuses for having no digits.
  size_t b = s.find_first_not_of(" \t");
  if (b == std::string::npos) return {};
  size_t e = s.find_last_not_of(" \t");
  return s.substr(b, e - b + 1);
}

bool EqualsIgnoringCase(const std::string& a, const char* b) {
  if (a.size() != std::strlen(b)) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    // The casts are needed because tolower is undefined for negative char values.
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

// Decimal numbers with optional sign, fraction and exponent; "&H" hexadecimal and "&O" octal.
HRESULT ParseNumber(BSTR text, VARTYPE target, Number& n) {
  std::string raw;
  if (!AsciiOf(text, raw)) return DISP_E_TYPEMISMATCH;
  std::string s = Trimmed(raw);
  // The two words count only when a boolean is wanted; for a numeric target "True" is a type
  // mismatch. Other text goes on as a number, so "2" also becomes true in StoreNumber.
  if (target == VT_BOOL) {
    if (EqualsIgnoringCase(s, "true")) return n.integer = VARIANT_TRUE, S_OK;
    if (EqualsIgnoringCase(s, "false")) return n.integer = VARIANT_FALSE, S_OK;
  }
  // Needs at least one character after the prefix. A bare "&H" falls through to the decimal scan
  // and fails there.
  if (s.size() > 2 && s[0] == '&' && (s[1] == 'H' || s[1] == 'h' || s[1] == 'O' || s[1] == 'o')) {
    int base = (s[1] == 'H' || s[1] == 'h') ? 16 : 8;
    const char* digits = s.c_str() + 2;
    char* end = nullptr;
    errno = 0;
    // strtoull would accept a sign itself, so one right after the prefix is refused by hand. A
    // digit outside the base leaves *end nonzero, as in "&O8". Values up to 0xFFFF are read as 16
    // bits, larger ones as 32: "&HFFFF" gives -1, "&H10000" gives 65536 and "&HFFFFFFFF" gives -1
    // again.
    unsigned long long v = std::strtoull(digits, &end, base);
    if (*end || *digits == '-' || *digits == '+' || errno == ERANGE || v > 0xFFFFFFFFull) return DISP_E_TYPEMISMATCH;
    // As on the platform, a hexadecimal literal is a 16- or 32-bit pattern and may read negative.
    n.integer = v <= 0xFFFF ? static_cast<int16_t>(v) : static_cast<int32_t>(static_cast<uint32_t>(v));
    return S_OK;
  }
  // The grammar is checked by hand before strtod runs, because strtod also accepts "inf", "nan"
  // and "0x" forms. Digits may stand on either side of the point, so ".5" and "5." pass while "."
  // fails.
  size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  bool digits = false;
  while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i, digits = true;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i, digits = true;
  }
  if (!digits) return DISP_E_TYPEMISMATCH;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    bool exp_digits = false;
    while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i, exp_digits = true;
    // An exponent mark without digits, as in "1e", is an error, not the number 1.
    if (!exp_digits) return DISP_E_TYPEMISMATCH;
  }
  if (i != s.size()) return DISP_E_TYPEMISMATCH;
  // Decimal text travels as a real even when it is whole, so StoreNumber does the rounding and the
  // range check: "2.5" becomes 2 as VT_I2, and "40000" overflows it.
  n.real = true;
  n.value = std::strtod(s.c_str(), nullptr);
  // strtod returns infinity for text such as "1e999", which is reported as overflow, not as a
  // mismatch.
  if (!std::isfinite(n.value)) return DISP_E_OVERFLOW;
  return S_OK;
}

// The integer a real rounds to, halves to even (the default rounding mode); false for values no int64 can hold.
bool RoundToInteger(double value, int64_t& out) {
  if (!std::isfinite(value)) return false;
  // With halves to even, 2.5 gives 2 and 3.5 gives 4.
  double r = std::nearbyint(value);
  // The limit lies a little below 2^63, about 9.223e18, because casting a double outside the int64
  // range is undefined.
  if (r < -9.2e18 || r > 9.2e18) return false;
  out = static_cast<int64_t>(r);
  return true;
}

// Compares as int64, so T may be at most 32 bits wide if unsigned; the maximum of a 64-bit
// unsigned type would turn negative in the cast.
template <typename T>
bool InRange(int64_t v) {
  return v >= static_cast<int64_t>(std::numeric_limits<T>::min()) && v <= static_cast<int64_t>(std::numeric_limits<T>::max());
}

// Stores `n` as type `vt` in `out`; DISP_E_OVERFLOW when it does not fit.
HRESULT StoreNumber(const Number& n, VARTYPE source, VARTYPE vt, VARIANT& out) {
  // The type is set before the range checks, so after an overflow the result has the target type
  // and a zero value. The caller can still clear it, since numbers own nothing.
  VariantInit(&out);
  out.vt = vt;
  if (vt == VT_R8) return out.dblVal = n.real ? n.value : static_cast<double>(n.integer), S_OK;
  if (vt == VT_R4) {
    double v = n.real ? n.value : static_cast<double>(n.integer);
    // Checked while still a double, since narrowing a value beyond float's range is undefined.
    if (std::fabs(v) > std::numeric_limits<float>::max()) return DISP_E_OVERFLOW;
    return out.fltVal = static_cast<float>(v), S_OK;
  }
  if (vt == VT_BOOL) {
    // Tests the value before any rounding, so 0.4 is true although it would round to the integer
    // 0.
    bool set = n.real ? n.value != 0 : n.integer != 0;
    return out.boolVal = set ? VARIANT_TRUE : VARIANT_FALSE, S_OK;
  }
  int64_t v = n.integer;
  // Rounding comes before the range check: for VT_UI1, 255.4 becomes 255 and fits, while 255.5
  // becomes 256 and overflows.
  if (n.real && !RoundToInteger(n.value, v)) return DISP_E_OVERFLOW;
  // As on the platform, a true boolean is all ones in an unsigned type, not an overflow.
  bool wrap = source == VT_BOOL;
  // Each case checks the target's range before it narrows. A boolean source holds only 0 or -1, so
  // wrapping yields 0 or all ones: 255 for VT_UI1, 65535 for VT_UI2. Signed types hold -1 as it
  // is.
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

// Makes a new BSTR that `out` owns. A boolean reads "True" or "False" only with VARIANT_ALPHABOOL;
// without it, it is printed as the number -1 or 0.
HRESULT FormatNumber(const VARIANT& v, USHORT flags, VARIANT& out) {
  char text[64];
  Number n = NumberOf(v);
  if (v.vt == VT_BOOL && (flags & VARIANT_ALPHABOOL)) {
    std::snprintf(text, sizeof text, "%s", v.boolVal ? "True" : "False");
  } else if (v.vt == VT_R4) {
    // Seven digits are what a float holds reliably: 0.1 stored as float prints as 0.1, where
    // fifteen digits would show 0.100000001490116. Larger numbers switch to an exponent, so
    // 123456789 becomes 1.234568E+08.
    std::snprintf(text, sizeof text, "%.7G", static_cast<double>(v.fltVal));
  } else if (n.real) {
    std::snprintf(text, sizeof text, "%.15G", n.value);
  } else if (v.vt == VT_EMPTY) {
    // Empty becomes a string of length zero, not "0". The allocation still returns a pointer, so
    // the null check below means lack of memory only.
    text[0] = 0;
  } else {
    std::snprintf(text, sizeof text, "%lld", static_cast<long long>(n.integer));
  }
  // The text is plain ASCII, so widening each char to one UTF-16 unit is enough.
  std::u16string wide(text, text + std::strlen(text));
  VariantInit(&out);
  out.vt = VT_BSTR;
  out.bstrVal = SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
  return out.bstrVal ? S_OK : E_OUTOFMEMORY;
}

bool IsConvertible(VARTYPE vt) { return vt == VT_EMPTY || vt == VT_BSTR || IsConvertibleNumeric(vt); }

}  // namespace

// ---------------------------------------------------------------------------------------------

BSTR SysAllocString(const OLECHAR* text) {
  // Null stays null, while an empty string gets its own BSTR of length 0.
  if (!text) return nullptr;
  size_t length = 0;
  while (text[length]) ++length;
  return AllocBstrBytes(text, static_cast<uint64_t>(length) * sizeof(OLECHAR));
}

// Takes the length as given and looks for no terminator, so embedded NULs are kept.
BSTR SysAllocStringLen(const OLECHAR* text, UINT length) {
  return AllocBstrBytes(text, static_cast<uint64_t>(length) * sizeof(OLECHAR));
}

// The length may be odd. With 5 bytes SysStringByteLen gives 5 and SysStringLen gives 2, so copies
// in this code go by bytes to lose nothing.
BSTR SysAllocStringByteLen(const char* bytes, UINT byte_length) { return AllocBstrBytes(bytes, byte_length); }

void SysFreeString(BSTR text) {
  if (text) std::free(BstrHeader(text));
}

UINT SysStringLen(BSTR text) { return text ? *BstrHeader(text) / sizeof(OLECHAR) : 0; }

UINT SysStringByteLen(BSTR text) { return text ? *BstrHeader(text) : 0; }

SAFEARRAY* SafeArrayCreate(VARTYPE vt, UINT cDims, SAFEARRAYBOUND* rgsabound) {
  ULONG size = ElementSize(vt);
  // cDims is stored in a USHORT, hence the upper limit. A type without an element size cannot be
  // stored.
  if (cDims == 0 || cDims > 0xFFFF || !rgsabound || size == 0) return nullptr;
  uint64_t count = 1;
  for (UINT i = 0; i < cDims; ++i) {
    count *= rgsabound[i].cElements;
    // Checked after every factor, so the product cannot wrap: the earlier total is below 2^31 and
    // the next factor below 2^32, which together fit in 64 bits.
    if (count * size > kMaxArrayBytes) return nullptr;
  }
  SAFEARRAY* psa = AllocDescriptor(cDims);
  if (!psa) return nullptr;
  psa->cDims = static_cast<USHORT>(cDims);
  psa->cbElements = size;
  psa->fFeatures = FADF_HAVEVARTYPE;
  if (vt == VT_BSTR) psa->fFeatures |= FADF_BSTR;
  if (vt == VT_VARIANT) psa->fFeatures |= FADF_VARIANT;
  ArrayVartype(psa) = vt;
  // The caller lists the dimensions left to right; they are kept right to left.
  for (UINT i = 0; i < cDims; ++i) psa->rgsabound[cDims - 1 - i] = rgsabound[i];
  // Zeroed storage, never null, so that even an empty array hands out a valid pointer.
  psa->pvData = std::calloc(1, count > 0 ? count * size : 1);
  if (!psa->pvData) {
    FreeDescriptor(psa);
    return nullptr;
  }
  if (vt == VT_VARIANT) {
    VARIANT* items = static_cast<VARIANT*>(psa->pvData);
    for (uint64_t i = 0; i < count; ++i) VariantInit(&items[i]);
  }
  return psa;
}

SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, LONG lLbound, ULONG cElements) {
  SAFEARRAYBOUND bound{cElements, lLbound};
  return SafeArrayCreate(vt, 1, &bound);
}

HRESULT SafeArrayDestroy(SAFEARRAY* psa) {
  if (!psa) return S_OK;
  // A locked array is left wholly intact, because someone may still hold the data pointer from
  // SafeArrayAccessData.
  if (psa->cLocks > 0) return DISP_E_ARRAYISLOCKED;
  // The order matters: releasing the elements reads both the bounds and the storage, and the
  // storage pointer is in the descriptor, which goes last.
  ReleaseElements(psa);
  std::free(psa->pvData);
  FreeDescriptor(psa);
  return S_OK;
}

HRESULT SafeArrayCopy(SAFEARRAY* psa, SAFEARRAY** ppsaOut) {
  if (!ppsaOut) return E_INVALIDARG;
  *ppsaOut = nullptr;
  // Copying no array succeeds and yields null, so a VARIANT with a null array can be copied too.
  if (!psa) return S_OK;
  VARTYPE vt = VT_EMPTY;
  if (FAILED(SafeArrayGetVartype(psa, &vt))) return E_INVALIDARG;
  SAFEARRAYBOUND bounds[64];
  if (psa->cDims > 64) return E_INVALIDARG;
  // Turns the stored order back into the caller's order, because SafeArrayCreate reverses it
  // again. Without this a 3 by 4 array would be copied as 4 by 3.
  for (USHORT i = 0; i < psa->cDims; ++i) bounds[i] = psa->rgsabound[psa->cDims - 1 - i];
  SAFEARRAY* copy = SafeArrayCreate(vt, psa->cDims, bounds);
  if (!copy) return E_OUTOFMEMORY;
  uint64_t count = ElementCount(psa);
  if (vt == VT_BSTR) {
    BSTR* from = static_cast<BSTR*>(psa->pvData);
    BSTR* to = static_cast<BSTR*>(copy->pvData);
    for (uint64_t i = 0; i < count; ++i) {
      // Null strings stay null in the zeroed copy. If an allocation fails, the cells not yet
      // reached are still null, so destroying the half-filled copy frees just what was made.
      if (from[i] && !(to[i] = SysAllocStringByteLen(reinterpret_cast<char*>(from[i]), SysStringByteLen(from[i])))) {
        SafeArrayDestroy(copy);
        return E_OUTOFMEMORY;
      }
    }
  } else if (vt == VT_VARIANT) {
    VARIANT* from = static_cast<VARIANT*>(psa->pvData);
    VARIANT* to = static_cast<VARIANT*>(copy->pvData);
    for (uint64_t i = 0; i < count; ++i) {
      // Each cell is copied in depth, including nested arrays; the cells not yet reached are
      // VT_EMPTY, so the copy can be destroyed at any point.
      if (HRESULT hr = VariantCopy(&to[i], &from[i]); FAILED(hr)) {
        SafeArrayDestroy(copy);
        return hr;
      }
    }
  } else if (count) {
    std::memcpy(copy->pvData, psa->pvData, count * psa->cbElements);
  }
  *ppsaOut = copy;
  return S_OK;
}

UINT SafeArrayGetDim(SAFEARRAY* psa) { return psa ? psa->cDims : 0; }

UINT SafeArrayGetElemsize(SAFEARRAY* psa) { return psa ? psa->cbElements : 0; }

HRESULT SafeArrayGetVartype(SAFEARRAY* psa, VARTYPE* pvt) {
  if (!psa || !pvt) return E_INVALIDARG;
  // Arrays from SafeArrayCreate end here. The flags below can still name the type of a descriptor
  // that lacks the stored one, but a plain numeric array without it cannot be identified.
  if (psa->fFeatures & FADF_HAVEVARTYPE) return *pvt = ArrayVartype(psa), S_OK;
  if (psa->fFeatures & FADF_BSTR) return *pvt = VT_BSTR, S_OK;
  if (psa->fFeatures & FADF_VARIANT) return *pvt = VT_VARIANT, S_OK;
  return E_INVALIDARG;
}

HRESULT SafeArrayGetLBound(SAFEARRAY* psa, UINT nDim, LONG* plLbound) {
  if (!psa || !plLbound) return E_INVALIDARG;
  // Dimensions are numbered from 1, leftmost first, but stored in reverse: of two dimensions,
  // number 1 is rgsabound[1] and number 2 is rgsabound[0].
  if (nDim == 0 || nDim > psa->cDims) return DISP_E_BADINDEX;
  *plLbound = psa->rgsabound[psa->cDims - nDim].lLbound;
  return S_OK;
}

HRESULT SafeArrayGetUBound(SAFEARRAY* psa, UINT nDim, LONG* plUbound) {
  if (!psa || !plUbound) return E_INVALIDARG;
  if (nDim == 0 || nDim > psa->cDims) return DISP_E_BADINDEX;
  // With lower bound 1 and 5 elements the result is 5; with lower bound 0 and no elements it is
  // -1.
  const SAFEARRAYBOUND& bound = psa->rgsabound[psa->cDims - nDim];
  // Wraps like the platform's LONG arithmetic; an empty dimension has U = L - 1.
  *plUbound = static_cast<LONG>(static_cast<uint32_t>(bound.lLbound) + bound.cElements - 1u);
  return S_OK;
}

HRESULT SafeArrayLock(SAFEARRAY* psa) {
  if (!psa) return E_INVALIDARG;
  // The lock is a plain count that holds off SafeArrayDestroy. It is not atomic and keeps no other
  // thread out.
  if (psa->cLocks >= kMaxLocks) return E_UNEXPECTED;
  ++psa->cLocks;
  return S_OK;
}

HRESULT SafeArrayUnlock(SAFEARRAY* psa) {
  if (!psa) return E_INVALIDARG;
  // An unlock without a matching lock is refused, since the count would wrap to a huge value and
  // the array could never be destroyed.
  if (psa->cLocks == 0) return E_UNEXPECTED;
  --psa->cLocks;
  return S_OK;
}

HRESULT SafeArrayAccessData(SAFEARRAY* psa, void** ppvData) {
  if (!psa || !ppvData) return E_INVALIDARG;
  // A success leaves the array locked until SafeArrayUnaccessData is called once for it. If the
  // lock fails, the caller gets a null pointer and owes no unlock.
  if (HRESULT hr = SafeArrayLock(psa); FAILED(hr)) {
    *ppvData = nullptr;
    return hr;
  }
  *ppvData = psa->pvData;
  return S_OK;
}

HRESULT SafeArrayUnaccessData(SAFEARRAY* psa) { return SafeArrayUnlock(psa); }

HRESULT SafeArrayPtrOfIndex(SAFEARRAY* psa, LONG* rgIndices, void** ppvData) {
  // Takes no lock, so the pointer is good only as long as the array is. With bounds 3 and 4, both
  // from 0, the indices {2, 1} give cell 2 + 1 * 3 = 5.
  if (!psa || !rgIndices || !ppvData) return E_INVALIDARG;
  // Index 0 names dimension 1, which varies fastest.
  uint64_t cell = 0;
  uint64_t stride = 1;
  for (USHORT d = 0; d < psa->cDims; ++d) {
    const SAFEARRAYBOUND& bound = psa->rgsabound[psa->cDims - 1 - d];
    // Computed in 64 bits, because the difference of two LONGs can exceed 32 bits. The offset
    // counts from the lower bound, and a dimension without elements refuses every index.
    int64_t offset = static_cast<int64_t>(rgIndices[d]) - bound.lLbound;
    if (offset < 0 || offset >= static_cast<int64_t>(bound.cElements)) return DISP_E_BADINDEX;
    cell += static_cast<uint64_t>(offset) * stride;
    stride *= bound.cElements;
  }
  *ppvData = static_cast<char*>(psa->pvData) + cell * psa->cbElements;
  return S_OK;
}

HRESULT SafeArrayGetElement(SAFEARRAY* psa, LONG* rgIndices, void* pv) {
  if (!pv) return E_INVALIDARG;
  void* cell = nullptr;
  if (HRESULT hr = SafeArrayPtrOfIndex(psa, rgIndices, &cell); FAILED(hr)) return hr;
  // The caller receives its own copy and must free it. Whatever pv held before is overwritten
  // without being released.
  if (psa->fFeatures & FADF_BSTR) {
    BSTR from = *static_cast<BSTR*>(cell);
    BSTR copy = from ? SysAllocStringByteLen(reinterpret_cast<char*>(from), SysStringByteLen(from)) : nullptr;
    if (from && !copy) return E_OUTOFMEMORY;
    *static_cast<BSTR*>(pv) = copy;
    return S_OK;
  }
  if (psa->fFeatures & FADF_VARIANT) {
    VARIANT* out = static_cast<VARIANT*>(pv);
    // pv may be uninitialised memory, and VariantCopy clears its destination first, so it must be
    // made a valid empty VARIANT before the copy.
    VariantInit(out);
    return VariantCopy(out, static_cast<VARIANT*>(cell));
  }
  std::memcpy(pv, cell, psa->cbElements);
  return S_OK;
}

HRESULT SafeArrayPutElement(SAFEARRAY* psa, LONG* rgIndices, void* pv) {
  void* cell = nullptr;
  if (HRESULT hr = SafeArrayPtrOfIndex(psa, rgIndices, &cell); FAILED(hr)) return hr;
  if (psa->fFeatures & FADF_BSTR) {
    // For strings pv is the BSTR itself, not a pointer to one, unlike SafeArrayGetElement. Null is
    // a legal value here, which is why the null check for the other types comes only after this
    // branch.
    BSTR from = static_cast<BSTR>(pv);
    BSTR copy = from ? SysAllocStringByteLen(reinterpret_cast<char*>(from), SysStringByteLen(from)) : nullptr;
    if (from && !copy) return E_OUTOFMEMORY;
    // The old string is freed only after the copy exists, so a failed allocation leaves the cell
    // unchanged and a cell's own string can be put back into it.
    SysFreeString(*static_cast<BSTR*>(cell));
    *static_cast<BSTR*>(cell) = copy;
    return S_OK;
  }
  if (!pv) return E_INVALIDARG;
  // VariantCopy clears the cell's old content itself.
  if (psa->fFeatures & FADF_VARIANT) return VariantCopy(static_cast<VARIANT*>(cell), static_cast<VARIANT*>(pv));
  std::memcpy(cell, pv, psa->cbElements);
  return S_OK;
}

// Releases nothing, so it is for fresh storage; on a VARIANT that owns a string or an array it
// would leak it.
void VariantInit(VARIANTARG* pvarg) {
  std::memset(pvarg, 0, sizeof *pvarg);
  pvarg->vt = VT_EMPTY;
}

HRESULT VariantClear(VARIANTARG* pvarg) {
  if (!pvarg) return E_INVALIDARG;
  VARTYPE vt = pvarg->vt;
  if (!IsValidType(vt)) return DISP_E_BADVARTYPE;
  // A reference owns nothing: only the pointer is dropped and the caller's variable stays as it
  // is.
  if (!(vt & VT_BYREF)) {
    if (vt & VT_ARRAY) {
      // A locked array makes the clear fail with the VARIANT unchanged, so it still owns the array
      // and can be cleared later.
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
  // Copying onto itself must stop here, or the value would be duplicated and then replaced for
  // nothing.
  if (pvargDest == pvargSrc) return S_OK;
  // Starts as a bitwise copy, then replaces an owned array or string with a duplicate. References
  // keep the same pointer, so source and copy then name the same variable.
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
  // The destination is cleared only once the copy is complete, so a failure leaves it as it was,
  // and the source may even lie inside the destination's own array. If a locked array blocks the
  // clear, the duplicate is released.
  if (HRESULT hr = VariantClear(pvargDest); FAILED(hr)) {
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
  // `value` borrows from the variable referred to, so it is copied and never cleared.
  if (HRESULT hr = Dereference(*pvargSrc, value); FAILED(hr)) return hr;
  VARIANT copy;
  VariantInit(&copy);
  if (HRESULT hr = VariantCopy(&copy, &value); FAILED(hr)) return hr;
  // Cleared last, since the destination may be the source itself or own the data that the source
  // refers to.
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
  // Arrays and null have no number or text form, so they are refused even when the target is
  // VT_EMPTY.
  if (value.vt & VT_ARRAY || value.vt == VT_NULL) return DISP_E_TYPEMISMATCH;
  if (!IsConvertible(value.vt)) return DISP_E_BADVARTYPE;

  VARIANT result;
  // The result is built apart from the destination, so source and destination may be the same
  // VARIANT and a failed conversion leaves the destination untouched.
  VariantInit(&result);
  HRESULT hr = S_OK;
  if (value.vt == vt) {
    if (pvargDest == pvarSrc) return S_OK;
    hr = VariantCopy(&result, &value);
  } else if (vt == VT_EMPTY) {
    hr = S_OK;
  } else if (vt == VT_BSTR) {
    hr = FormatNumber(value, wFlags, result);
  } else if (value.vt == VT_BSTR) {
    Number n;
    hr = ParseNumber(value.bstrVal, vt, n);
    if (SUCCEEDED(hr)) hr = StoreNumber(n, VT_BSTR, vt, result);
  } else {
    // An empty source comes here too: NumberOf gives zero, so it becomes 0 or false. The source
    // type is passed on for the boolean wrap rule.
    hr = StoreNumber(NumberOf(value), value.vt, vt, result);
  }
  if (FAILED(hr)) {
    VariantClear(&result);
    return hr;
  }
  // The clear can still fail on a locked array; the finished result must then be released, as
  // nothing else owns it. On success the bitwise assignment below hands its ownership to the
  // destination.
  if (HRESULT clear = VariantClear(pvargDest); FAILED(clear)) {
    VariantClear(&result);
    return clear;
  }
  *pvargDest = result;
  return S_OK;
}

#endif  // !_WIN32
