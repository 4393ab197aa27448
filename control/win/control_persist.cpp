// IPersistStreamInit and IPersistPropertyBag over the control's saved state (control/persistence.h):
// its version, 0x00010000, and its extent. State of an older version loads as it is.
#include <vector>

#include "control/persistence.h"
#include "control/win/com_ids.h"
#include "control/win/control_object.h"

namespace velto::win {
namespace {

constexpr const wchar_t* kVersionName = L"_Version";
constexpr const wchar_t* kExtentXName = L"_ExtentX";
constexpr const wchar_t* kExtentYName = L"_ExtentY";

// Reads a long from the bag; false when the bag has no such value.
bool ReadLong(IPropertyBag* bag, IErrorLog* log, const wchar_t* name, LONG* value) {
  VARIANT v;
  VariantInit(&v);
  V_VT(&v) = VT_I4;
  if (FAILED(bag->Read(name, &v, log))) return false;
  bool ok = SUCCEEDED(VariantChangeType(&v, &v, 0, VT_I4));
  if (ok) *value = V_I4(&v);
  VariantClear(&v);
  return ok;
}

HRESULT WriteLong(IPropertyBag* bag, const wchar_t* name, LONG value) {
  VARIANT v;
  VariantInit(&v);
  V_VT(&v) = VT_I4;
  V_I4(&v) = value;
  return bag->Write(name, &v);
}

}  // namespace

HRESULT ControlObject::GetClassID(CLSID* clsid) {
  if (!clsid) return E_POINTER;
  *clsid = kClsidControl;
  return S_OK;
}

HRESULT ControlObject::IsDirty() { return dirty_ ? S_OK : S_FALSE; }

HRESULT ControlObject::InitNew() {
  ResetState();
  return S_OK;
}

HRESULT ControlObject::Load(LPSTREAM stream) {
  if (!stream) return E_POINTER;
  // Read what there is of the known layout: an older stream may end after its version.
  std::vector<uint8_t> blob(control::kSavedStateBytes);
  ULONG got = 0;
  if (FAILED(stream->Read(blob.data(), static_cast<ULONG>(blob.size()), &got))) return STG_E_READFAULT;
  blob.resize(got);
  auto state = control::LoadControlState(blob);
  if (!state) return E_FAIL;  // too short for a version, or a later major version
  extent_ = SIZEL{state->extent_x, state->extent_y};
  dirty_ = false;
  return S_OK;
}

HRESULT ControlObject::Save(LPSTREAM stream, BOOL clear_dirty) {
  if (!stream) return E_POINTER;
  std::vector<uint8_t> blob = control::SaveControlState({control::kControlVersion, extent_.cx, extent_.cy});
  ULONG put = 0;
  HRESULT hr = stream->Write(blob.data(), static_cast<ULONG>(blob.size()), &put);
  if (FAILED(hr)) return hr;
  if (put != blob.size()) return STG_E_WRITEFAULT;
  if (clear_dirty) dirty_ = false;
  return S_OK;
}

HRESULT ControlObject::GetSizeMax(ULARGE_INTEGER* size) {
  if (!size) return E_POINTER;
  size->QuadPart = control::kSavedStateBytes;
  return S_OK;
}

HRESULT ControlObject::Load(IPropertyBag* bag, IErrorLog* log) {
  if (!bag) return E_POINTER;
  ResetState();
  LONG version = static_cast<LONG>(control::kControlVersion);
  ReadLong(bag, log, kVersionName, &version);  // bags of the oldest versions have none: accepted
  if ((static_cast<uint32_t>(version) >> 16) > (control::kControlVersion >> 16)) return E_FAIL;
  LONG x = 0;
  LONG y = 0;
  if (ReadLong(bag, log, kExtentXName, &x) && ReadLong(bag, log, kExtentYName, &y)) extent_ = SIZEL{x, y};
  return S_OK;
}

HRESULT ControlObject::Save(IPropertyBag* bag, BOOL clear_dirty, BOOL) {
  if (!bag) return E_POINTER;
  HRESULT hr = WriteLong(bag, kVersionName, static_cast<LONG>(control::kControlVersion));
  if (SUCCEEDED(hr)) hr = WriteLong(bag, kExtentXName, extent_.cx);
  if (SUCCEEDED(hr)) hr = WriteLong(bag, kExtentYName, extent_.cy);
  if (SUCCEEDED(hr) && clear_dirty) dirty_ = false;
  return hr;
}

}  // namespace velto::win
