// The argument judgements of host_call.h.
#include "api/src/host_call.h"

#include <limits>

#include "automation/byte_array.h"
#include "control/host_arguments.h"

namespace velto::api {
namespace {

template <typename T>
std::optional<T> AsSigned(size_t value) {
  if (value > static_cast<size_t>(std::numeric_limits<T>::max())) return std::nullopt;
  return static_cast<T>(value);
}

}  // namespace

std::optional<short> AsShort(size_t value) { return AsSigned<short>(value); }
std::optional<int32_t> AsLong(size_t value) { return AsSigned<int32_t>(value); }

bus::BlockIn HostArray(std::span<const uint8_t> bytes) { return velto::control::AsHostArray(bus::BlockIn(bytes)); }
bus::BlockIn HostWords(std::span<const uint32_t> words) { return velto::control::AsHostArray(bus::WordsIn(words)); }

std::vector<uint8_t> Padded(std::span<const uint8_t> bytes) {
  constexpr auto kFewest = static_cast<size_t>(velto::automation::kFewestElements);
  std::vector<uint8_t> padded(bytes.begin(), bytes.end());
  if (padded.size() < kFewest) padded.resize(kFewest, 0);
  return padded;
}

}  // namespace velto::api
