// The link layer's driver over the library's C ABI, and handing the program's clock to the library.
#include "driver/install.h"

#include "driver/clock_hook.h"
#include "driver/veltousb.h"
#include "platform/clock.h"

namespace velto::driver {
namespace {

// Each override passes straight to the C function of the same name; the leading :: is needed,
// because an unqualified call would find the override itself. Installation hands the library the
// program's clock first and registers the driver object second, so the clock is in place before
// the link layer can reach the library through that object.
class LibraryDriverImpl : public link::Driver {
 public:
  int OpenDevice(const char* name) override { return ::OpenDevice(name); }
  int CloseDevice() override { return ::CloseDevice(); }
  bool GetFreeBoards(int max, uint8_t* buffer, int* size) override { return ::GetFreeBoards(max, buffer, size) != 0; }
  bool GetAllBoards(int max, uint8_t* buffer, int* size) override { return ::GetAllBoards(max, buffer, size) != 0; }
  int PutPacket(int channel, int count, const uint8_t* bytes) override { return ::PutPacket(channel, count, bytes); }
  int GetPacket(int channel, int count, uint8_t* buffer) override { return ::GetPacket(channel, count, buffer); }
  int SetTimeout(int channel, int ms) override { return ::SetTimeout(channel, ms); }
  int FlushTransmitBuffer(int channel, int arg) override { return ::FlushTransmitBuffer(channel, arg); }
  int FlushReceiveBuffer(int channel, int arg) override { return ::FlushReceiveBuffer(channel, arg); }
};

uint32_t ProgramTick() { return platform::TickMs(); }
void ProgramSleep(uint32_t ms) { platform::SleepMs(ms); }
// Compares object identity, so a current clock that is not the system clock object itself counts
// as virtual.
int ProgramClockIsVirtual() { return &platform::CurrentClock() != &platform::SystemClock(); }

}  // namespace

link::Driver& LibraryDriver() {
  // Built on the first call and kept until exit, so the pointer registered below stays valid.
  static LibraryDriverImpl driver;
  return driver;
}

void InstallAsDefault() {
  VeltoUsbUseClock(&ProgramTick, &ProgramSleep, &ProgramClockIsVirtual);
  link::SetDefaultDriver(&LibraryDriver());
}

}  // namespace velto::driver
