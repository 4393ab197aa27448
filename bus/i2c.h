// The adapter's I2C port for memory-style devices: four single operations chosen by an
// I2COperation, and block reads and writes from a one-byte word address.
#pragma once

#include "bus/enums.h"
#include "bus/host_blocks.h"

namespace velto::bus {

// Most data bytes one I2C block write carries: a plain payload less target, address and count.
inline constexpr int kMaxI2cBlockWrite = 98;

// nOperation outside 0 .. 3: kBadArgument, nothing sent. Power, byte write and wire control are
// put (no drain), then after 50 ms the result of CheckForError. The byte read waits for 'Q':
// status 0 stores the byte (0 .. 255) in nData; another status looks once more for 500 ms and
// gives kFailure for a non-error packet, else kAdapterStatus1, kI2cStatus2, kI2cStatus3 or
// kGeneralFailure by status 1, 2, 3, other (nData unchanged).
int I2CReadWrite(short nOperation, short nTargetAddrOrData, short nWordAddr, short& nData);
// Drains, asks for the low byte of nExpectedLen bytes, waits for 'R'; nExpectedLen := the count c
// the answer reports, then DataBlock receives the c bytes. Results: kOk, kPutShort, kNoAnswer,
// kWrongAnswer, error-answer codes, DataBlock's results.
int I2CReadBlock(short nWordAddr, BlockOut& DataBlock, short& nExpectedLen, short nTargetID);
// After DataBlock's refusal: nLen 0 .. 98 and at most its count (else kTooLong). Drains, then
// puts. Results: kOk, kPutShort, DataBlock's refusal, kTooLong, DataBlock's unreadable result.
int I2CWriteBlock(short nWordAddr, BlockIn DataBlock, short nLen, short nTargetID);

}  // namespace velto::bus
