// The umockdev bus of the USB tests, and the wire between a host's hidraw node and the gadget.
#include "tests/usb/usb_bed.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <umockdev.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <stdexcept>
#include <string_view>
#include <thread>
#include <vector>

#include "link/usb_report.h"

namespace velto::testing {
namespace {

constexpr size_t kReport = link::usb::kReportBytes;
constexpr size_t kHostWrite = 1 + kReport;  // the report-ID byte, then the report
constexpr size_t kLaneCap = 4 * kHostWrite;  // what the wire holds in each direction
constexpr int kIdleMs = 50;
constexpr int kHangUpLookMs = 2;
constexpr char kGadget[] = "/dev/hidg0";

// One direction of the wire: whole units read from `from`, `skip` bytes taken off the front of
// each, the rest written to `to`.
struct Lane {
  int from;
  int to;
  size_t unit;
  size_t skip;
  std::vector<uint8_t> in;   // bytes read, not yet a whole unit
  std::vector<uint8_t> out;  // reports waiting to be written
};

void SetNonBlocking(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK); }

void Pump(Lane& lane, bool readable, bool writable) {
  if (readable && lane.out.size() < kLaneCap) {
    uint8_t bytes[kHostWrite];
    const ssize_t n = ::read(lane.from, bytes, lane.unit - lane.in.size());
    if (n > 0) lane.in.insert(lane.in.end(), bytes, bytes + n);
    if (lane.in.size() == lane.unit) {
      lane.out.insert(lane.out.end(), lane.in.begin() + static_cast<long>(lane.skip), lane.in.end());
      lane.in.clear();
    }
  }
  if (writable && !lane.out.empty()) {
    const ssize_t n = ::write(lane.to, lane.out.data(), lane.out.size());
    if (n > 0) lane.out.erase(lane.out.begin(), lane.out.begin() + n);
  }
}

class Wire {
 public:
  Wire(int host, int gadget) : stop_(::eventfd(0, EFD_CLOEXEC)) {
    SetNonBlocking(host);
    SetNonBlocking(gadget);
    up_ = {host, gadget, kHostWrite, 1, {}, {}};
    down_ = {gadget, host, kReport, 0, {}, {}};
    thread_ = std::thread([this] { Run(); });
  }
  ~Wire() {
    const uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(stop_, &one, sizeof one);
    thread_.join();
    ::close(stop_);
  }

 private:
  void Run() {
    for (;;) {
      pollfd fds[] = {{up_.from, static_cast<short>(up_.out.size() < kLaneCap ? POLLIN : 0), 0},
                      {down_.from, static_cast<short>(down_.out.size() < kLaneCap ? POLLIN : 0), 0},
                      {up_.to, static_cast<short>(up_.out.empty() ? 0 : POLLOUT), 0},
                      {down_.to, static_cast<short>(down_.out.empty() ? 0 : POLLOUT), 0},
                      {stop_, POLLIN, 0}};
      // The two ends are the same two descriptors: poll each once with both wishes.
      pollfd ends[] = {{fds[0].fd, static_cast<short>(fds[0].events | fds[3].events), 0},
                       {fds[1].fd, static_cast<short>(fds[1].events | fds[2].events), 0},
                       fds[4]};
      if (::poll(ends, 3, kIdleMs) < 0) continue;
      if (ends[2].revents) return;
      // A node no program holds open hangs up on every poll: look again in a moment, not at once.
      if ((ends[0].revents | ends[1].revents) & POLLHUP) std::this_thread::sleep_for(std::chrono::milliseconds(kHangUpLookMs));
      // What a program wrote before it closed the node is still there to read after the hang-up.
      Pump(up_, ends[0].revents & (POLLIN | POLLHUP), ends[1].revents & POLLOUT);
      Pump(down_, ends[1].revents & (POLLIN | POLLHUP), ends[0].revents & POLLOUT);
    }
  }

  int stop_;
  Lane up_;
  Lane down_;
  std::thread thread_;
};

std::string Hex4(int value) {
  char text[8];
  std::snprintf(text, sizeof text, "%04x", value);
  return text;
}

}  // namespace

struct UsbBed::State {
  UMockdevTestbed* bed = nullptr;
  int gadget_master = -1;
  std::map<int, std::string> usb_paths;  // index -> the USB device's sysfs path
  std::map<int, std::unique_ptr<Wire>> wires;
};

UsbBed::UsbBed() : state_(std::make_unique<State>()) { state_->bed = umockdev_testbed_new(); }

UsbBed::~UsbBed() {
  state_->wires.clear();
  g_object_unref(state_->bed);
}

std::string UsbBed::Root() const {
  gchar* root = umockdev_testbed_get_root_dir(state_->bed);
  const std::string path = root;
  g_free(root);
  return path;
}

namespace {

void Add(UMockdevTestbed* bed, const std::string& description) {
  GError* error = nullptr;
  if (!umockdev_testbed_add_from_string(bed, description.c_str(), &error)) {
    const std::string message = error ? error->message : "?";
    if (error) g_error_free(error);
    throw std::runtime_error("umockdev: " + message);
  }
}

// The sysfs and udev entries of a HID device on USB port 1-INDEX, its hidraw node last.
std::string Describe(int index, int vendor, int product, const std::string& serial, const std::string& maker,
                     const std::string& name) {
  const std::string usb = "/devices/pci0000:00/usb1/1-" + std::to_string(index);
  const std::string interface = usb + "/1-" + std::to_string(index) + ":1.0";
  const std::string hid = interface + "/0003:" + Hex4(vendor) + ":" + Hex4(product) + "." + Hex4(index);
  const std::string raw = "hidraw" + std::to_string(index);
  return "P: " + usb + "\nE: SUBSYSTEM=usb\nE: DEVTYPE=usb_device\nA: idVendor=" + Hex4(vendor) +
         "\nA: idProduct=" + Hex4(product) + "\nA: serial=" + serial + "\nA: manufacturer=" + maker +
         "\nA: product=" + name + "\n\n" + "P: " + interface +
         "\nE: SUBSYSTEM=usb\nE: DEVTYPE=usb_interface\nA: bInterfaceClass=03\n\n" + "P: " + hid +
         "\nE: SUBSYSTEM=hid\nE: HID_ID=0003:0000" + Hex4(vendor) + ":0000" + Hex4(product) + "\nE: HID_NAME=" +
         maker + " " + name + "\nE: HID_UNIQ=" + serial + "\n\n" + "P: " + hid + "/hidraw/" + raw + "\nN: " + raw +
         "\nE: SUBSYSTEM=hidraw\nE: DEVNAME=/dev/" + raw + "\n";
}

}  // namespace

std::string UsbBed::GadgetNode() {
  Add(state_->bed, std::string("P: /devices/virtual/hidg/hidg0\nN: hidg0\nE: SUBSYSTEM=hidg\nE: DEVNAME=") + kGadget + "\n");
  state_->gadget_master = umockdev_testbed_get_dev_fd(state_->bed, kGadget);
  return kGadget;
}

std::string UsbBed::PlugAdapter(int index, const std::string& serial) {
  Add(state_->bed, Describe(index, link::usb::kDefaultVendorId, link::usb::kDefaultProductId, serial, "VeltoRW",
                            "QD5140 USB adapter"));
  const std::string node = "/dev/hidraw" + std::to_string(index);
  state_->usb_paths[index] = "/sys/devices/pci0000:00/usb1/1-" + std::to_string(index);
  state_->wires[index] = std::make_unique<Wire>(umockdev_testbed_get_dev_fd(state_->bed, node.c_str()), state_->gadget_master);
  return node;
}

void UsbBed::PlugOtherHid(int index) {
  Add(state_->bed, Describe(index, 0x046D, 0xC31C, "", "Keys Inc", "USB keyboard"));
  state_->usb_paths[index] = "/sys/devices/pci0000:00/usb1/1-" + std::to_string(index);
}

void UsbBed::Unplug(int index) {
  const std::string node = "/dev/hidraw" + std::to_string(index);
  const int master = umockdev_testbed_get_dev_fd(state_->bed, node.c_str());
  state_->wires.erase(index);
  umockdev_testbed_remove_device(state_->bed, state_->usb_paths[index].c_str());
  // The host's side hangs up when the last master goes: /dev/null takes the number, which the bed
  // closes at its end.
  if (master >= 0) {
    const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    ::dup2(null, master);
    ::close(null);
  }
}

void EnsureMockEnvironment(int argc, char** argv) {
  const char* preload = std::getenv("LD_PRELOAD");
  if (preload && std::string_view(preload).find("libumockdev-preload") != std::string_view::npos) return;
  // The preload library comes before a sanitizer's runtime in the list: a sanitized build must
  // not take that for a link error (here and in the programs the tests start).
  const char* asan = std::getenv("ASAN_OPTIONS");
  setenv("ASAN_OPTIONS", (std::string(asan ? asan : "") + (asan && *asan ? ":" : "") + "verify_asan_link_order=0").c_str(), 1);
  std::vector<char*> args{const_cast<char*>("umockdev-wrapper")};
  args.insert(args.end(), argv, argv + argc);
  args.push_back(nullptr);
  ::execvp(args[0], args.data());
  std::perror("umockdev-wrapper");
  std::exit(1);
}

}  // namespace velto::testing
