// Progress dialogs: a modeless dialog on the run's dialog thread, pumped at every 25 ms poll.
// The thread's poll loop is the dialog's timer; Cancel (the button, Esc, and for the read-back
// dialog the system menu's close) is reported by the next poll, which sets the run's cancel flag.
#include "control/win/progress_dialogs.h"

#include <windows.h>
#include <commctrl.h>

#include <string>

#include "control/win/module.h"
#include "control/win/resource.h"
#include "platform/text.h"

namespace velto::win {
namespace {

std::wstring Wide(const std::string& ansi) {
  std::u16string wide = platform::AnsiToWide(ansi);
  return std::wstring(wide.begin(), wide.end());
}

INT_PTR CALLBACK DialogProc(HWND dialog, UINT message, WPARAM wparam, LPARAM) {
  auto* cancelled = reinterpret_cast<bool*>(GetWindowLongPtrW(dialog, DWLP_USER));
  switch (message) {
    case WM_INITDIALOG:
      return TRUE;  // focus to the default control
    case WM_COMMAND:
      if (LOWORD(wparam) == IDCANCEL && cancelled) *cancelled = true;
      return TRUE;
    case WM_CLOSE:
      if (cancelled) *cancelled = true;
      return TRUE;
    default:
      return FALSE;
  }
}

class DialogView final : public flash::ProgressView {
 public:
  ~DialogView() override { Close(false); }

  void Open(const flash::ProgressInfo& info) override {
    INITCOMMONCONTROLSEX controls{sizeof(INITCOMMONCONTROLSEX), ICC_PROGRESS_CLASS};
    InitCommonControlsEx(&controls);
    const bool program = info.kind == flash::RunKind::kProgram;
    dialog_ = CreateDialogParamW(ModuleInstance(), MAKEINTRESOURCEW(program ? IDD_PROGRAM_PROGRESS : IDD_READ_PROGRESS),
                                 nullptr, DialogProc, 0);
    if (!dialog_) return;  // no window: the run goes on unseen, as it would with no view
    SetWindowLongPtrW(dialog_, DWLP_USER, reinterpret_cast<LONG_PTR>(&cancelled_));
    HWND bar = GetDlgItem(dialog_, IDC_PROGRESS);
    SendMessageW(bar, PBM_SETRANGE, 0, MAKELPARAM(0, static_cast<WORD>(info.range & 0xFFFF)));
    SendMessageW(bar, PBM_SETPOS, 0, 0);
    if (program) SetDlgItemTextW(dialog_, IDC_SREC_FILENAME, Wide(info.file_name).c_str());
    ShowWindow(dialog_, SW_SHOW);
    Pump();
  }

  bool Poll(int32_t received) override {
    if (!dialog_) return false;
    SendDlgItemMessageW(dialog_, IDC_PROGRESS, PBM_SETPOS, static_cast<WPARAM>(static_cast<int16_t>(received)), 0);
    Pump();
    return cancelled_;
  }

  void Close(bool) override {
    if (dialog_) DestroyWindow(dialog_);
    dialog_ = nullptr;
  }

 private:
  void Pump() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (dialog_ && IsDialogMessageW(dialog_, &msg)) continue;  // Esc becomes IDCANCEL here
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }

  HWND dialog_ = nullptr;
  bool cancelled_ = false;  // written by the dialog procedure, on this same thread
};

class DialogUi final : public flash::ProgressUi {
 public:
  std::unique_ptr<flash::ProgressView> CreateView(flash::RunKind) override { return std::make_unique<DialogView>(); }

  void ShowMessage(const std::string& text) override {
    wchar_t caption[64] = {};
    LoadStringW(ModuleInstance(), IDS_VELTORW, caption, 64);
    MessageBoxW(nullptr, Wide(text).c_str(), caption, MB_OK);
  }
};

}  // namespace

flash::ProgressUi& DialogProgressUi() {
  static DialogUi ui;
  return ui;
}

}  // namespace velto::win
