// The packet trace: one line per put and per received packet, "put" or "got" and the bytes as
// space-separated uppercase hex. Set by VELTO_TRACE=FILE at open, or by SetTraceFile.
//
// The trace lives in the driver library. A host program reaches it through VeltoUsbSetTrace: its
// SetTraceFile (trace_switch.cpp, in velto_driver) forwards there, so switching the trace on or
// off while a board is open works from the program too.
#pragma once

#include <cstdint>
#include <string>

#include "driver/veltousb.h"

extern "C" {
// SetTraceFile(path) for a host program: NULL or "" stops the trace. Non-zero on success.
VELTOUSB_API int VeltoUsbSetTrace(const char* path);
}

namespace velto::driver {

// Starts tracing to `path` (appending; "-" is stderr), or stops with an empty path. False when the
// file cannot be opened (tracing is then off; VeltoUsbTraceFailure says why): it is opened as
// platform::OpenForAppend opens, never through a link nor waiting on a FIFO. A write that fails
// stops the trace, and VeltoUsbTraceFailure says why.
bool SetTraceFile(const std::string& path);
// Inside the library: why the trace could not be opened or stopped (VeltoUsbTraceFailure).
std::string TraceFailure();
bool TraceEnabled();
void TraceBytes(const char* direction, const uint8_t* bytes, int count);

}  // namespace velto::driver
