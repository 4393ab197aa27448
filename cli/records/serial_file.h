// The counter file of serial numbers (serials.json): the next number, the step, the first number
// and the allocations still reserved with the last kKeptAllocations settled ones. Each change
// happens under an exclusive lock on PATH.lock and replaces the file whole (a temporary flushed
// to disk, renamed over it, the folder flushed), so that any number of processes on one machine
// share it and a crash leaves the old file or the new one, never a mix.
#pragma once

#include <memory>
#include <string>

#include "cli/records/serial_source.h"

namespace velto::cli {

inline constexpr size_t kKeptAllocations = 1000;

std::unique_ptr<SerialSource> OpenSerialFile(const std::string& path, const SerialSetup& setup, std::string* error);

}  // namespace velto::cli
