// IPersistStreamInit and IPersistPropertyBag. The control has no properties: what it saves is
// its version, 0x00010000, and the container-facing state every control keeps (its extent).
// Streams and bags of older versions load as they are, there being nothing to convert.
#include "control/win/com_ids.h"
#include "control/win/control_object.h"

namespace velto::win {
namespace {

constexpr LONG kVersion = 0x00010000;  // major 1 in the high word, minor 0 in the low word

// The stream layout: version, then the extent's width and height.
struct StreamState {
  LONG version;
  LONG extent_x;
  LONG extent_y;
};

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
  LONG version = 0;
  ULONG got = 0;
  if (FAILED(stream->Read(&version, sizeof version, &got)) || got != sizeof version) return STG_E_READFAULT;
  ResetState();
  // An older stream may end after its version; the extent then keeps its default.
  LONG extent[2] = {};
  if (SUCCEEDED(stream->Read(extent, sizeof extent, &got)) && got == sizeof extent) {
    extent_ = SIZEL{extent[0], extent[1]};
  }
  return S_OK;
}

HRESULT ControlObject::Save(LPSTREAM stream, BOOL clear_dirty) {
  if (!stream) return E_POINTER;
  const StreamState state{kVersion, extent_.cx, extent_.cy};
  ULONG put = 0;
  HRESULT hr = stream->Write(&state, sizeof state, &put);
  if (FAILED(hr)) return hr;
  if (put != sizeof state) return STG_E_WRITEFAULT;
  if (clear_dirty) dirty_ = false;
  return S_OK;
}

HRESULT ControlObject::GetSizeMax(ULARGE_INTEGER* size) {
  if (!size) return E_POINTER;
  size->QuadPart = sizeof(StreamState);
  return S_OK;
}

HRESULT ControlObject::Load(IPropertyBag* bag, IErrorLog* log) {
  if (!bag) return E_POINTER;
  ResetState();
  LONG version = 0;
  ReadLong(bag, log, kVersionName, &version);  // absent in bags of the oldest versions: accepted
  LONG x = 0;
  LONG y = 0;
  if (ReadLong(bag, log, kExtentXName, &x) && ReadLong(bag, log, kExtentYName, &y)) extent_ = SIZEL{x, y};
  return S_OK;
}

HRESULT ControlObject::Save(IPropertyBag* bag, BOOL clear_dirty, BOOL) {
  if (!bag) return E_POINTER;
  HRESULT hr = WriteLong(bag, kVersionName, kVersion);
  if (SUCCEEDED(hr)) hr = WriteLong(bag, kExtentXName, extent_.cx);
  if (SUCCEEDED(hr)) hr = WriteLong(bag, kExtentYName, extent_.cy);
  if (SUCCEEDED(hr) && clear_dirty) dirty_ = false;
  return hr;
}

}  // namespace velto::win
