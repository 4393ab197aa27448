// The module's two class factories (the control and its property page) and the lookup that
// DllGetClassObject hands out.
#pragma once

#include <windows.h>
#include <unknwn.h>

namespace velto::win {

// Makes a new object and queries it for `iid`.
using CreateFunction = HRESULT (*)(REFIID iid, void** out);

// A factory that lives as long as the module; it does not count as an object, only its
// LockServer(TRUE) calls keep the module loaded.
class ClassFactory final : public IClassFactory {
 public:
  explicit ClassFactory(CreateFunction create) : create_(create) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** out) override;
  HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override;

 private:
  CreateFunction create_;
};

// DllGetClassObject: the factory of `clsid`, or CLASS_E_CLASSNOTAVAILABLE.
HRESULT GetClassObject(REFCLSID clsid, REFIID iid, void** out);

}  // namespace velto::win
