// SMBus block transfers on the target: a block write that is only put, and a block read whose
// bytes land in an output block.
#pragma once

#include "bus/host_blocks.h"

namespace velto::bus {

// Most data bytes one block write carries: a plain payload less target, command and count.
inline constexpr int kMaxSmbBlockWrite = 98;

// Len from 0 to 98 and at most DataBlock's count (else kTooLong), after DataBlock's own refusal.
// Results: kOk, kPutShort, DataBlock's refusal, kTooLong, DataBlock's unreadable result. No
// drain, no answer.
int WriteSMBusBlock(short nSmbCmd, BlockIn DataBlock, short Len, short nTargetID);
// Drains, reads a 'B' answer; nLen := its count c (0 .. 255), then DataBlock receives the c bytes.
// nLen and DataBlock are untouched when no count arrived. Results: kOk, kPutShort, kNoAnswer,
// kWrongAnswer, error-answer codes, DataBlock's results.
int ReadSMBusBlock(short nSmbCmd, BlockOut& DataBlock, short& nLen, short nTargetID);

}  // namespace velto::bus
