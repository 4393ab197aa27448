// The main of the i2c-dev test programs: under umockdev-wrapper first, so the emulated nodes
// exist for the code under test.
#include <gtest/gtest.h>

#include "tests/support/emulated_i2c_node.h"

int main(int argc, char** argv) {
  velto::testing::RunUnderUmockdev(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
