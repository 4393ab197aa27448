// The packet trace file.
#include "driver/trace.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>

#include "driver/open_failure.h"
#include "platform/file_io.h"

#ifdef _WIN32
#include <io.h>
#define close _close
#else
#include <unistd.h>
#endif

namespace velto::driver {
namespace {

constexpr char kStderrName[] = "-";
constexpr int kStderrFd = 2;
constexpr int kNoTrace = -1;

std::mutex g_trace_mutex;
int g_trace = kNoTrace;        // guarded by g_trace_mutex
std::string g_trace_path;      // guarded by g_trace_mutex
std::string g_trace_failure;   // guarded by g_trace_mutex
std::atomic<bool> g_enabled{false};

void CloseTrace() {
  if (g_trace != kNoTrace && g_trace != kStderrFd) ::close(g_trace);
  g_trace = kNoTrace;
  g_enabled.store(false);
}

}  // namespace

bool SetTraceFile(const std::string& path) {
  std::lock_guard<std::mutex> lock(g_trace_mutex);
  CloseTrace();
  g_trace_failure.clear();
  g_trace_path = path;
  if (path.empty()) return true;
  if (path == kStderrName) {
    g_trace = kStderrFd;
  } else {
    // A trace may go to a FIFO with a reader or a device (a terminal): lines, not a file read back.
    g_trace = platform::OpenForAppend(path, platform::WriteTarget::kStreamAllowed, &g_trace_failure);
  }
  g_enabled.store(g_trace != kNoTrace);
  return g_trace != kNoTrace;
}

std::string TraceFailure() {
  std::lock_guard<std::mutex> lock(g_trace_mutex);
  return g_trace_failure;
}

bool TraceEnabled() { return g_enabled.load(std::memory_order_relaxed); }

void TraceBytes(const char* direction, const uint8_t* bytes, int count) {
  if (!TraceEnabled() || count <= 0) return;
  static const char kDigits[] = "0123456789ABCDEF";
  std::string line(direction);
  for (int i = 0; i < count; ++i) {
    line += ' ';
    line += kDigits[bytes[i] >> 4];
    line += kDigits[bytes[i] & 0xF];
  }
  line += '\n';
  std::lock_guard<std::mutex> lock(g_trace_mutex);
  if (g_trace == kNoTrace) return;
  if (platform::AppendAll(g_trace, line)) return;
  // A trace with lines missing would mislead: it stops, and the host is told why at its close.
  g_trace_failure = g_trace_path + ": cannot write: " + std::strerror(errno);
  CloseTrace();
}

}  // namespace velto::driver

extern "C" int VeltoUsbSetTrace(const char* path) { return velto::driver::SetTraceFile(path ? path : "") ? 1 : 0; }

extern "C" int VeltoUsbTraceFailure(char* buffer, int size) {
  return velto::driver::CopyCText(velto::driver::TraceFailure(), buffer, size);
}
