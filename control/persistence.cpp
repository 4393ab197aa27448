// Save and load of the control's versioned state blob.
#include "control/persistence.h"

namespace velto::control {
namespace {

// Low byte first: 0x00010000 becomes the bytes 00 00 01 00. Shifting instead of copying memory
// keeps the blob the same on any byte order.
void PutLong(std::vector<uint8_t>& out, uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<uint8_t>(value >> shift));
}

// Undoes PutLong by starting at the highest byte. It checks no bounds, so the caller must know
// that four bytes exist from `at`.
uint32_t GetLong(std::span<const uint8_t> in, size_t at) {
  uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = (value << 8) | in[at + i];
  return value;
}

constexpr uint32_t Major(uint32_t version) { return version >> 16; }

}  // namespace

std::vector<uint8_t> SaveControlState(const ControlState& state) {
  std::vector<uint8_t> blob;
  blob.reserve(kSavedStateBytes);
  PutLong(blob, kControlVersion);
  PutLong(blob, static_cast<uint32_t>(state.extent_x));
  PutLong(blob, static_cast<uint32_t>(state.extent_y));
  return blob;
}

std::optional<ControlState> LoadControlState(std::span<const uint8_t> blob) {
  if (blob.size() < kVersionBytes) return std::nullopt;
  ControlState state;
  state.version = GetLong(blob, 0);
  // Only the high word decides: 0x00010005 still loads, 0x00020000 is refused.
  if (Major(state.version) > Major(kControlVersion)) return std::nullopt;
  // Both extents or neither: an 8-byte blob already holds x, yet both keep their defaults.
  if (blob.size() >= kSavedStateBytes) {
    state.extent_x = static_cast<int32_t>(GetLong(blob, 4));
    state.extent_y = static_cast<int32_t>(GetLong(blob, 8));
  }
  return state;
}

}  // namespace velto::control
