// Checks what regsvr32 left in the registry for VELTORW.OCX: with --registered, every key and value
// of both classes, both ProgIDs and the type library; with --unregistered, that none of it is left.
//
// Usage: velto_registry_check --registered|--unregistered   (exit 0 when every check passed)
#include <windows.h>
#include <objbase.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "control/guids.h"

namespace {

// Builds the registry spelling of a GUID: braces around the text, letters in upper case. The case
// matters because Matches compares plain strings exactly, and the results serve as expected CLSID
// and TypeLib values as well as key names.
std::wstring Braced(const char* text) {
  std::wstring out = L"{";
  // The cast to unsigned char comes first because toupper is undefined for negative values other
  // than EOF.
  for (const char* p = text; *p; ++p) out += static_cast<wchar_t>(toupper(static_cast<unsigned char>(*p)));
  return out + L"}";
}

// A value under HKEY_CLASSES_ROOT. `want` null: the key must exist (any value); "*suffix": the
// value must end with suffix (paths to the module).
struct Expected {
  std::wstring key;
  // Null selects the key's default value.
  const wchar_t* name;
  std::wstring want;
};

// Returns false for a missing key, a missing named value, a type other than REG_SZ, or data that
// does not fit the buffer; *value is then left untouched.
bool ReadValue(const std::wstring& key, const wchar_t* name, std::wstring* value) {
  HKEY handle = nullptr;
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &handle) != ERROR_SUCCESS) return false;
  wchar_t buffer[1024] = {};
  // Holds back one wchar_t, so at most 2046 of the 2048 bytes are filled. The last element stays
  // zero and ends the string even if the stored data has no terminator.
  DWORD size = sizeof buffer - sizeof(wchar_t);
  DWORD type = 0;
  LONG status = RegQueryValueExW(handle, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size);
  RegCloseKey(handle);
  // Only the default value may be absent: the key did open, so this counts as present and empty,
  // which is what marker keys such as Insertable need.
  if (status == ERROR_FILE_NOT_FOUND && !name) {
    *value = L"";  // a key with no default value
    return true;
  }
  if (status != ERROR_SUCCESS || type != REG_SZ) return false;
  *value = buffer;
  return true;
}

bool KeyExists(const std::wstring& key) {
  HKEY handle = nullptr;
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &handle) != ERROR_SUCCESS) return false;
  RegCloseKey(handle);
  return true;
}

bool Matches(const std::wstring& got, const std::wstring& want) {
  // For "*VELTORW.OCX" the last 11 characters are compared without regard to case, so the install
  // folder and the case of the file name do not matter.
  if (!want.empty() && want[0] == L'*') {
    std::wstring suffix = want.substr(1);
    // Keeps the pointer arithmetic below from starting before the string.
    if (got.size() < suffix.size()) return false;
    return _wcsicmp(got.c_str() + got.size() - suffix.size(), suffix.c_str()) == 0;
  }
  // Exact and case-sensitive; an empty want is met only by an empty value.
  return got == want;
}

}  // namespace

int main(int argc, char** argv) {
  using velto::control::kClsidVeltoRW;
  using velto::control::kClsidVeltoRWPropPage;
  using velto::control::kLibidVeltoRW;
  if (argc != 2 || (std::strcmp(argv[1], "--registered") != 0 && std::strcmp(argv[1], "--unregistered") != 0)) {
    std::fprintf(stderr, "usage: %s --registered|--unregistered\n", argv[0]);
    return 2;
  }
  const bool registered = std::strcmp(argv[1], "--registered") == 0;
  const std::wstring control = L"CLSID\\" + Braced(kClsidVeltoRW.text);
  const std::wstring page = L"CLSID\\" + Braced(kClsidVeltoRWPropPage.text);
  const std::wstring library = L"TypeLib\\" + Braced(kLibidVeltoRW.text);
  // The type library row follows the pointer size of this program, so its bitness has to match
  // that of the registered control.
  const Expected table[] = {
      {control, nullptr, L"VeltoRW Control"},
      {control + L"\\InprocServer32", nullptr, L"*VELTORW.OCX"},
      {control + L"\\InprocServer32", L"ThreadingModel", L"Apartment"},
      {control + L"\\ProgID", nullptr, L"VELTORW.VeltoRWCtrl.1"},
      {control + L"\\Insertable", nullptr, L""},
      {control + L"\\Control", nullptr, L""},
      {control + L"\\ToolboxBitmap32", nullptr, L"*VELTORW.OCX, 1"},
      {control + L"\\MiscStatus\\1", nullptr, L"132241"},  // 0x20491
      {control + L"\\TypeLib", nullptr, Braced(kLibidVeltoRW.text)},
      {control + L"\\Version", nullptr, L"1.0"},
      // The verbs: name, menu flags (MF_STRING), attributes (OLEVERBATTRIB_ONCONTAINERMENU).
      {control + L"\\Verb\\0", nullptr, L"&Edit,0,2"},
      {control + L"\\Verb\\1", nullptr, L"&Properties...,0,2"},
      {L"VELTORW.VeltoRWCtrl.1", nullptr, L"VeltoRW Control"},
      {L"VELTORW.VeltoRWCtrl.1\\CLSID", nullptr, Braced(kClsidVeltoRW.text)},
      {L"VELTORW.VeltoRWCtrl.1\\Insertable", nullptr, L""},
      {page, nullptr, L"VeltoRW Property Page"},
      {page + L"\\InprocServer32", nullptr, L"*VELTORW.OCX"},
      {page + L"\\InprocServer32", L"ThreadingModel", L"Apartment"},
      {L"VELTORW.VeltoRWPropPage.1\\CLSID", nullptr, Braced(kClsidVeltoRWPropPage.text)},
      {library + L"\\1.0", nullptr, L"veltoRW ActiveX Control module"},
      {library + (sizeof(void*) == 8 ? L"\\1.0\\0\\win64" : L"\\1.0\\0\\win32"), nullptr, L"*VELTORW.OCX"},
  };
  int failed = 0;
  for (const Expected& entry : table) {
    std::wstring got;
    bool present = ReadValue(entry.key, entry.name, &got);
    // After unregistration the key itself must be gone, whatever its values. Two rows sharing a
    // key, as with InprocServer32, then count as two failures if it remains.
    bool ok = registered ? present && Matches(got, entry.want) : !KeyExists(entry.key);
    if (!ok) {
      ++failed;
      std::printf("FAIL %ls%s%ls: %ls\n", entry.key.c_str(), entry.name ? " value " : "", entry.name ? entry.name : L"",
                  present ? got.c_str() : L"(missing)");
    }
  }
  // Adding 2 skips the leading dashes of the option.
  std::printf("registry check (%s): %d failed\n", argv[1] + 2, failed);
  return failed == 0 ? 0 : 1;
}
