// I2C-style blocks over the adapter's SMBus port: the host says how many bytes to move, since the
// block carries no SMBus count of its own. The dispatch table knows these four by the names used
// here; the type library publishes them as WriteReadI2CBlockOnSMB, ReadI2CBlockOnSMB,
// WriteI2CBlockOnSMB and ReadI2CBlockNcmdOnSMB.
#pragma once

#include "bus/host_blocks.h"

namespace velto::bus {

// Limits from the plain payload: the write carries target, sub-command, count (98 data bytes
// left); the write-then-read also its read count (97 left).
inline constexpr int kMaxI2cSmbWrite = 98;
inline constexpr int kMaxI2cSmbWriteRead = 97;

// After DataBlock's refusal: nWR_size above its count: kArrayShorterThanWrite; negative or above
// 97: kTooLong. Drains, puts, waits for 'O'; then the c bytes of the answer overwrite elements
// 0 .. c - 1 of the same block, which is not resized: bytes beyond its end are dropped; then
// nLen := c (it still tells how many came). Results: kOk, kPutShort, kArrayShorterThanWrite,
// kNoAnswer, kTooLong, kWrongAnswer, error-answer codes, DataBlock's results.
int WriteReadI2CBusBlock(short nSubCmd, short nWR_size, short nRD_size, BlockInOut& DataBlock, short& nLen,
                         short nTargetID);
// Drains, asks for the low byte of nLen bytes, waits for 'N' (count in payload byte 1); nLen := c,
// then DataBlock receives the c bytes. Results: kOk, kPutShort, kNoAnswer, kWrongAnswer,
// error-answer codes, DataBlock's results.
int ReadI2CBusBlock(short nSubCmd, BlockOut& DataBlock, short& nLen, short nTargetID);
// After DataBlock's refusal: nLen 0 .. 98 and at most its count (else kTooLong). Drains, then
// puts. Results: kOk, kPutShort, DataBlock's refusal, kTooLong, DataBlock's unreadable result.
int WriteI2CBusBlock(short nSubCmd, BlockIn DataBlock, short nLen, short nTargetID);
// As ReadI2CBusBlock without a sub-command; the 'P' answer carries its count in payload byte 0.
int ReadI2CBusBlockNcmd(BlockOut& DataBlock, short& nLen, short nTargetID);

}  // namespace velto::bus
