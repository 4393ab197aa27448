// The packet trace file.
#include "driver/trace.h"

#include <atomic>
#include <cstdio>
#include <mutex>

namespace velto::driver {
namespace {

// Writes packets as hex lines to a file or to stderr. Switching swaps the stream under the mutex
// and then updates an atomic flag; writers test that flag first, build the line without the lock,
// and hold the mutex only while writing.
std::mutex g_trace_mutex;
FILE* g_trace = nullptr;               // guarded by g_trace_mutex
std::atomic<bool> g_enabled{false};

}  // namespace

bool SetTraceFile(const std::string& path) {
  std::lock_guard<std::mutex> lock(g_trace_mutex);
  // stderr belongs to the whole process, so it is never closed here.
  if (g_trace && g_trace != stderr) std::fclose(g_trace);
  g_trace = nullptr;
  if (!path.empty()) g_trace = path == "-" ? stderr : std::fopen(path.c_str(), "a");
  g_enabled.store(g_trace != nullptr);
  return path.empty() || g_trace != nullptr;
}

bool TraceEnabled() { return g_enabled.load(std::memory_order_relaxed); }

void TraceBytes(const char* direction, const uint8_t* bytes, int count) {
  if (!TraceEnabled() || count <= 0) return;
  static const char kDigits[] = "0123456789ABCDEF";
  std::string line(direction);
  for (int i = 0; i < count; ++i) {
    line += ' ';
    // High nibble first: 0x3C becomes "3C".
    line += kDigits[bytes[i] >> 4];
    line += kDigits[bytes[i] & 0xF];
  }
  line += '\n';
  std::lock_guard<std::mutex> lock(g_trace_mutex);
  // The flag was read without the lock, so tracing may have stopped since.
  if (!g_trace) return;
  std::fputs(line.c_str(), g_trace);
  std::fflush(g_trace);
}

}  // namespace velto::driver

extern "C" int VeltoUsbSetTrace(const char* path) { return velto::driver::SetTraceFile(path ? path : "") ? 1 : 0; }
