// SMBus word and command transfers on the target: a word read (request and answer), and a word
// write and a command send that are only put. Only the low bytes of the command and the target
// address reach the adapter; the address is passed unchanged, neither shifted nor masked.
#pragma once

namespace velto::bus {

// Clears nWord, drains, reads the word (low byte first) from an 'A' answer. A word of 0x8000
// or more reads as negative. Results: kOk, kPutShort, kNoAnswer, kWrongAnswer, error-answer codes;
// nWord stays 0 on failure.
int ReadSMBusWord(short nSmbCmd, short& nWord, short nTargetID);
// Puts the word, low byte first; no drain, no answer. Results: kOk, kPutShort.
int WriteSMBusWord(short nSmbCmd, short nWord, short nTargetID);
// Puts the command with no data; no drain, no answer. Results: kOk, kPutShort.
int WriteSMBusCmd(short nSmbCmd, short nTargetID);

}  // namespace velto::bus
