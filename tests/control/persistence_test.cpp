// The control's saved state and its About text.
#include <gtest/gtest.h>

#include <vector>

#include "control/about.h"
#include "control/persistence.h"

namespace velto::control::testing {
namespace {

TEST(SavedState, StoresTheVersionThenTheExtent) {
  const std::vector<uint8_t> blob = SaveControlState({kControlVersion, 100, 200});
  EXPECT_EQ(blob, (std::vector<uint8_t>{0x00, 0x00, 0x01, 0x00, 100, 0, 0, 0, 200, 0, 0, 0}));
  const auto loaded = LoadControlState(blob);
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->version, kControlVersion);
  EXPECT_EQ(loaded->extent_x, 100);
  EXPECT_EQ(loaded->extent_y, 200);
}

TEST(SavedState, OlderAndShorterStatesLoad) {
  // Version 0.1 with only its version: accepted, the extent keeps its default.
  const auto old = LoadControlState(std::vector<uint8_t>{0x01, 0x00, 0x00, 0x00});
  ASSERT_TRUE(old);
  EXPECT_EQ(old->version, 1u);
  EXPECT_EQ(old->extent_x, kDefaultExtentX);
  EXPECT_EQ(old->extent_y, kDefaultExtentY);
  // Saving it again writes the current version.
  EXPECT_EQ(SaveControlState(*old)[2], 0x01);
}

TEST(SavedState, RefusesWhatItCannotRead) {
  EXPECT_FALSE(LoadControlState(std::vector<uint8_t>{0x00, 0x00, 0x01}));
  EXPECT_FALSE(LoadControlState(std::vector<uint8_t>{0x00, 0x00, 0x02, 0x00}));  // version 2.0
}

TEST(AboutText, CarriesTheVersionOfTheVersionResource) {
  const std::string text = AboutText();
  EXPECT_EQ(text.rfind("About VeltoRW Control\n", 0), 0u);
  EXPECT_NE(text.find("VeltoRW Control  Version 1.0.0.58\n"), std::string::npos);
  EXPECT_EQ(text.back(), '\n');
}

}  // namespace
}  // namespace velto::control::testing
