// A USB HID adapter as the platform shows it: finding the attached ones and opening one for
// whole reports. hid_linux.cpp (hidraw through libudev) and hid_win.cpp (the system HID API)
// implement it; the board lists and the transport over it (usb_transport.cpp) are shared.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "link/usb_report.h"

namespace velto::driver {

struct UsbAdapter {
  std::string path;  // the node (/dev/hidraw3) or the device interface path
  uint16_t vendor = 0;
  uint16_t product = 0;
  std::string serial;
  std::string manufacturer;
  std::string product_name;
};

// The attached HID devices with this pair, in a stable order (by path).
std::vector<UsbAdapter> FindUsbAdapters(uint16_t vendor, uint16_t product);

// False when another process holds the adapter now.
bool UsbAdapterFree(const UsbAdapter& adapter);

class HidDevice {
 public:
  virtual ~HidDevice() = default;
  // Sends one report, waiting while the adapter takes none (its input is full) up to a stall
  // limit. False when it was not sent: the adapter has gone or stalled.
  virtual bool WriteReport(const link::usb::Report& report) = 0;
  // Appends the stream bytes of the reports that have arrived, without waiting. False once the
  // adapter has gone (what came before is appended still).
  virtual bool ReadReports(std::vector<uint8_t>& stream) = 0;
  // Waits up to `wall_us` for a report to arrive.
  virtual void WaitReadable(uint64_t wall_us) = 0;
};

// Opens the adapter for this process alone; nullptr with a VELTOUSB_* code and the reason.
std::unique_ptr<HidDevice> OpenHidDevice(const UsbAdapter& adapter, int& result, std::string& reason);

}  // namespace velto::driver
