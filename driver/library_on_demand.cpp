// The driver library's C functions as a program links them: each forwards to libveltousb.so.1,
// which the first call loads. A command that reaches no board and no trace (image, scramble,
// --help) so starts without the library and the USB stack it brings. The one copy of the driver's
// state stays the library's; this file only binds to it. Shared libraries that link veltousb (and
// so have it loaded already) get the loaded copy back from the dynamic loader.
#include <cerrno>  // program_invocation_short_name
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>

#include "driver/board_product.h"
#include "driver/bus_info.h"
#include "driver/clock_hook.h"
#include "driver/open_failure.h"
#include "driver/trace.h"
#include "driver/veltousb.h"
#include "platform/shared_library.h"

namespace velto::driver {
namespace {

constexpr char kLibrary[] = "libveltousb.so.1";
// What the dynamic loader exits with when a program's library is missing: the same outcome as
// before the library was loaded on demand, only at the first use rather than at the start.
constexpr int kExitLibraryMissing = 127;

// The program's clock, kept until the library is there to take it.
struct ClockHooks {
  uint32_t (*tick_ms)() = nullptr;
  void (*sleep_ms)(uint32_t) = nullptr;
  int (*is_virtual)() = nullptr;
};

struct Entries {
  decltype(&::OpenDevice) open_device = nullptr;
  decltype(&::CloseDevice) close_device = nullptr;
  decltype(&::GetFreeBoards) get_free_boards = nullptr;
  decltype(&::GetAllBoards) get_all_boards = nullptr;
  decltype(&::PutPacket) put_packet = nullptr;
  decltype(&::GetPacket) get_packet = nullptr;
  decltype(&::SetTimeout) set_timeout = nullptr;
  decltype(&::FlushTransmitBuffer) flush_transmit = nullptr;
  decltype(&::FlushReceiveBuffer) flush_receive = nullptr;
  decltype(&::VeltoUsbUseClock) use_clock = nullptr;
  decltype(&::VeltoUsbOpenFailure) open_failure = nullptr;
  decltype(&::VeltoUsbCloseFailure) close_failure = nullptr;
  decltype(&::VeltoUsbBoardProduct) board_product = nullptr;
  decltype(&::VeltoUsbSetTrace) set_trace = nullptr;
  decltype(&::VeltoUsbBusMessage) bus_message = nullptr;
  decltype(&::VeltoUsbTraceFailure) trace_failure = nullptr;

  bool Bind(const platform::SharedLibrary& library, std::string* error) {
    return library.Bind(&open_device, "OpenDevice", error) && library.Bind(&close_device, "CloseDevice", error) &&
           library.Bind(&get_free_boards, "GetFreeBoards", error) &&
           library.Bind(&get_all_boards, "GetAllBoards", error) && library.Bind(&put_packet, "PutPacket", error) &&
           library.Bind(&get_packet, "GetPacket", error) && library.Bind(&set_timeout, "SetTimeout", error) &&
           library.Bind(&flush_transmit, "FlushTransmitBuffer", error) &&
           library.Bind(&flush_receive, "FlushReceiveBuffer", error) &&
           library.Bind(&use_clock, "VeltoUsbUseClock", error) &&
           library.Bind(&open_failure, "VeltoUsbOpenFailure", error) &&
           library.Bind(&close_failure, "VeltoUsbCloseFailure", error) &&
           library.Bind(&board_product, "VeltoUsbBoardProduct", error) &&
           library.Bind(&set_trace, "VeltoUsbSetTrace", error) &&
           library.Bind(&bus_message, "VeltoUsbBusMessage", error) &&
           library.Bind(&trace_failure, "VeltoUsbTraceFailure", error);
  }
};

// The library once loaded, for the rest of the process: it is never closed, as its state (the
// open board, the trace) lives until the process ends.
class OnDemandLibrary {
 public:
  static OnDemandLibrary& Instance() {
    static OnDemandLibrary library;
    return library;
  }

  const Entries& Loaded() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!entries_) Load();
    return *entries_;
  }

  // The library's functions when it is loaded already, else nullptr.
  const Entries* IfLoaded() {
    std::lock_guard<std::mutex> lock(mutex_);
    return entries_ ? &*entries_ : nullptr;
  }

  // Before the library is loaded the clock waits for it; after, it goes straight over.
  void UseClock(const ClockHooks& hooks) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (entries_) {
      entries_->use_clock(hooks.tick_ms, hooks.sleep_ms, hooks.is_virtual);
    } else {
      clock_ = hooks;
    }
  }

 private:
  void Load() {
    std::string error;
    auto library = platform::SharedLibrary::Open(kLibrary, &error);
    Entries entries;
    if (!library || !entries.Bind(*library, &error)) {
      // Ended here, not through exit(): the destructors it would run call back into this file,
      // which holds its lock. What the program wrote so far is flushed first.
      std::fprintf(stderr, "%s: the driver library cannot be loaded: %s\n", program_invocation_short_name,
                   error.c_str());
      std::fflush(nullptr);
      std::_Exit(kExitLibraryMissing);
    }
    library->KeepLoaded();
    entries.use_clock(clock_.tick_ms, clock_.sleep_ms, clock_.is_virtual);
    entries_ = entries;
  }

  std::mutex mutex_;
  std::optional<Entries> entries_;  // guarded by mutex_
  ClockHooks clock_;                // guarded by mutex_
};

const Entries& Library() { return OnDemandLibrary::Instance().Loaded(); }

}  // namespace
}  // namespace velto::driver

using velto::driver::Library;

extern "C" {
int OpenDevice(const char* name) { return Library().open_device(name); }
// Every board is opened through the library, so before it is loaded none is open (a control's end
// closes without loading it).
int CloseDevice(void) {
  const auto* loaded = velto::driver::OnDemandLibrary::Instance().IfLoaded();
  return loaded ? loaded->close_device() : VELTOUSB_NOT_OPEN;
}
int GetFreeBoards(int max, unsigned char* buffer, int* size) { return Library().get_free_boards(max, buffer, size); }
int GetAllBoards(int max, unsigned char* buffer, int* size) { return Library().get_all_boards(max, buffer, size); }
int PutPacket(int channel, int count, const unsigned char* bytes) { return Library().put_packet(channel, count, bytes); }
int GetPacket(int channel, int count, unsigned char* buffer) { return Library().get_packet(channel, count, buffer); }
int SetTimeout(int channel, int ms) { return Library().set_timeout(channel, ms); }
int FlushTransmitBuffer(int channel, int arg) { return Library().flush_transmit(channel, arg); }
int FlushReceiveBuffer(int channel, int arg) { return Library().flush_receive(channel, arg); }
void VeltoUsbUseClock(uint32_t (*tick_ms)(), void (*sleep_ms)(uint32_t), int (*is_virtual)()) {
  velto::driver::OnDemandLibrary::Instance().UseClock({tick_ms, sleep_ms, is_virtual});
}
int VeltoUsbOpenFailure(char* buffer, int size) { return Library().open_failure(buffer, size); }
int VeltoUsbCloseFailure(char* buffer, int size) { return Library().close_failure(buffer, size); }
int VeltoUsbBoardProduct(const char* name, char* buffer, int size) { return Library().board_product(name, buffer, size); }
int VeltoUsbSetTrace(const char* path) { return Library().set_trace(path); }
int VeltoUsbBusMessage(char* buffer, int size) { return Library().bus_message(buffer, size); }
int VeltoUsbTraceFailure(char* buffer, int size) { return Library().trace_failure(buffer, size); }
}
