// Every bus host method, for the control class and the command-line host.
#pragma once

#include "bus/adapter.h"
#include "bus/enums.h"
#include "bus/i2c.h"
#include "bus/i2c_smbus.h"
#include "bus/one_wire.h"
#include "bus/packet_script.h"
#include "bus/smbus.h"
#include "bus/smbus_block.h"
