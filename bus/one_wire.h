// Single-wire transfers on the DQ, HDQ and SDQ buses, and line control (breaks, fixed levels).
// HDQ reaches registers 0x80 and up by a read with the byte 0xFF first, then c AND 0x7F.
#pragma once

#include <cstdint>

#include "bus/enums.h"

namespace velto::bus {

// eType outside 0 .. 8: kBadArgument, nothing sent. Breaks and levels put the line-control packet
// (kOk, kPutShort) and read nothing. Writes drain, put, and return CheckForError at once. For an
// HDQ write with c of 0x80 or more the 0xFF read runs first and its result is ignored;
// vb_HDQ8_WR_ASSERT, which has no read request of its own, makes it with the HDQ8 read, the bus it
// writes on.
int WriteOneWire(short eType, short nOneWireCmd, short nWord);
// Only vb_DQ, vb_HDQ8, vb_HDQ16 and vb_SDQ read (else kBadArgument, nWord untouched). nWord
// receives the value of the last read made. Results: kOk (also for an echo that did not match,
// value 0), kPutShort, kNoAnswer, kWrongAnswer, error-answer codes.
int ReadOneWire(short eType, short nOneWireCmd, short& nWord);

// The read transaction both use: drain, put the kind's read request with `byte`, wait 500 ms for
// an answer of any kind. A status other than 0 returns CheckForError; an echo other than `byte`
// returns kOk with value 0.
int OneWireRead(OneWireType kind, uint8_t byte, short& value);
// Puts the line-control packet (mode, selector) after a drain: kOk, or kPutShort when not all was
// put.
int OneWireLineControl(uint8_t mode, uint8_t selector);

}  // namespace velto::bus
