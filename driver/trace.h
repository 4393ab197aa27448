// The packet trace: one line per put and per received packet, "put" or "got" and the bytes as
// space-separated uppercase hex. Set by VELTO_TRACE=FILE at open, or by SetTraceFile.
#pragma once

#include <cstdint>
#include <string>

namespace velto::driver {

// Starts tracing to `path` (appending; "-" is stderr), or stops with an empty path. False when the
// file cannot be opened (tracing is then off).
bool SetTraceFile(const std::string& path);
bool TraceEnabled();
void TraceBytes(const char* direction, const uint8_t* bytes, int count);

}  // namespace velto::driver
