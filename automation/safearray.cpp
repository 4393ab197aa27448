// SAFEARRAY off Windows: a prefix holding the element type sits before the descriptor, as on the
// platform (FADF_HAVEVARTYPE); the descriptor carries cDims bounds.
#include "automation/safearray.h"

#ifndef _WIN32

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include "automation/bstr.h"
#include "automation/variant.h"

namespace {

// Implements arrays as two heap blocks: one with the prefix, descriptor and bounds, the other with
// the element data. Creation records the element type in the prefix and marks BSTR and VARIANT
// arrays in the feature flags, and these flags decide how elements are later copied and released.
// Element access goes through one index-to-address calculation. The lock count in the descriptor
// is shared by the lock and access calls, and destruction is refused until it is back to zero.
constexpr size_t kArrayPrefix = 16;
constexpr ULONG kMaxLocks = 0xFFFF;
constexpr uint64_t kMaxArrayBytes = 0x7FFFFFFFu;

// The type sits in the last four bytes before the descriptor. It may be read only when
// FADF_HAVEVARTYPE is set, as a descriptor without that flag need not have a prefix.
VARTYPE& ArrayVartype(SAFEARRAY* psa) {
  return *reinterpret_cast<VARTYPE*>(reinterpret_cast<char*>(psa) - sizeof(uint32_t));
}

}  // namespace

namespace velto::automation {

ULONG ArrayElementSize(VARTYPE vt) {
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

}  // namespace velto::automation

namespace {

using velto::automation::ArrayElementSize;

// One dimension with no elements makes the whole product zero.
uint64_t ElementCount(const SAFEARRAY* psa) {
  uint64_t count = 1;
  for (USHORT i = 0; i < psa->cDims; ++i) count *= psa->rgsabound[i].cElements;
  return count;
}

SAFEARRAY* AllocDescriptor(UINT cDims) {
  // SAFEARRAY already contains one bound, so only cDims - 1 more are added. With cDims at 0 the
  // unsigned subtraction would wrap; SafeArrayCreate rejects that case first.
  size_t size = kArrayPrefix + sizeof(SAFEARRAY) + (cDims - 1) * sizeof(SAFEARRAYBOUND);
  char* block = static_cast<char*>(std::calloc(1, size));
  return block ? reinterpret_cast<SAFEARRAY*>(block + kArrayPrefix) : nullptr;
}

// The pointer handed out is 16 bytes into the block, so it has to be moved back before it is
// freed.
void FreeDescriptor(SAFEARRAY* psa) { std::free(reinterpret_cast<char*>(psa) - kArrayPrefix); }

// Releases what the elements own (BSTRs, VARIANT contents).
void ReleaseElements(SAFEARRAY* psa) {
  if (!psa->pvData) return;
  uint64_t count = ElementCount(psa);
  if (psa->fFeatures & FADF_BSTR) {
    BSTR* items = static_cast<BSTR*>(psa->pvData);
    for (uint64_t i = 0; i < count; ++i) SysFreeString(items[i]);
  } else if (psa->fFeatures & FADF_VARIANT) {
    VARIANT* items = static_cast<VARIANT*>(psa->pvData);
    // An element can itself hold an array, in which case VariantClear comes back to
    // SafeArrayDestroy for it.
    for (uint64_t i = 0; i < count; ++i) VariantClear(&items[i]);
  }
}
}  // namespace

SAFEARRAY* SafeArrayCreate(VARTYPE vt, UINT cDims, SAFEARRAYBOUND* rgsabound) {
  ULONG size = ArrayElementSize(vt);
  // A size of 0 marks an element type that arrays do not support. The upper limit on cDims is what
  // fits the descriptor's 16-bit field.
  if (cDims == 0 || cDims > 0xFFFF || !rgsabound || size == 0) return nullptr;
  uint64_t count = 1;
  for (UINT i = 0; i < cDims; ++i) {
    count *= rgsabound[i].cElements;
    // Checking after each dimension keeps the 64-bit product from overflowing: the bytes so far
    // are below 2^31 and the next bound is below 2^32, so the new product stays below 2^63.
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
  // The descriptor is not yet visible to the caller, so it is freed here directly.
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
  // The lock test comes before anything is released, so a refused call leaves the array whole and
  // it can be destroyed once unlocked.
  if (psa->cLocks > 0) return DISP_E_ARRAYISLOCKED;
  ReleaseElements(psa);
  std::free(psa->pvData);
  FreeDescriptor(psa);
  return S_OK;
}

HRESULT SafeArrayCopy(SAFEARRAY* psa, SAFEARRAY** ppsaOut) {
  if (!ppsaOut) return E_INVALIDARG;
  *ppsaOut = nullptr;
  if (!psa) return S_OK;
  VARTYPE vt = VT_EMPTY;
  // The type decides between a deep and a plain copy, so an array whose type cannot be determined
  // is not copied.
  if (FAILED(SafeArrayGetVartype(psa, &vt))) return E_INVALIDARG;
  SAFEARRAYBOUND bounds[64];
  if (psa->cDims > 64) return E_INVALIDARG;
  // SafeArrayCreate expects the bounds left to right and reverses them itself. Undoing the stored
  // order here gives the copy the same layout as the source.
  for (USHORT i = 0; i < psa->cDims; ++i) bounds[i] = psa->rgsabound[psa->cDims - 1 - i];
  SAFEARRAY* copy = SafeArrayCreate(vt, psa->cDims, bounds);
  if (!copy) return E_OUTOFMEMORY;
  uint64_t count = ElementCount(psa);
  if (vt == VT_BSTR) {
    BSTR* from = static_cast<BSTR*>(psa->pvData);
    BSTR* to = static_cast<BSTR*>(copy->pvData);
    for (uint64_t i = 0; i < count; ++i) {
      // Null strings stay null. Copying by byte length keeps embedded nulls and an odd trailing
      // byte.
      if (from[i] && !(to[i] = SysAllocStringByteLen(reinterpret_cast<char*>(from[i]), SysStringByteLen(from[i])))) {
        // The elements not reached yet are still null, so destroying the half-filled copy frees
        // just the strings already made.
        SafeArrayDestroy(copy);
        return E_OUTOFMEMORY;
      }
    }
  } else if (vt == VT_VARIANT) {
    VARIANT* from = static_cast<VARIANT*>(psa->pvData);
    VARIANT* to = static_cast<VARIANT*>(copy->pvData);
    for (uint64_t i = 0; i < count; ++i) {
      // The target was initialized to VT_EMPTY at creation, which matters because VariantCopy
      // clears its destination first.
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
  // The stored type wins. Without it, only BSTR and VARIANT arrays can be told from their flags;
  // for the rest, an element size of 4, say, fits several types.
  if (psa->fFeatures & FADF_HAVEVARTYPE) return *pvt = ArrayVartype(psa), S_OK;
  if (psa->fFeatures & FADF_BSTR) return *pvt = VT_BSTR, S_OK;
  if (psa->fFeatures & FADF_VARIANT) return *pvt = VT_VARIANT, S_OK;
  return E_INVALIDARG;
}

HRESULT SafeArrayGetLBound(SAFEARRAY* psa, UINT nDim, LONG* plLbound) {
  if (!psa || !plLbound) return E_INVALIDARG;
  // Dimensions count from 1 and are stored in reverse: in a three-dimensional array, dimension 1
  // is rgsabound[2] and dimension 3 is rgsabound[0].
  if (nDim == 0 || nDim > psa->cDims) return DISP_E_BADINDEX;
  *plLbound = psa->rgsabound[psa->cDims - nDim].lLbound;
  return S_OK;
}

HRESULT SafeArrayGetUBound(SAFEARRAY* psa, UINT nDim, LONG* plUbound) {
  if (!psa || !plUbound) return E_INVALIDARG;
  // With a lower bound of 1 and 5 elements the result is 5; with a lower bound of 0 and no
  // elements it is -1.
  if (nDim == 0 || nDim > psa->cDims) return DISP_E_BADINDEX;
  const SAFEARRAYBOUND& bound = psa->rgsabound[psa->cDims - nDim];
  // Wraps like the platform's LONG arithmetic; an empty dimension has U = L - 1.
  *plUbound = static_cast<LONG>(static_cast<uint32_t>(bound.lLbound) + bound.cElements - 1u);
  return S_OK;
}

HRESULT SafeArrayLock(SAFEARRAY* psa) {
  if (!psa) return E_INVALIDARG;
  if (psa->cLocks >= kMaxLocks) return E_UNEXPECTED;
  ++psa->cLocks;
  return S_OK;
}

HRESULT SafeArrayUnlock(SAFEARRAY* psa) {
  if (!psa) return E_INVALIDARG;
  // An unmatched unlock is refused, as the unsigned count would otherwise wrap to a huge value and
  // the array could not be destroyed.
  if (psa->cLocks == 0) return E_UNEXPECTED;
  --psa->cLocks;
  return S_OK;
}

HRESULT SafeArrayAccessData(SAFEARRAY* psa, void** ppvData) {
  if (!psa || !ppvData) return E_INVALIDARG;
  // Each successful call adds a lock, so it needs its own SafeArrayUnaccessData. A failed call
  // adds none.
  if (HRESULT hr = SafeArrayLock(psa); FAILED(hr)) {
    *ppvData = nullptr;
    return hr;
  }
  *ppvData = psa->pvData;
  return S_OK;
}

HRESULT SafeArrayUnaccessData(SAFEARRAY* psa) { return SafeArrayUnlock(psa); }

HRESULT SafeArrayPtrOfIndex(SAFEARRAY* psa, LONG* rgIndices, void** ppvData) {
  if (!psa || !rgIndices || !ppvData) return E_INVALIDARG;
  // Index 0 names dimension 1, which varies fastest.
  uint64_t cell = 0;
  uint64_t stride = 1;
  for (USHORT d = 0; d < psa->cDims; ++d) {
    const SAFEARRAYBOUND& bound = psa->rgsabound[psa->cDims - 1 - d];
    // The subtraction is done in 64 bits because the distance between two LONG values can exceed
    // 32 bits.
    int64_t offset = static_cast<int64_t>(rgIndices[d]) - bound.lLbound;
    if (offset < 0 || offset >= static_cast<int64_t>(bound.cElements)) return DISP_E_BADINDEX;
    // In a 3 by 4 array with lower bounds of 0, indices {2, 1} give 2 * 1 + 1 * 3 = cell 5.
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
  if (psa->fFeatures & FADF_BSTR) {
    BSTR from = *static_cast<BSTR*>(cell);
    BSTR copy = from ? SysAllocStringByteLen(reinterpret_cast<char*>(from), SysStringByteLen(from)) : nullptr;
    if (from && !copy) return E_OUTOFMEMORY;
    *static_cast<BSTR*>(pv) = copy;
    return S_OK;
  }
  if (psa->fFeatures & FADF_VARIANT) {
    VARIANT* out = static_cast<VARIANT*>(pv);
    // The caller's buffer is treated as uninitialized: whatever it held is overwritten, not
    // released. The caller owns the copy it receives.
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
    // For strings `pv` is the BSTR itself, not a pointer to it as in SafeArrayGetElement, and null
    // is a legal value to store.
    BSTR from = static_cast<BSTR>(pv);
    BSTR copy = from ? SysAllocStringByteLen(reinterpret_cast<char*>(from), SysStringByteLen(from)) : nullptr;
    if (from && !copy) return E_OUTOFMEMORY;
    // The old string is freed only after the copy exists, so running out of memory keeps the
    // element, and an element may be stored over itself.
    SysFreeString(*static_cast<BSTR*>(cell));
    *static_cast<BSTR*>(cell) = copy;
    return S_OK;
  }
  if (!pv) return E_INVALIDARG;
  // VariantCopy also releases what the cell held before.
  if (psa->fFeatures & FADF_VARIANT) return VariantCopy(static_cast<VARIANT*>(cell), static_cast<VARIANT*>(pv));
  std::memcpy(cell, pv, psa->cbElements);
  return S_OK;
}

#endif  // !_WIN32
