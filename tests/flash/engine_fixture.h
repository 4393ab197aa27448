// The scripted-driver fixture of the engine tests: the emulated board behind the scripted driver
// on a virtual clock, the recording progress UI, and a summary of the packets put.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "flash/run_state.h"
#include "target/target_config.h"
#include "link/packet.h"
#include "link/wire.h"
#include "tests/flash/run_harness.h"
#include "tests/support/board_behind_driver.h"
#include "tests/support/scripted_driver.h"

namespace velto::flash::testing {

using velto::testing::Bytes;

inline constexpr uint16_t kRunDeviceType = 0x0300;

class EngineTest : public ::testing::Test {
 protected:
  EngineTest() {
    clock.Track(&tracker);
    ProgramState().Cancel = false;
    ReadState().Cancel = false;
    target::ResetTargetDelays();
    target::MassEraseOption(1);
    // A type with the data flash these runs are given: 2048 bytes at 0x4000, 64 reserved.
    board.chip().set_device_type(kRunDeviceType);
  }

  // One line per put: "CMD SMB@TAG" in hex, delay chains folded into "delay N@TAG".
  std::vector<std::string> Summary() const {
    std::vector<std::string> out;
    for (const Bytes& put : driver.Puts()) {
      char line[48];
      const uint16_t tag = link::PacketTag(put.data());
      if (put[link::kOffsetCommand] == link::cmd::kDelay) {
        int units = put[link::kOffsetPayload];
        if (!out.empty() && out.back().rfind("delay", 0) == 0 && out.back().find(Tag(tag)) != std::string::npos) {
          units += std::stoi(out.back().substr(6));
          out.pop_back();
        }
        std::snprintf(line, sizeof line, "delay %d@%s", units, Tag(tag).c_str());
      } else {
        std::snprintf(line, sizeof line, "%02X %02X@%s", put[link::kOffsetCommand], put[link::kOffsetPayload + 1],
                      Tag(tag).c_str());
      }
      out.emplace_back(line);
    }
    return out;
  }
  static std::string Tag(uint16_t tag) {
    char text[8];
    std::snprintf(text, sizeof text, "%X", tag);
    return text;
  }

  RunClock clock;
  velto::testing::ScriptedDriver driver{&clock};
  IdleTrackingDriver tracker{driver};
  velto::testing::BoardBehindDriver board{driver};
  RecordingUi ui;
};

// Engine buffers: words as 3 bytes, padded to whole blocks; data flash padded with 0xFF.
inline std::vector<uint8_t> InstrBytes(const std::vector<uint32_t>& words) {
  size_t padded = (words.size() + 63) / 64 * 64;
  if (padded == 0) padded = 64;
  std::vector<uint8_t> out(padded * 3);
  for (size_t i = 0; i < padded; ++i) {
    uint32_t w = i < words.size() ? words[i] : 0x3FFFFF;
    out[3 * i] = static_cast<uint8_t>(w), out[3 * i + 1] = static_cast<uint8_t>(w >> 8),
    out[3 * i + 2] = static_cast<uint8_t>(w >> 16);
  }
  return out;
}

inline std::vector<uint32_t> Words(size_t count, uint32_t seed) {
  std::vector<uint32_t> out(count);
  for (size_t i = 0; i < count; ++i) out[i] = (seed * 2654435761u + static_cast<uint32_t>(i) * 40503u) & 0x3FFFFF;
  return out;
}

}  // namespace velto::flash::testing
