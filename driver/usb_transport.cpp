// The transport over a USB adapter: the stream cut into reports on the way out and taken out of
// them on the way in; which adapter a usb board name opens; the usb names of the board lists.
#include <algorithm>
#include <cstring>

#include "driver/hid_device.h"
#include "driver/transport.h"
#include "driver/usb_boards.h"

namespace velto::driver {
namespace {

class UsbTransport : public Transport {
 public:
  explicit UsbTransport(std::unique_ptr<HidDevice> device) : device_(std::move(device)) {}

  // Bytes of a report the device did not take are not put: the count says how far it got.
  int Write(const uint8_t* bytes, int count) override {
    std::span<const uint8_t> rest(bytes, static_cast<size_t>(count));
    int done = 0;
    while (!rest.empty() && !write_failed_) {
      link::usb::Report report;
      const size_t n = link::usb::PackReport(rest, report);
      if (!device_->WriteReport(report)) {
        write_failed_ = true;
        break;
      }
      rest = rest.subspan(n);
      done += static_cast<int>(n);
    }
    return done;
  }

  int ReadAvailable(uint8_t* buffer, int max) override {
    if (!gone_ && !device_->ReadReports(stream_)) gone_ = true;
    const int n = std::min(max, static_cast<int>(stream_.size() - taken_));
    if (n == 0 && gone_) return -1;
    if (n > 0) std::memcpy(buffer, stream_.data() + taken_, static_cast<size_t>(n));
    taken_ += static_cast<size_t>(n);
    if (taken_ == stream_.size()) {
      stream_.clear();
      taken_ = 0;
    }
    return n;
  }

  void WaitReadable(uint64_t wall_us) override {
    if (!gone_ && taken_ == stream_.size()) device_->WaitReadable(wall_us);
  }

  void FlushReceive() override {
    if (!gone_ && !device_->ReadReports(stream_)) gone_ = true;
    stream_.clear();
    taken_ = 0;
  }

 private:
  std::unique_ptr<HidDevice> device_;
  bool write_failed_ = false;  // the putting side's
  bool gone_ = false;          // the reading side's, with the stream below
  std::vector<uint8_t> stream_;
  size_t taken_ = 0;
};

std::string NoAdapterReason(const UsbSelector& selector) {
  std::string reason = "no adapter: no QD5140 (" + UsbPairText(selector.vendor, selector.product) + ")";
  if (!selector.serial.empty()) reason += " with serial number " + selector.serial;
  return reason + " is attached";
}

}  // namespace

std::unique_ptr<Transport> OpenUsbTransport(const UsbSelector& selector, int& result, std::string& reason) {
  result = VELTOUSB_CANNOT_CONNECT;
  for (const UsbAdapter& adapter : FindUsbAdapters(selector.vendor, selector.product)) {
    if (!selector.serial.empty() && adapter.serial != selector.serial) continue;
    std::unique_ptr<HidDevice> device = OpenHidDevice(adapter, result, reason);
    if (!device) return nullptr;
    result = VELTOUSB_OK;
    return std::make_unique<UsbTransport>(std::move(device));
  }
  reason = NoAdapterReason(selector);
  return nullptr;
}

std::vector<UsbBoard> AttachedUsbBoards(bool free_only) {
  std::vector<UsbBoard> boards;
  for (const UsbAdapter& adapter : FindUsbAdapters(link::usb::kDefaultVendorId, link::usb::kDefaultProductId)) {
    if (free_only && !UsbAdapterFree(adapter)) continue;
    std::string product = adapter.product_name;
    if (!adapter.manufacturer.empty() && product.find(adapter.manufacturer) == std::string::npos) {
      product = adapter.manufacturer + " " + product;
    }
    boards.push_back({UsbBoardName(adapter.vendor, adapter.product, adapter.serial), product});
  }
  return boards;
}

}  // namespace velto::driver
