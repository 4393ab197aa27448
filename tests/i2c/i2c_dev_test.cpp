// The bus methods over an emulated i2c-dev node.
#include <gtest/gtest.h>

#include "bus/bus.h"
#include "driver/install.h"
#include "link/driver.h"
#include "link/transaction.h"
#include "tests/support/emulated_i2c_node.h"

namespace velto::testing {
namespace {

TEST(I2cSmoke, ReadsAWord) {
  EmulatedI2cNode node({.mode = emu::ChipMode::kNormal});
  ASSERT_TRUE(node.ok()) << node.error();
  driver::InstallAsDefault();
  link::SetDriver(nullptr);
  std::u16string name(node.board().begin(), node.board().end());
  BSTR bstr = SysAllocString(name.c_str());
  ASSERT_EQ(bus::OpenDevice(&bstr), 0);
  SysFreeString(bstr);
  short word = 0;
  EXPECT_EQ(bus::ReadSMBusWord(0x09, word, 0x16), 0);
  EXPECT_EQ(word, 3800);
  bus::CloseDevice();
}

}  // namespace
}  // namespace velto::testing
