// The adapter itself rather than a target on one of its buses: opening and listing boards, raw
// packets to and from it, adapter-side delays, its version, its GPIO lines and the name it keeps.
#pragma once

#include <cstdint>
#include <string>

#include "bus/host_blocks.h"

namespace velto::bus {

// Longest adapter name: a plain payload less its length byte.
inline constexpr int kMaxNameLength = 100;
// Size of each of the two process-wide board-list areas the driver fills.
inline constexpr int kBoardListAreaSize = 8192;
// Largest Delay argument taken; its tenfold still fits 32 bits as an unsigned count.
inline constexpr int32_t kMaxDelayTime = 0x3FFFFFFF;

// The driver's result, low 16 bits.
int OpenDevice(const std::string& DevName);
int CloseDevice();

// Asks the driver for up to nNumBrdsToGet boards, and returns in ListBrdNames the names each
// followed by a comma ("A,B,"), with nNumBrds the names counted; "" and 0 without a list.
// Each fills its own process-wide area. Neither is safe to call from two threads at once.
void GetFreeBoards(int32_t nNumBrdsToGet, int32_t& nNumBrds, std::string& ListBrdNames);
void GetAllBoards(int32_t nNumBrdsToGet, int32_t& nNumBrds, std::string& ListBrdNames);

// Raw bytes out: nBytesPut := 0, then after vPkt's refusal at most nLen (never negative) of its
// counted bytes are put, unframed; nBytesPut is the driver's count. Results: kOk, vPkt's results.
int PutPacket(int32_t nLen, BlockIn vPkt, int32_t& nBytesPut);
// Raw bytes in: nBytesPut := 0, then after vPkt's refusal at most nLen (never negative) of its
// counted bytes are read into it, under the time-out in force; nBytesPut is the driver's count (0
// or -1 while the result is still kOk). Results: kOk, vPkt's results.
int GetPacket(int32_t nLen, BlockInOut& vPkt, int32_t& nBytesPut);

// Asks the adapter to pause nTime x 10 delay units (computed modulo 2^32), in delay packets of
// at most 255 units; put results are ignored. A negative nTime, or one above kMaxDelayTime,
// sends nothing: its tenfold would ask for millions of delay packets.
void Delay(int32_t nTime);

// nVersion := answer bytes 0, 1 (high byte first), nRevision := byte 2. No drain. On failure
// both keep their values. Results: kOk, kPutShort, kNoAnswer, kWrongAnswer, error-answer codes.
int GetQD5140Version(short& nVersion, short& nRevision);

// GPIO: only low bytes reach the adapter. Write and mask are only put (kOk, kPutShort); the read
// waits for its 0xCA answer (kOk, kPutShort, kNoAnswer, kWrongAnswer, error-answer codes) and
// yields 0 .. 255.
int GPIOWrite(short nMask, short nData);
int GPIORead(short nMask, short& nData);
int GPIOMask(short nMask);

// The adapter's name: nLen := the answer's length c, then NameDataBlock receives the c bytes.
// Results: kOk, kPutShort, kNoAnswer, kWrongAnswer, error-answer codes, NameDataBlock's results.
int GetQD5140Name(BlockOut& NameDataBlock, short& nLen);
// nLen above 100: kBadArgument before the block is looked at; then the block's refusal; nLen
// negative or above its count: kTooLong. Only put. Results: kOk, kPutShort, kBadArgument,
// kTooLong, NameDataBlock's results.
int SetQD5140Name(BlockIn NameDataBlock, short nLen);

}  // namespace velto::bus
