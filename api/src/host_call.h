// One call of a host function of bus/, flash/, target/ or link/ on the process's control
// connection, as the control's methods make it: the one-call-at-a-time right held for its
// length, the progress of a streamed run shown through a callback, the 16-bit result; and the
// arguments as the control judges them: a count or address its short or long parameter cannot
// hold is refused (kBadArgument, nothing sent), and an array of this library's is judged by the
// control's array rule (fewer than two elements is refused).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "api/src/run_progress.h"
#include "api/src/shared_control.h"
#include "bus/host_blocks.h"
#include "veltorw/veltorw.hpp"

namespace velto::control {
class CVeltoRWCtrl;
}

namespace velto::api {

// Calls `function` (with the control: `function(control)`) while holding the call right; a
// streamed run shows its progress through `progress` when that is set. The result narrowed to the
// control's 16 bits.
template <typename Function>
int HostCall(Function&& function, const Progress& progress = {}) {
  ConnectionCall call = BeginConnectionCall();
  ScopedRunProgress view(progress);
  if constexpr (std::is_invocable_v<Function, velto::control::CVeltoRWCtrl&>) {
    return static_cast<short>(function(*call.control()));
  } else {
    return static_cast<short>(function());
  }
}

// An unsigned count or address as the control's short or long parameter; nullopt when the
// parameter cannot hold it.
std::optional<short> AsShort(size_t value);
std::optional<int32_t> AsLong(size_t value);

// This library's bytes as a host array of exactly their elements, judged as the control judges
// one: refused with kBadArgument when it holds fewer than two.
bus::BlockIn HostArray(std::span<const uint8_t> bytes);
bus::BlockIn HostWords(std::span<const uint32_t> words);

// A block whose length another argument gives: padded with zeros to the two elements the
// control's array rule wants at least, so an empty or one-byte block is sent.
std::vector<uint8_t> Padded(std::span<const uint8_t> bytes);

}  // namespace velto::api
