// The control's saved state: its version, 0x00010000, then what every control keeps for its
// container (its extent). The control has no properties, so nothing else is stored. A blob of an
// older version loads as it is; one that ends after the version keeps the default extent.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace velto::control {

inline constexpr uint32_t kControlVersion = 0x00010000;  // major 1 in the high word, minor 0 low

// HIMETRIC, 100 x 50 pixels at 96 dpi.
inline constexpr int32_t kDefaultExtentX = 2646;
inline constexpr int32_t kDefaultExtentY = 1323;

struct ControlState {
  uint32_t version = kControlVersion;  // as loaded; always kControlVersion when saved
  int32_t extent_x = kDefaultExtentX;
  int32_t extent_y = kDefaultExtentY;
};

// 12 bytes, each value low byte first: version, extent x, extent y.
inline constexpr size_t kSavedStateBytes = 12;
inline constexpr size_t kVersionBytes = 4;

std::vector<uint8_t> SaveControlState(const ControlState& state);
// Refuses (nullopt) a blob too short to hold a version, and one of a later major version than
// this control's, whose layout it cannot know. Bytes beyond the known layout are ignored.
std::optional<ControlState> LoadControlState(std::span<const uint8_t> blob);

}  // namespace velto::control
