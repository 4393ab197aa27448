// I2C-style blocks over the adapter's SMBus port: the host says how many bytes to move, since the
// block carries no SMBus count of its own. The dispatch table knows these four by the names used
// here; the type library publishes them as WriteReadI2CBlockOnSMB, ReadI2CBlockOnSMB,
// WriteI2CBlockOnSMB and ReadI2CBlockNcmdOnSMB.
#pragma once

#include "automation/automation.h"

namespace velto::bus {

// Limits from the plain payload: the write carries target, sub-command, count (98 data bytes
// left); the write-then-read also its read count (97 left).
inline constexpr int kMaxI2cSmbWrite = 98;
inline constexpr int kMaxI2cSmbWriteRead = 97;

// DataBlock passes the array-flag check (any one-byte elements, a reference followed); nWR_size
// above its elements: kArrayShorterThanWrite; negative or above 97: kTooLong. Drains, puts, waits
// for 'O'; then nLen := the count c and the c bytes overwrite elements 0 .. c - 1 of the same
// array, which is not resized: bytes beyond its end are dropped (nLen still tells how many came).
// Results: kOk, kPutShort, kArrayShorterThanWrite, kBadArgument, kNoAnswer, kTooLong,
// kWrongAnswer, kLockFailed, error-answer codes.
int WriteReadI2CBusBlock(short nSubCmd, short nWR_size, short nRD_size, VARIANT* DataBlock, short& nLen,
                         short nTargetID);
// Drains, asks for the low byte of nLen bytes, waits for 'N' (count in payload byte 1); nLen := c,
// then DataBlock receives the c bytes. Results: kOk, kPutShort, kNoAnswer, kWrongAnswer,
// kLockFailed, kOutputArray, error-answer codes.
int ReadI2CBusBlock(short nSubCmd, VARIANT* DataBlock, short& nLen, short nTargetID);
// DataBlock passes the exact byte-array check; nLen 0 .. 98 and at most its elements (else
// kTooLong). Drains, then puts. Results: kOk, kPutShort, kBadArgument, kTooLong, kLockFailed.
int WriteI2CBusBlock(short nSubCmd, const VARIANT& DataBlock, short nLen, short nTargetID);
// As ReadI2CBusBlock without a sub-command; the 'P' answer carries its count in payload byte 0.
int ReadI2CBusBlockNcmd(VARIANT* DataBlock, short& nLen, short nTargetID);

}  // namespace velto::bus
