// The two enumerations of the host interface that select a bus operation: the I2C single
// operations and the single-wire bus kinds. They travel as 16-bit integers.
#pragma once

namespace velto::bus {

enum I2COperation : short {
  vb_I2C_EE_POWER = 0,
  vb_I2C_EE_WR_BYTE = 1,
  vb_I2C_EE_RD_BYTE = 2,
  vb_I2C_EE_WIRE_CONTROL = 3,
};

enum OneWireType : short {
  vb_DQ = 0,
  vb_HDQ8 = 1,
  vb_HDQ16 = 2,
  vb_DQ_Break = 3,
  vb_HDQ_Break = 4,
  vb_Lo = 5,
  vb_Hi = 6,
  vb_HDQ8_WR_ASSERT = 7,
  vb_SDQ = 8,
};

}  // namespace velto::bus
