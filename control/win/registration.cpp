// DllRegisterServer and DllUnregisterServer: the type library first, then the control's and the
// property page's classes, stopping at the first failing step.
#include <windows.h>
#include <olectl.h>
#include <oleauto.h>

#include <string>
#include <vector>

#include "control/win/com_ids.h"
#include "control/win/module.h"
#include "control/win/resource.h"
#include "control/win/verbs.h"

namespace velto::win {
namespace {

constexpr wchar_t kControlProgId[] = L"VELTORW.VeltoRWCtrl.1";
constexpr wchar_t kPageProgId[] = L"VELTORW.VeltoRWPropPage.1";
constexpr wchar_t kTypeLibVersion[] = L"1.0";

// One value under HKEY_CLASSES_ROOT: key path, value name (empty for the default value), text.
struct RegValue {
  std::wstring key;
  std::wstring name;
  std::wstring value;
};

// The text form is 38 characters with its braces, 39 with the terminator, so the 40-character
// buffer is enough.
std::wstring GuidText(REFGUID guid) {
  wchar_t text[40] = {};
  StringFromGUID2(guid, text, 40);
  return text;
}

// Creating a key also creates its missing parents and opens it if it exists, so rows may come in
// any order and registering again overwrites the old values.
bool WriteValue(const RegValue& entry) {
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_CLASSES_ROOT, entry.key.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr) !=
      ERROR_SUCCESS) {
    return false;
  }
  // The registry counts bytes and includes the terminator: "1.0" is 4 characters, so 8 bytes, and
  // an empty text still takes 2.
  auto bytes = static_cast<DWORD>((entry.value.size() + 1) * sizeof(wchar_t));
  LONG status = RegSetValueExW(key, entry.name.empty() ? nullptr : entry.name.c_str(), 0, REG_SZ,
                               reinterpret_cast<const BYTE*>(entry.value.c_str()), bytes);
  RegCloseKey(key);
  return status == ERROR_SUCCESS;
}

// Removes a key with everything under it; a key that is not there counts as removed.
bool DeleteKey(const std::wstring& key) {
  // Removes the subkeys along with the key, so UnregisterClasses names just the top keys and needs
  // no change when a row is added below one of them.
  LONG status = RegDeleteTreeW(HKEY_CLASSES_ROOT, key.c_str());
  if (status == ERROR_FILE_NOT_FOUND) return true;
  return status == ERROR_SUCCESS;
}

// Rows with empty text, such as Insertable and Control, are markers: the key's presence is what
// counts. MiscStatus holds the default for all aspects, 0, and its subkey 1 is the value for
// DVASPECT_CONTENT. That one comes from the same kMiscStatus that GetMiscStatus and QuickActivate
// return, so the registry and the running object agree.
std::vector<RegValue> ControlValues() {
  const std::wstring clsid = L"CLSID\\" + GuidText(kClsidControl);
  const std::wstring path = ModulePath();
  const std::wstring name = ModuleString(IDS_VELTORW);
  std::vector<RegValue> values = {
      {clsid, L"", name},
      {clsid + L"\\InprocServer32", L"", path},
      {clsid + L"\\InprocServer32", L"ThreadingModel", L"Apartment"},
      {clsid + L"\\ProgID", L"", kControlProgId},
      {clsid + L"\\Insertable", L"", L""},
      {clsid + L"\\Control", L"", L""},
      {clsid + L"\\ToolboxBitmap32", L"", path + L", " + std::to_wstring(IDB_VELTORW)},
      {clsid + L"\\MiscStatus", L"", L"0"},
      {clsid + L"\\MiscStatus\\1", L"", std::to_wstring(kMiscStatus)},
      {clsid + L"\\TypeLib", L"", GuidText(kLibId)},
      {clsid + L"\\Version", L"", kTypeLibVersion},
      {kControlProgId, L"", name},
      {std::wstring(kControlProgId) + L"\\CLSID", L"", GuidText(kClsidControl)},
      {std::wstring(kControlProgId) + L"\\Insertable", L"", L""},
  };
  // One subkey per verb. EnumVerbs answers from these registry entries through OleRegEnumVerbs, so
  // a container sees the verbs written here.
  for (const auto& [verb, text] : VerbRegistryValues()) values.push_back({clsid + L"\\Verb\\" + verb, L"", text});
  return values;
}

// The page is a plain in-process class, created by its CLSID for the property frame, so it has
// none of the control's marker, verb or status keys.
std::vector<RegValue> PageValues() {
  const std::wstring clsid = L"CLSID\\" + GuidText(kClsidPropPage);
  const std::wstring name = ModuleString(IDS_VELTORW_PPG);
  return {
      {clsid, L"", name},
      {clsid + L"\\InprocServer32", L"", ModulePath()},
      {clsid + L"\\InprocServer32", L"ThreadingModel", L"Apartment"},
      {clsid + L"\\ProgID", L"", kPageProgId},
      {kPageProgId, L"", name},
      {std::wstring(kPageProgId) + L"\\CLSID", L"", GuidText(kClsidPropPage)},
  };
}

bool WriteAll(const std::vector<RegValue>& values) {
  for (const RegValue& value : values) {
    // Rows written before a failure stay in the registry; a later successful run overwrites them.
    if (!WriteValue(value)) return false;
  }
  return true;
}

bool RegisterTypeLibrary() {
  ITypeLib* library = nullptr;
  // The type library is resource 1 of the module itself.
  HRESULT hr = LoadTypeLibEx(ModulePath().c_str(), REGKIND_REGISTER, &library);
  // Registration happens as a side effect of loading, so the interface itself is not needed and is
  // released at once.
  if (library) library->Release();
  return SUCCEEDED(hr);
}

bool UnregisterTypeLibrary() {
  // Type libraries are registered per platform, so the kind follows the pointer size: 8 bytes
  // means the 64-bit entry. The 1, 0 passed below is the version that kTypeLibVersion spells as
  // text, and the two must change together.
  constexpr SYSKIND kSysKind = sizeof(void*) == 8 ? SYS_WIN64 : SYS_WIN32;
  return SUCCEEDED(UnRegisterTypeLib(kLibId, 1, 0, LOCALE_NEUTRAL, kSysKind));
}

bool UnregisterClasses() {
  // Both ProgIDs go as well, so unregistering leaves nothing of the module behind.
  const std::wstring keys[] = {L"CLSID\\" + GuidText(kClsidControl), kControlProgId,
                               L"CLSID\\" + GuidText(kClsidPropPage), kPageProgId};
  for (const std::wstring& key : keys) {
    if (!DeleteKey(key)) return false;
  }
  return true;
}

}  // namespace
}  // namespace velto::win

extern "C" HRESULT __stdcall DllRegisterServer() {
  using namespace velto::win;
  if (!RegisterTypeLibrary()) return SELFREG_E_TYPELIB;
  // The page's rows are written after the control's have all succeeded. The separate error codes
  // tell the registering tool whether the type library or the classes failed.
  if (!WriteAll(ControlValues()) || !WriteAll(PageValues())) return SELFREG_E_CLASS;
  return S_OK;
}

extern "C" HRESULT __stdcall DllUnregisterServer() {
  using namespace velto::win;
  if (!UnregisterTypeLibrary()) return SELFREG_E_TYPELIB;
  if (!UnregisterClasses()) return SELFREG_E_CLASS;
  return S_OK;
}
