// VARIANT off Windows: initialisation, release, copies and the conversions of VariantChangeType.
#pragma once

#include "automation/types.h"

#ifndef _WIN32

// VARIANT.
void VariantInit(VARIANTARG* pvarg);
HRESULT VariantClear(VARIANTARG* pvarg);  // releases what the VARIANT owns; a reference is only dropped
HRESULT VariantCopy(VARIANTARG* pvargDest, const VARIANTARG* pvargSrc);     // deep, references shallow
HRESULT VariantCopyInd(VARIANT* pvarDest, const VARIANTARG* pvargSrc);      // follows one reference
// Converts between VT_EMPTY, the numeric types (VT_I1, VT_UI1, VT_I2, VT_UI2, VT_I4, VT_UI4,
// VT_INT, VT_UINT, VT_R4, VT_R8), VT_BOOL and VT_BSTR, following a reference in the source.
// Values out of the target's range give DISP_E_OVERFLOW, text that is no number
// DISP_E_TYPEMISMATCH, other types DISP_E_BADVARTYPE; the destination is then left unchanged.
// Reals round to the nearest integer, halves to even. pvargDest may equal pvarSrc.
HRESULT VariantChangeType(VARIANTARG* pvargDest, const VARIANTARG* pvarSrc, USHORT wFlags, VARTYPE vt);

#endif  // !_WIN32
