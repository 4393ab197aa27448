// The Win32 face of the streamed runs: the progress dialogs from templates 202 (programming) and
// 203 (read-back) and the end-of-run message box, installed as the process's progress UI.
#pragma once

#include <windows.h>

#include "flash/progress_view.h"

namespace velto::win {

// The UI object the module installs with flash::SetProgressUi.
flash::ProgressUi& DialogProgressUi();

// While it lives, the dialogs and the end-of-run message of the runs a call starts are owned by
// `owner` (the window of the container that made the call; none when null). Scopes nest.
class DialogOwnerScope {
 public:
  explicit DialogOwnerScope(HWND owner);
  ~DialogOwnerScope();
  DialogOwnerScope(const DialogOwnerScope&) = delete;
  DialogOwnerScope& operator=(const DialogOwnerScope&) = delete;

 private:
  HWND previous_;
};

}  // namespace velto::win
