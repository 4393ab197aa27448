// The adapter itself rather than a target on one of its buses: opening and listing boards, raw
// packets to and from it, adapter-side delays, its version, its GPIO lines and the name it keeps.
#pragma once

#include "automation/automation.h"

namespace velto::bus {

// Longest adapter name: a plain payload less its length byte.
inline constexpr int kMaxNameLength = 100;
// Size of each of the two process-wide board-list areas the driver fills.
inline constexpr int kBoardListAreaSize = 8192;
// Largest Delay argument taken; its tenfold still fits 32 bits as an unsigned count.
inline constexpr LONG kMaxDelayTime = 0x3FFFFFFF;

// The driver's result, low 16 bits. A null BSTR (or pointer) opens the name "".
int OpenDevice(BSTR* DevName);
int CloseDevice();

// Releases *ListBrdNames, asks the driver for up to nNumBrdsToGet boards, and returns the names
// each followed by a comma ("A,B,"), with nNumBrds the names counted; "" and 0 without a list.
// Each fills its own process-wide area. Neither is safe to call from two threads at once.
void GetFreeBoards(LONG nNumBrdsToGet, LONG& nNumBrds, BSTR* ListBrdNames);
void GetAllBoards(LONG nNumBrdsToGet, LONG& nNumBrds, BSTR* ListBrdNames);

// Raw bytes out: vPkt must hold a byte array directly (CheckByteArray); at most its U - L bytes
// are put, unframed. nBytesPut is the driver's count. Results: kOk, kBadArgument, kGeneralFailure
// (lock failed).
int PutPacket(LONG nLen, VARIANT* vPkt, LONG& nBytesPut);
// Raw bytes in: vPkt must hold a byte array by reference (CheckByRefByteArray); at most its
// U - L + 1 bytes are read, under the time-out in force; nBytesPut is the driver's count (0 or
// -1 while the result is still kOk). Results: kOk, kBadArgument, kGeneralFailure.
int GetPacket(LONG nLen, VARIANT* vPkt, LONG& nBytesPut);

// Asks the adapter to pause nTime x 10 delay units (computed modulo 2^32), in delay packets of
// at most 255 units; put results are ignored. A negative nTime, or one above kMaxDelayTime,
// sends nothing: its tenfold would ask for millions of delay packets.
void Delay(LONG nTime);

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
// Results: kOk, kPutShort, kNoAnswer, kWrongAnswer, kLockFailed, kOutputArray, error-answer codes.
int GetQD5140Name(VARIANT* NameDataBlock, short& nLen);
// nLen above 100: kBadArgument before the array is looked at; the array passes CheckBlockArgument
// (else kBadArgument); nLen negative or above its elements: kTooLong. Only put. Results: kOk,
// kPutShort, kBadArgument, kTooLong, kLockFailed.
int SetQD5140Name(const VARIANT& NameDataBlock, short nLen);

}  // namespace velto::bus
