// Class factories: one per creatable class, found by class identifier.
#include "control/win/class_factory.h"

#include "control/win/com_ids.h"
#include "control/win/com_object.h"
#include "control/win/control_object.h"
#include "control/win/module.h"
#include "control/win/property_page.h"

namespace velto::win {

// The factory's AddRef counts nothing, so the reference this takes changes nothing.
HRESULT ClassFactory::QueryInterface(REFIID iid, void** out) {
  return QuerySingleInterface(static_cast<IClassFactory*>(this), iid, IID_IClassFactory, out);
}

HRESULT ClassFactory::CreateInstance(IUnknown* outer, REFIID iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (outer) return CLASS_E_NOAGGREGATION;  // neither class can be aggregated
  return create_(iid, out);
}

HRESULT ClassFactory::LockServer(BOOL lock) {
  if (lock) {
    AddModuleRef();
  } else {
    ReleaseModuleRef();
  }
  return S_OK;
}

HRESULT GetClassObject(REFCLSID clsid, REFIID iid, void** out) {
  static ClassFactory control_factory(&CreateControlObject);
  static ClassFactory page_factory(&CreatePropertyPage);
  struct Entry {
    const CLSID& clsid;
    ClassFactory& factory;
  };
  const Entry factories[] = {{kClsidControl, control_factory}, {kClsidPropPage, page_factory}};
  if (!out) return E_POINTER;
  *out = nullptr;
  for (const Entry& entry : factories) {
    if (IsEqualCLSID(clsid, entry.clsid)) return entry.factory.QueryInterface(iid, out);
  }
  return CLASS_E_CLASSNOTAVAILABLE;
}

}  // namespace velto::win
