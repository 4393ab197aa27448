// IUnknown for the module's objects that offer one interface: the shared QueryInterface, and a
// base that counts references for a heap object and deletes it at its last release.
#pragma once

#include <windows.h>
#include <unknwn.h>

namespace velto::win {

// Answers for IUnknown and `own` with `self` (taking a reference through it), for nothing else.
template <typename Interface>
HRESULT QuerySingleInterface(Interface* self, REFIID iid, const IID& own, void** out) {
  if (!out) return E_POINTER;
  if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, own)) {
    *out = self;
    self->AddRef();
    return S_OK;
  }
  *out = nullptr;
  return E_NOINTERFACE;
}

// The IUnknown of a heap object `Derived` that implements `Interface` (identified by kIid) and
// nothing else. It starts with one reference, its creator's.
template <typename Derived, typename Interface, const IID& kIid>
class SingleInterfaceObject : public Interface {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    return QuerySingleInterface(static_cast<Interface*>(this), iid, kIid, out);
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return InterlockedIncrement(&refs_); }
  ULONG STDMETHODCALLTYPE Release() override {
    LONG left = InterlockedDecrement(&refs_);
    if (left == 0) delete static_cast<Derived*>(this);
    return left;
  }

 private:
  LONG refs_ = 1;
};

}  // namespace velto::win
