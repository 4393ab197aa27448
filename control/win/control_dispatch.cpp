// IDispatch over the one dispatch table: names through the table (both names of DISPIDs 16 to 19,
// case-insensitive), calls through its portable Invoke in DISPPARAMS order, type information
// from the type library embedded in the module.
#include "control/dispatch_table.h"
#include "control/win/com_ids.h"
#include "control/win/control_object.h"

namespace velto::win {

HRESULT ControlObject::GetTypeInfoCount(UINT* count) {
  if (!count) return E_POINTER;
  *count = 1;
  return S_OK;
}

HRESULT ControlObject::GetTypeInfo(UINT index, LCID, ITypeInfo** info) {
  if (!info) return E_POINTER;
  *info = nullptr;
  if (index != 0) return DISP_E_BADINDEX;
  ITypeLib* library = nullptr;
  HRESULT hr = TypeLibrary(&library);
  return FAILED(hr) ? hr : library->GetTypeInfoOfGuid(kDiidDispatch, info);
}

HRESULT ControlObject::GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID, DISPID* ids) {
  if (!IsEqualIID(iid, IID_NULL)) return DISP_E_UNKNOWNINTERFACE;
  if (!names || !ids) return E_POINTER;
  static_assert(sizeof(DISPID) == sizeof(control::DispId));
  return control::GetIDsOfNames(names, count, reinterpret_cast<control::DispId*>(ids));
}

HRESULT ControlObject::Invoke(DISPID id, REFIID iid, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                              EXCEPINFO*, UINT* arg_error) {
  if (!IsEqualIID(iid, IID_NULL)) return DISP_E_UNKNOWNINTERFACE;
  // Methods only: a script host asks for a method whose result it uses with both flags set.
  if (!(flags & (DISPATCH_METHOD | DISPATCH_PROPERTYGET))) return DISP_E_MEMBERNOTFOUND;
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  if (!params) params = &none;
  if (params->cNamedArgs != 0) return DISP_E_NONAMEDARGS;
  if (params->cArgs != 0 && !params->rgvarg) return E_INVALIDARG;
  return control::InvokeReversed(*control_, id, params->rgvarg, params->cArgs, result, arg_error);
}

}  // namespace velto::win
