// The About box from template 1; its version line is built from the same numbers as the
// version resource, so the two cannot disagree.
#include "control/win/about_box.h"

#include <windows.h>

#include "control/win/module.h"
#include "control/win/resource.h"

namespace velto::win {
namespace {

INT_PTR CALLBACK AboutProc(HWND dialog, UINT message, WPARAM wparam, LPARAM) {
  switch (message) {
    case WM_INITDIALOG:
      return TRUE;  // focus to the default button
    case WM_COMMAND:
      if (LOWORD(wparam) == IDOK || LOWORD(wparam) == IDCANCEL) {
        EndDialog(dialog, LOWORD(wparam));
        return TRUE;
      }
      return FALSE;
    case WM_CLOSE:
      EndDialog(dialog, IDCANCEL);
      return TRUE;
    default:
      return FALSE;
  }
}

}  // namespace

void ShowAboutBox() {
  DialogBoxParamW(ModuleInstance(), MAKEINTRESOURCEW(IDD_ABOUTBOX_VELTORW), nullptr, AboutProc, 0);
}

}  // namespace velto::win
