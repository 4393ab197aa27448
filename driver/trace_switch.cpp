// A host program's SetTraceFile: the trace is the driver library's, so this forwards to it.
#include "driver/trace.h"

namespace velto::driver {

bool SetTraceFile(const std::string& path) { return VeltoUsbSetTrace(path.c_str()) != 0; }

}  // namespace velto::driver
