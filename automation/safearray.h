// SAFEARRAY off Windows: creation, copy and destruction, bounds, locking and element access,
// with the platform's layout and lock counts.
#pragma once

#include "automation/types.h"

#ifndef _WIN32

// SAFEARRAY. Supported element types: VT_I1, VT_UI1, VT_I2, VT_UI2, VT_I4, VT_UI4, VT_INT,
// VT_UINT, VT_R4, VT_R8, VT_BOOL, VT_ERROR, VT_CY, VT_DATE, VT_I8, VT_UI8, VT_BSTR, VT_VARIANT.
SAFEARRAY* SafeArrayCreate(VARTYPE vt, UINT cDims, SAFEARRAYBOUND* rgsabound);
SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, LONG lLbound, ULONG cElements);
HRESULT SafeArrayDestroy(SAFEARRAY* psa);  // DISP_E_ARRAYISLOCKED while locked
HRESULT SafeArrayCopy(SAFEARRAY* psa, SAFEARRAY** ppsaOut);
UINT SafeArrayGetDim(SAFEARRAY* psa);       // 0 for null
UINT SafeArrayGetElemsize(SAFEARRAY* psa);  // 0 for null
HRESULT SafeArrayGetVartype(SAFEARRAY* psa, VARTYPE* pvt);
HRESULT SafeArrayGetLBound(SAFEARRAY* psa, UINT nDim, LONG* plLbound);
HRESULT SafeArrayGetUBound(SAFEARRAY* psa, UINT nDim, LONG* plUbound);
HRESULT SafeArrayLock(SAFEARRAY* psa);
HRESULT SafeArrayUnlock(SAFEARRAY* psa);
HRESULT SafeArrayAccessData(SAFEARRAY* psa, void** ppvData);  // locks, then hands out the data
HRESULT SafeArrayUnaccessData(SAFEARRAY* psa);
HRESULT SafeArrayPtrOfIndex(SAFEARRAY* psa, LONG* rgIndices, void** ppvData);
HRESULT SafeArrayGetElement(SAFEARRAY* psa, LONG* rgIndices, void* pv);  // BSTR/VARIANT elements copied
HRESULT SafeArrayPutElement(SAFEARRAY* psa, LONG* rgIndices, void* pv);  // BSTR/VARIANT elements copied

namespace velto::automation {

// The size of one element of an array of type `vt`; 0 for a type an array cannot hold here.
// (Not a platform function: the VARIANT rules share it.)
ULONG ArrayElementSize(VARTYPE vt);

}  // namespace velto::automation

#endif  // !_WIN32
