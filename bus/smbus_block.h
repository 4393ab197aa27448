// SMBus block transfers on the target: a block write that is only put, and a block read whose
// bytes land in a VARIANT byte array.
#pragma once

#include "automation/automation.h"

namespace velto::bus {

// Most data bytes one block write carries: a plain payload less target, command and count.
inline constexpr int kMaxSmbBlockWrite = 98;

// DataBlock passes CheckBlockArgument (bytes of either sign, a reference followed). Len from 0
// to 98 and at most the array's elements. Results: kOk, kPutShort, kBadArgument, kTooLong,
// kLockFailed. No drain, no answer.
int WriteSMBusBlock(short nSmbCmd, const VARIANT& DataBlock, short Len, short nTargetID);
// Drains, reads a 'B' answer; nLen := its count c (0 .. 255), then DataBlock receives the c bytes
// (EnsureByteArray). nLen and DataBlock are untouched when no count arrived. Results: kOk,
// kPutShort, kNoAnswer, kWrongAnswer, kLockFailed, kOutputArray, error-answer codes.
int ReadSMBusBlock(short nSmbCmd, VARIANT* DataBlock, short& nLen, short nTargetID);

}  // namespace velto::bus
