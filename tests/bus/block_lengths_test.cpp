// The length limits of the block writes, one table: a length above the block's count, negative,
// or above what one packet carries is refused with the method's code, and nothing is put.
#include <functional>

#include "bus/bus.h"
#include "tests/bus/bus_fixture.h"

namespace velto::bus::testing {
namespace {

using Write = std::function<int(BlockIn, short)>;

struct LengthCase {
  const char* name;
  Write write;
  size_t bytes;  // the block's count
  short len;
  int result;
};

const Write kSmbBlock = [](BlockIn b, short len) { return WriteSMBusBlock(0x44, b, len, 0x16); };
const Write kI2cBlock = [](BlockIn b, short len) { return I2CWriteBlock(0x10, b, len, 0xA0); };
const Write kI2cOnSmb = [](BlockIn b, short len) { return WriteI2CBusBlock(0x44, b, len, 0x16); };
const Write kName = [](BlockIn b, short len) { return SetQD5140Name(b, len); };

const LengthCase kCases[] = {
    {"smb_99", kSmbBlock, 100, 99, 9},        {"smb_above_block", kSmbBlock, 8, 10, 9},
    {"smb_negative", kSmbBlock, 8, -1, 9},    {"i2c_99", kI2cBlock, 200, 99, 9},
    {"i2c_above_block", kI2cBlock, 4, 5, 9},  {"i2c_negative", kI2cBlock, 4, -1, 9},
    {"on_smb_99", kI2cOnSmb, 200, 99, 9},     {"on_smb_above_block", kI2cOnSmb, 4, 5, 9},
    {"on_smb_negative", kI2cOnSmb, 4, -1, 9}, {"name_101", kName, 200, 101, 7},
    {"name_above_block", kName, 3, 5, 9},     {"name_negative", kName, 3, -1, 9},
};

class BlockLengths : public BusTest, public ::testing::WithParamInterface<LengthCase> {};

TEST_P(BlockLengths, AreRefusedBeforeAnythingIsPut) {
  const LengthCase& c = GetParam();
  EXPECT_EQ(c.write(Bytes(c.bytes, 0xEE), c.len), c.result);
  EXPECT_TRUE(driver_.Puts().empty());
}

INSTANTIATE_TEST_SUITE_P(EveryBlockWrite, BlockLengths, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace velto::bus::testing
