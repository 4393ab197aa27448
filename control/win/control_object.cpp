// The control object's identity: creation, QueryInterface and reference counting, class info
// and the connection-point container.
#include "control/win/control_object.h"

#include <new>

#include "control/control.h"
#include "control/persistence.h"
#include "flash/progress_dialog.h"
#include "control/win/com_ids.h"
#include "control/win/module.h"

namespace velto::win {

HRESULT CreateControlObject(REFIID iid, void** out) {
  InstallModuleServices();
  auto* object = new (std::nothrow) ControlObject();
  if (!object) return E_OUTOFMEMORY;
  HRESULT hr = object->QueryInterface(iid, out);
  object->Release();  // the caller's reference, if any, is the only one left
  return hr;
}

ControlObject::ControlObject() : control_(std::make_unique<control::CVeltoRWCtrl>()), events_(this) {
  ResetState();
  AddModuleRef();
}

ControlObject::~ControlObject() {
  InPlaceDeactivate();  // a container that forgot to: its site is released below
  control_.reset();  // closes the adapter connection, whether a board is open or not
  if (view_sink_) view_sink_->Release();
  if (advise_holder_) advise_holder_->Release();
  if (site_) site_->Release();
  if (type_library_) type_library_->Release();
  // No run outlives its call, so the view thread is closing: let it end while the module is
  // surely loaded (a host may exit or unload the module right after its last release).
  flash::JoinProgressDialog();
  ReleaseModuleRef();
}

void ControlObject::ResetState() {
  extent_ = SIZEL{control::kDefaultExtentX, control::kDefaultExtentY};
  dirty_ = false;
}

HRESULT ControlObject::QueryInterface(REFIID iid, void** out) {
  if (!out) return E_POINTER;
  struct Entry {
    const IID& iid;
    void* pointer;
  };
  const Entry interfaces[] = {
      {IID_IUnknown, static_cast<IDispatch*>(this)},
      {IID_IDispatch, static_cast<IDispatch*>(this)},
      {kDiidDispatch, static_cast<IDispatch*>(this)},
      {IID_IProvideClassInfo, static_cast<IProvideClassInfo2*>(this)},
      {IID_IProvideClassInfo2, static_cast<IProvideClassInfo2*>(this)},
      {IID_IConnectionPointContainer, static_cast<IConnectionPointContainer*>(this)},
      {IID_IOleObject, static_cast<IOleObject*>(this)},
      {IID_IOleControl, static_cast<IOleControl*>(this)},
      {IID_IOleWindow, static_cast<IOleInPlaceObjectWindowless*>(this)},
      {IID_IOleInPlaceObject, static_cast<IOleInPlaceObjectWindowless*>(this)},
      {IID_IOleInPlaceObjectWindowless, static_cast<IOleInPlaceObjectWindowless*>(this)},
      {IID_IOleInPlaceActiveObject, static_cast<IOleInPlaceActiveObject*>(this)},
      {IID_ISpecifyPropertyPages, static_cast<ISpecifyPropertyPages*>(this)},
      {IID_IQuickActivate, static_cast<IQuickActivate*>(this)},
      {IID_IViewObject, static_cast<IViewObject2*>(this)},
      {IID_IViewObject2, static_cast<IViewObject2*>(this)},
      {IID_IPersist, static_cast<IPersistStreamInit*>(this)},
      {IID_IPersistStreamInit, static_cast<IPersistStreamInit*>(this)},
      {IID_IPersistPropertyBag, static_cast<IPersistPropertyBag*>(this)},
  };
  for (const Entry& entry : interfaces) {
    if (IsEqualIID(iid, entry.iid)) {
      *out = entry.pointer;
      AddRef();
      return S_OK;
    }
  }
  *out = nullptr;
  return E_NOINTERFACE;
}

ULONG ControlObject::AddRef() { return InterlockedIncrement(&refs_); }

ULONG ControlObject::Release() {
  LONG left = InterlockedDecrement(&refs_);
  if (left == 0) delete this;
  return left;
}

HRESULT ControlObject::TypeLibrary(ITypeLib** library) {
  if (!type_library_) {
    HRESULT hr = LoadTypeLibEx(ModulePath().c_str(), REGKIND_NONE, &type_library_);
    if (FAILED(hr)) return hr;
  }
  *library = type_library_;
  return S_OK;
}

HRESULT ControlObject::GetClassInfo(ITypeInfo** info) {
  if (!info) return E_POINTER;
  *info = nullptr;
  ITypeLib* library = nullptr;
  HRESULT hr = TypeLibrary(&library);
  return FAILED(hr) ? hr : library->GetTypeInfoOfGuid(kClsidControl, info);
}

HRESULT ControlObject::GetGUID(DWORD kind, GUID* guid) {
  if (!guid) return E_POINTER;
  if (kind != GUIDKIND_DEFAULT_SOURCE_DISP_IID) return E_INVALIDARG;
  *guid = kDiidEvents;
  return S_OK;
}

HRESULT ControlObject::EnumConnectionPoints(IEnumConnectionPoints** points) {
  return MakeConnectionPointEnum(&events_, points);
}

HRESULT ControlObject::FindConnectionPoint(REFIID iid, IConnectionPoint** point) {
  if (!point) return E_POINTER;
  if (!IsEqualIID(iid, kDiidEvents)) {
    *point = nullptr;
    return CONNECT_E_NOCONNECTION;
  }
  *point = &events_;
  events_.AddRef();
  return S_OK;
}

}  // namespace velto::win
