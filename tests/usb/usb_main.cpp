// The USB tests' main: under umockdev-wrapper (the program starts itself again under it when it
// is not), then GoogleTest.
#include <gtest/gtest.h>

#include "tests/usb/usb_bed.h"

int main(int argc, char** argv) {
  velto::testing::EnsureMockEnvironment(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
