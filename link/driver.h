// The driver seam: the nine operations of the adapter driver library, as the control sees them.
// The control keeps no handle; the library owns the one adapter connection of the process.
// Every operation with a channel argument is called with channel 0.
#pragma once

#include <cstdint>

namespace velto::link {

class Driver {
 public:
  virtual ~Driver() = default;

  // Opens the board named `name` (8-bit text, never null). Returns the library's own result,
  // 0 for success; the host sees it truncated to 16 bits.
  virtual int OpenDevice(const char* name) = 0;
  // Closes the open board, if any. Also called, result ignored, when a control is destroyed.
  virtual int CloseDevice() = 0;

  // Board lists. `*size` holds the size of `buffer` on entry. On true the buffer holds a signed
  // 16-bit count (low byte first) in bytes 0-1, then NUL-terminated names ended by an empty one.
  // False: there is no list.
  virtual bool GetFreeBoards(int max_boards, uint8_t* buffer, int* size) = 0;
  virtual bool GetAllBoards(int max_boards, uint8_t* buffer, int* size) = 0;

  // Sends `count` bytes; returns how many were put (callers treat any other count as failure).
  // May run on one thread while SetTimeout/GetPacket run on another.
  virtual int PutPacket(int channel, int count, const uint8_t* bytes) = 0;
  // Returns once `count` bytes have arrived or the time-out has passed: the number of bytes
  // placed in `buffer`; 0 when nothing arrived in time, -1 on a failure.
  virtual int GetPacket(int channel, int count, uint8_t* buffer) = 0;
  // Time-out in ms for the following GetPacket calls; 0 takes only what has already arrived.
  // A negative time-out behaves as 1 ms.
  virtual int SetTimeout(int channel, int ms) = 0;
  // Drop bytes put but not yet sent / received but not yet read. Results are ignored.
  virtual int FlushTransmitBuffer(int channel, int arg) = 0;
  virtual int FlushReceiveBuffer(int channel, int arg) = 0;
};

// A driver with no device behind it: every put and every get returns 0, there are no boards.
class NoDeviceDriver : public Driver {
 public:
  int OpenDevice(const char*) override { return -1; }
  int CloseDevice() override { return 0; }
  bool GetFreeBoards(int, uint8_t*, int*) override { return false; }
  bool GetAllBoards(int, uint8_t*, int*) override { return false; }
  int PutPacket(int, int, const uint8_t*) override { return 0; }
  int GetPacket(int, int, uint8_t*) override { return 0; }
  int SetTimeout(int, int) override { return 0; }
  int FlushTransmitBuffer(int, int) override { return 0; }
  int FlushReceiveBuffer(int, int) override { return 0; }
};

// The driver in force, process-wide. SetDriver(nullptr) restores the default driver.
// REQUIRES: no run or transaction is in progress while the driver is replaced.
Driver& CurrentDriver();
void SetDriver(Driver* driver);
// The driver that SetDriver(nullptr) restores; the driver library installs itself here.
void SetDefaultDriver(Driver* driver);

// Shorthand used throughout the link layer.
inline Driver& Drv() { return CurrentDriver(); }

// Installs a driver for the lifetime of the guard (tests).
class ScopedDriver {
 public:
  explicit ScopedDriver(Driver& driver) { SetDriver(&driver); }
  ~ScopedDriver() { SetDriver(nullptr); }
  ScopedDriver(const ScopedDriver&) = delete;
  ScopedDriver& operator=(const ScopedDriver&) = delete;
};

}  // namespace velto::link
