// USB HID adapters on Windows: the HID device interfaces found with SetupAPI, their pair and
// strings read with the HID API, opened without sharing (one process at a time) for overlapped
// reads and writes. Windows puts the report-ID byte (0) before each report in both directions.
#include <windows.h>
// After windows.h, which they need; the HID header declares C functions without saying so.
extern "C" {
#include <hidsdi.h>
}
#include <setupapi.h>

#include <algorithm>
#include <string>
#include <vector>

#include "driver/hid_device.h"
#include "driver/veltousb.h"
#include "platform/system_error_win.h"

namespace velto::driver {
namespace {

constexpr DWORD kWriteStallMs = 2000;  // an adapter that takes no report this long has stalled
constexpr DWORD kStringBytes = 256;    // HidD_Get*String: a USB string descriptor holds at most 126 characters
constexpr DWORD kTransferBytes = 1 + link::usb::kReportBytes;
constexpr size_t kReportIdBytes = 1;

std::string Utf8(const wchar_t* text) {
  const int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (n <= 1) return "";
  std::string out(static_cast<size_t>(n - 1), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), n, nullptr, nullptr);
  return out;
}

std::wstring Wide(const std::string& text) {
  const int n = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, nullptr, 0);
  std::wstring out(static_cast<size_t>(std::max(n, 1) - 1), L'\0');
  if (n > 1) MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, out.data(), n);
  return out;
}

// One of the device's strings; "" when it has none.
template <typename Get>
std::string HidString(HANDLE device, Get get) {
  wchar_t text[kStringBytes / sizeof(wchar_t)] = {};
  return get(device, text, kStringBytes) ? Utf8(text) : "";
}

HANDLE OpenPath(const std::string& path, DWORD access, DWORD share, DWORD flags) {
  return CreateFileW(Wide(path).c_str(), access, share, nullptr, OPEN_EXISTING, flags, nullptr);
}

class WinHidDevice : public HidDevice {
 public:
  explicit WinHidDevice(HANDLE handle)
      : handle_(handle), write_event_(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
        read_event_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
  ~WinHidDevice() override {
    CancelIoEx(handle_, nullptr);
    if (reading_) {
      DWORD n = 0;
      GetOverlappedResult(handle_, &read_, &n, TRUE);  // the buffer stays ours until the read has ended
    }
    CloseHandle(handle_);
    CloseHandle(write_event_);
    CloseHandle(read_event_);
  }

  bool WriteReport(const link::usb::Report& report) override {
    uint8_t out[kTransferBytes] = {};
    std::copy(report.begin(), report.end(), out + kReportIdBytes);
    OVERLAPPED overlapped{};
    overlapped.hEvent = write_event_;
    ResetEvent(write_event_);
    DWORD written = 0;
    if (!WriteFile(handle_, out, sizeof out, &written, &overlapped)) {
      if (GetLastError() != ERROR_IO_PENDING) return false;  // gone
      if (WaitForSingleObject(write_event_, kWriteStallMs) != WAIT_OBJECT_0) CancelIoEx(handle_, &overlapped);
      if (!GetOverlappedResult(handle_, &overlapped, &written, TRUE)) return false;
    }
    return written == sizeof out;
  }

  bool ReadReports(std::vector<uint8_t>& stream) override {
    for (;;) {
      if (!reading_ && !StartRead()) return false;
      DWORD n = 0;
      if (!GetOverlappedResult(handle_, &read_, &n, FALSE)) {
        return GetLastError() == ERROR_IO_INCOMPLETE;  // nothing yet; anything else: gone
      }
      reading_ = false;
      cutter_.Push(std::span<const uint8_t>(in_, n), stream);
    }
  }

  void WaitReadable(uint64_t wall_us) override {
    if (!reading_ && !StartRead()) return;
    WaitForSingleObject(read_event_, static_cast<DWORD>((wall_us + 999) / 1000));
  }

 private:
  bool StartRead() {
    read_ = OVERLAPPED{};
    read_.hEvent = read_event_;
    ResetEvent(read_event_);
    DWORD n = 0;
    if (!ReadFile(handle_, in_, sizeof in_, &n, &read_) && GetLastError() != ERROR_IO_PENDING) return false;
    reading_ = true;  // done at once or pending: GetOverlappedResult tells
    return true;
  }

  HANDLE handle_;
  HANDLE write_event_;  // the putting side's
  HANDLE read_event_;   // the reading side's, with what follows
  OVERLAPPED read_{};
  bool reading_ = false;
  uint8_t in_[kTransferBytes] = {};
  link::usb::ReportCutter cutter_{kReportIdBytes};
};

}  // namespace

std::vector<UsbAdapter> FindUsbAdapters(uint16_t vendor, uint16_t product) {
  std::vector<UsbAdapter> found;
  GUID hid;
  HidD_GetHidGuid(&hid);
  HDEVINFO set = SetupDiGetClassDevsW(&hid, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
  if (set == INVALID_HANDLE_VALUE) return found;
  SP_DEVICE_INTERFACE_DATA interface_data{};
  interface_data.cbSize = sizeof interface_data;
  for (DWORD i = 0; SetupDiEnumDeviceInterfaces(set, nullptr, &hid, i, &interface_data); ++i) {
    DWORD size = 0;
    SetupDiGetDeviceInterfaceDetailW(set, &interface_data, nullptr, 0, &size, nullptr);
    if (size < sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W)) continue;
    std::vector<BYTE> buffer(size);
    auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_W*>(buffer.data());
    detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
    if (!SetupDiGetDeviceInterfaceDetailW(set, &interface_data, detail, size, nullptr, nullptr)) continue;
    const std::string path = Utf8(detail->DevicePath);
    // No access asked: the attributes and strings can be read while another process holds it.
    HANDLE device = OpenPath(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE, 0);
    if (device == INVALID_HANDLE_VALUE) continue;
    HIDD_ATTRIBUTES attributes{};
    attributes.Size = sizeof attributes;
    if (HidD_GetAttributes(device, &attributes) && attributes.VendorID == vendor && attributes.ProductID == product) {
      found.push_back({path, vendor, product, HidString(device, HidD_GetSerialNumberString),
                       HidString(device, HidD_GetManufacturerString), HidString(device, HidD_GetProductString)});
    }
    CloseHandle(device);
  }
  SetupDiDestroyDeviceInfoList(set);
  std::sort(found.begin(), found.end(), [](const UsbAdapter& a, const UsbAdapter& b) { return a.path < b.path; });
  return found;
}

// A look, opened and closed at once: held without sharing by another process, it will not open.
bool UsbAdapterFree(const UsbAdapter& adapter) {
  HANDLE device = OpenPath(adapter.path, GENERIC_READ | GENERIC_WRITE, 0, 0);
  if (device != INVALID_HANDLE_VALUE) {
    CloseHandle(device);
    return true;
  }
  return GetLastError() != ERROR_SHARING_VIOLATION;
}

std::unique_ptr<HidDevice> OpenHidDevice(const UsbAdapter& adapter, int& result, std::string& reason) {
  result = VELTOUSB_CANNOT_CONNECT;
  // No sharing: one host at a time, as the flock on Linux.
  HANDLE device = OpenPath(adapter.path, GENERIC_READ | GENERIC_WRITE, 0, FILE_FLAG_OVERLAPPED);
  if (device == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    const std::string code = " (error " + std::to_string(error) + ")";
    if (error == ERROR_SHARING_VIOLATION) {
      result = VELTOUSB_IN_USE;
      reason = "board in use: another process holds " + adapter.path;
    } else if (error == ERROR_ACCESS_DENIED) {
      reason = "permission denied on " + adapter.path + code;
    } else {
      reason = "cannot open " + adapter.path + ": " + platform::SystemErrorText(error) + code;
    }
    return nullptr;
  }
  return std::make_unique<WinHidDevice>(device);
}

}  // namespace velto::driver
