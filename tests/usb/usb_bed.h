// A USB bus for the tests, made with umockdev: QD5140 adapters plugged in and pulled out as
// hidraw nodes with their sysfs and udev entries, other HID devices beside them, and a stand-in
// for the adapter's HID gadget node that qd5140-emu --usb-gadget serves. Between a hidraw node
// and the gadget node runs a wire that does what the kernels and the cable do: the host's
// 65-byte writes (report-ID byte 0 first) reach the gadget as 64-byte reports, the gadget's
// reports reach the host as they are, and a side that takes nothing holds the other back.
//
// The nodes are umockdev's pseudo-terminal nodes (no ioctl handler attached), on which poll()
// reports input as it should. The test program runs under umockdev-wrapper (its main sees to it),
// and so do the programs it starts.
#pragma once

#include <memory>
#include <string>

namespace velto::testing {

class UsbBed {
 public:
  UsbBed();
  ~UsbBed();
  UsbBed(const UsbBed&) = delete;
  UsbBed& operator=(const UsbBed&) = delete;

  // Makes the gadget node /dev/hidg0 and returns its path (before qd5140-emu is started on it).
  std::string GadgetNode();
  // Plugs in adapter `index` (1 ..) with this serial number as /dev/hidrawINDEX, wired to the
  // gadget node; its path.
  std::string PlugAdapter(int index, const std::string& serial);
  // Pulls it out: the node and its sysfs entries go, its reads and writes fail.
  void Unplug(int index);
  // A HID device of another maker (a keyboard) at /dev/hidrawINDEX, with nothing behind it.
  void PlugOtherHid(int index);
  // The root of the bed's files (sysfs, /dev), for permission changes.
  std::string Root() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// Re-runs the program under umockdev-wrapper when it is not under it yet; returns only when it is.
void EnsureMockEnvironment(int argc, char** argv);

}  // namespace velto::testing
