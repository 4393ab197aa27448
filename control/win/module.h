// Module-wide state of VELTORW.OCX: its instance handle and the count of live objects and locks
// that DllCanUnloadNow answers from.
#pragma once

#include <windows.h>

#include <string>

namespace velto::win {

HINSTANCE ModuleInstance();
// Full path of the module file, as the registry's InprocServer32 value wants it.
std::wstring ModulePath();
// String resource `id` of the module ("" when it has none).
std::wstring ModuleString(UINT id);

// Every COM object of the module and every IClassFactory::LockServer(TRUE) holds one count.
void AddModuleRef();
void ReleaseModuleRef();
long ModuleRefs();

// Once, before the first control is made: the driver library as the link layer's driver, the
// Win32 progress dialogs and message box, and dialog 1 as the About box.
void InstallModuleServices();

}  // namespace velto::win
