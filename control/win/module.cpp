// DllMain, DllCanUnloadNow and DllGetClassObject: the module's start-up and object counting.
#include "control/win/module.h"

#include <objbase.h>

#include <atomic>
#include <mutex>

#include "control/about.h"
#include "control/win/about_box.h"
#include "control/win/class_factory.h"
#include "control/win/progress_dialogs.h"
#include "driver/install.h"
#include "flash/progress_view.h"

namespace velto::win {
namespace {

// Null until DllMain runs at process attach. Resources and the path are looked up through it, so
// they come from this module and not from the host's executable.
HINSTANCE g_instance = nullptr;
std::atomic<long> g_refs{0};

}  // namespace

HINSTANCE ModuleInstance() { return g_instance; }

std::wstring ModulePath() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    // The returned length leaves out the terminator when the path fits, and equals the buffer size
    // when it was cut. With MAX_PATH at 260, a result of 259 is complete, while 260 means cut and
    // the loop retries with 520.
    DWORD length = GetModuleFileNameW(g_instance, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return {};
    if (length < path.size()) {
      path.resize(length);
      return path;
    }
    path.resize(path.size() * 2);  // truncated: try a longer buffer
  }
}

std::wstring ModuleString(UINT id) {
  const wchar_t* text = nullptr;
  // A length of 0 asks for a pointer to the resource's own (not NUL-terminated) text.
  int length = LoadStringW(g_instance, id, reinterpret_cast<wchar_t*>(&text), 0);
  // The length must be passed on, since the resource text has no terminator to stop at; a missing
  // string gives length 0 and so an empty result.
  return length > 0 ? std::wstring(text, length) : std::wstring();
}

void AddModuleRef() { g_refs.fetch_add(1); }
void ReleaseModuleRef() { g_refs.fetch_sub(1); }
long ModuleRefs() { return g_refs.load(); }

void InstallModuleServices() {
  static std::once_flag once;
  // Concurrent callers wait here until the first has finished, so none goes on with the services
  // half installed.
  std::call_once(once, [] {
    driver::InstallAsDefault();
    flash::SetProgressUi(&DialogProgressUi());
    control::SetAboutPresenter(&ShowAboutBox);
  });
}

}  // namespace velto::win

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    velto::win::g_instance = instance;
    DisableThreadLibraryCalls(instance);
  }
  return TRUE;
}

extern "C" HRESULT __stdcall DllCanUnloadNow() { return velto::win::ModuleRefs() == 0 ? S_OK : S_FALSE; }

extern "C" HRESULT __stdcall DllGetClassObject(REFCLSID clsid, REFIID iid, void** out) {
  return velto::win::GetClassObject(clsid, iid, out);
}
