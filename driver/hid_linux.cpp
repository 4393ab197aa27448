// USB HID adapters on Linux: hidraw nodes found through libudev, opened with an exclusive flock.
// The node gives one report per read, and takes one per write with the report-ID byte 0 first.
// Reads go through a ReportCutter all the same, so that a stand-in node that is a byte stream (a
// pseudo-terminal of the test bed) is read the same way.
#include <fcntl.h>
#include <libudev.h>
#include <poll.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "driver/hid_device.h"
#include "driver/veltousb.h"

namespace velto::driver {
namespace {

constexpr int kWriteStallMs = 2000;  // an adapter that takes no report this long has stalled
constexpr size_t kReadBytes = 8 * link::usb::kReportBytes;
constexpr uint8_t kNoReportId = 0;

// The owner of a libudev object, released by its unref function.
template <typename T, T* (*Unref)(T*)>
struct UdevPtr {
  T* p;
  explicit UdevPtr(T* object) : p(object) {}
  ~UdevPtr() {
    if (p) Unref(p);
  }
  UdevPtr(const UdevPtr&) = delete;
  UdevPtr& operator=(const UdevPtr&) = delete;
};

std::string Attribute(udev_device* device, const char* name) {
  const char* value = udev_device_get_sysattr_value(device, name);
  return value ? value : "";
}

uint16_t HexAttribute(udev_device* device, const char* name) {
  return static_cast<uint16_t>(std::strtoul(Attribute(device, name).c_str(), nullptr, 16));
}

class HidrawDevice : public HidDevice {
 public:
  explicit HidrawDevice(int fd) : fd_(fd) {}
  ~HidrawDevice() override { ::close(fd_); }

  bool WriteReport(const link::usb::Report& report) override {
    uint8_t out[1 + link::usb::kReportBytes];
    out[0] = kNoReportId;
    std::copy(report.begin(), report.end(), out + 1);
    // hidraw takes a report whole or not at all; a stream stand-in may take part of one.
    for (size_t done = 0; done < sizeof out;) {
      const ssize_t n = ::write(fd_, out + done, sizeof out - done);
      if (n > 0) {
        done += static_cast<size_t>(n);
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      pollfd p{fd_, POLLOUT, 0};
      if (n < 0 && errno == EAGAIN && ::poll(&p, 1, kWriteStallMs) > 0 && !(p.revents & (POLLHUP | POLLERR))) continue;
      return false;  // gone (EIO, ENODEV) or stalled
    }
    return true;
  }

  bool ReadReports(std::vector<uint8_t>& stream) override {
    uint8_t in[kReadBytes];
    for (;;) {
      const ssize_t n = ::read(fd_, in, sizeof in);
      if (n > 0) {
        cutter_.Push(std::span<const uint8_t>(in, static_cast<size_t>(n)), stream);
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      // Nothing more now; a read of 0 is a node that hung up (hidraw itself never gives one).
      return n < 0 && errno == EAGAIN;
    }
  }

  void WaitReadable(uint64_t wall_us) override {
    pollfd p{fd_, POLLIN, 0};
    ::poll(&p, 1, static_cast<int>((wall_us + 999) / 1000));
  }

 private:
  int fd_;
  link::usb::ReportCutter cutter_;  // the reading side's
};

}  // namespace

std::vector<UsbAdapter> FindUsbAdapters(uint16_t vendor, uint16_t product) {
  std::vector<UsbAdapter> found;
  UdevPtr<udev, udev_unref> context(udev_new());
  if (!context.p) return found;
  UdevPtr<udev_enumerate, udev_enumerate_unref> listing(udev_enumerate_new(context.p));
  if (!listing.p || udev_enumerate_add_match_subsystem(listing.p, "hidraw") < 0 ||
      udev_enumerate_scan_devices(listing.p) < 0) {
    return found;
  }
  udev_list_entry* entry = nullptr;
  udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(listing.p)) {
    UdevPtr<udev_device, udev_device_unref> raw(udev_device_new_from_syspath(context.p, udev_list_entry_get_name(entry)));
    if (!raw.p) continue;
    const char* node = udev_device_get_devnode(raw.p);
    // The USB device the HID interface belongs to (none for Bluetooth or I2C HID); owned by raw.
    udev_device* usb = udev_device_get_parent_with_subsystem_devtype(raw.p, "usb", "usb_device");
    if (!node || !usb || HexAttribute(usb, "idVendor") != vendor || HexAttribute(usb, "idProduct") != product) continue;
    found.push_back({node, vendor, product, Attribute(usb, "serial"), Attribute(usb, "manufacturer"),
                     Attribute(usb, "product")});
  }
  std::sort(found.begin(), found.end(), [](const UsbAdapter& a, const UsbAdapter& b) { return a.path < b.path; });
  return found;
}

// A look at the lock, taken and let go at once; a node this process cannot open is listed
// (its open then says why).
bool UsbAdapterFree(const UsbAdapter& adapter) {
  const int fd = ::open(adapter.path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return true;
  const bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0 || errno != EWOULDBLOCK;
  ::close(fd);
  return free;
}

std::unique_ptr<HidDevice> OpenHidDevice(const UsbAdapter& adapter, int& result, std::string& reason) {
  result = VELTOUSB_CANNOT_CONNECT;
  const int fd = ::open(adapter.path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    const int error = errno;
    const std::string code = " (errno " + std::to_string(error) + ")";
    reason = error == EACCES || error == EPERM
                 ? "permission denied on " + adapter.path + code + ": install the udev rule (docs/usb.md)"
                 : "cannot open " + adapter.path + ": " + std::strerror(error) + code;
    return nullptr;
  }
  // One host at a time: a second one would take half of every answer.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    ::close(fd);
    if (error == EWOULDBLOCK) result = VELTOUSB_IN_USE;
    reason = result == VELTOUSB_IN_USE ? "board in use: another process holds " + adapter.path
                                       : "cannot lock " + adapter.path + ": " + std::strerror(error);
    return nullptr;
  }
  return std::make_unique<HidrawDevice>(fd);
}

}  // namespace velto::driver
