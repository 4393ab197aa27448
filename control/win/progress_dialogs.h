// The Win32 face of the streamed runs: the progress dialogs from templates 202 (programming) and
// 203 (read-back) and the end-of-run message box, installed as the process's progress UI.
#pragma once

#include "flash/progress_view.h"

namespace velto::win {

// The UI object the module installs with flash::SetProgressUi.
flash::ProgressUi& DialogProgressUi();

}  // namespace velto::win
