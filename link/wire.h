// Wire constants of the adapter packet: layout, limits, request commands and answer kinds.
// Every protocol number the control uses is written here once.
#pragma once

#include <cstdint>

namespace velto::link {

// Packet layout: AA cmd tagLo tagHi 00 n payload[n] crc 55, n + 8 bytes.
inline constexpr uint8_t kStartByte = 0xAA;
inline constexpr uint8_t kEndByte = 0x55;
inline constexpr int kOffsetCommand = 1;
inline constexpr int kOffsetTagLow = 2;
inline constexpr int kOffsetTagHigh = 3;
inline constexpr int kOffsetReserved = 4;
inline constexpr int kOffsetLength = 5;
inline constexpr int kOffsetPayload = 6;
inline constexpr int kPacketOverhead = 8;  // start, command, tag (2), reserved, length, CRC, end

inline constexpr int kMaxPlainPayload = 101;     // plain packets: at most 109 bytes
inline constexpr int kMaxTaggedPacket = 128;     // tagged packets: at most 120 payload bytes
inline constexpr int kMaxTaggedPayload = kMaxTaggedPacket - kPacketOverhead;
inline constexpr int kMaxAnswerPayload = 101;    // answers are accepted up to this payload
// The largest packet a length byte can announce: every receive buffer holds this much.
inline constexpr int kReceiveBufferSize = 1 + 5 + 255 + 2;

// Request commands (host to adapter).
namespace cmd {
inline constexpr uint8_t kSmbReadWord = 0x01;
inline constexpr uint8_t kSmbReadBlock = 0x02;
inline constexpr uint8_t kSmbWriteWord = 0x04;
inline constexpr uint8_t kSmbWriteBlock = 0x05;
inline constexpr uint8_t kSmbSendCommand = 0x06;
inline constexpr uint8_t kI2cSmbReadBlock = 0x0D;
inline constexpr uint8_t kI2cSmbWriteBlock = 0x0E;
inline constexpr uint8_t kI2cSmbWriteRead = 0x0F;
inline constexpr uint8_t kI2cSmbReadNoCmd = 0x11;
inline constexpr uint8_t kHdq8Read = 0x12;
inline constexpr uint8_t kHdq8Write = 0x13;
inline constexpr uint8_t kHdq16Read = 0x14;
inline constexpr uint8_t kHdq16Write = 0x15;
inline constexpr uint8_t kDqRead = 0x16;
inline constexpr uint8_t kDqWrite = 0x17;
inline constexpr uint8_t kI2cPower = 0x18;
inline constexpr uint8_t kI2cReadByte = 0x19;
inline constexpr uint8_t kI2cWriteByte = 0x1A;
inline constexpr uint8_t kLineControl = 0x1B;
inline constexpr uint8_t kI2cWireControl = 0x1C;
inline constexpr uint8_t kI2cReadBlock = 0x1D;
inline constexpr uint8_t kI2cWriteBlock = 0x1E;
inline constexpr uint8_t kHdq8WriteAssert = 0x1F;
inline constexpr uint8_t kSdqWrite = 0x21;
inline constexpr uint8_t kSdqRead = 0x23;
inline constexpr uint8_t kVersion = 0x80;
inline constexpr uint8_t kDelay = 0x88;
inline constexpr uint8_t kName = 0x90;  // read: payload {0}; write: length, name bytes
inline constexpr uint8_t kGpioMask = 0x92;
inline constexpr uint8_t kGpioWrite = 0x93;
inline constexpr uint8_t kGpioRead = 0x94;
}  // namespace cmd

// Answer kinds (adapter to host), in the command byte of an answer.
namespace answer {
inline constexpr uint8_t kWord = 'A';            // to kSmbReadWord
inline constexpr uint8_t kBlock = 'B';           // to kSmbReadBlock
inline constexpr uint8_t kError = 'F';           // error answer: payload byte 1 is the adapter code
inline constexpr uint8_t kFailureM = 'M';        // failure answer: code in payload byte 1
inline constexpr uint8_t kI2cSmbRead = 'N';      // to kI2cSmbReadBlock
inline constexpr uint8_t kI2cSmbWriteRead = 'O'; // to kI2cSmbWriteRead
inline constexpr uint8_t kI2cSmbReadNoCmd = 'P'; // to kI2cSmbReadNoCmd (count in payload byte 0)
inline constexpr uint8_t kI2cByte = 'Q';         // to kI2cReadByte
inline constexpr uint8_t kI2cBlock = 'R';        // to kI2cReadBlock
inline constexpr uint8_t kVersion = 0xC0;        // to kVersion
inline constexpr uint8_t kFailureC3 = 0xC3;      // failure answer: code in payload byte 0
inline constexpr uint8_t kName = 0xC8;           // to the name read
inline constexpr uint8_t kGpio = 0xCA;           // to kGpioRead
}  // namespace answer

// Units and limits of the adapter's delay command.
inline constexpr int kMaxDelayUnitsPerPacket = 255;

// The fixed target address of the control's own flash-mode transactions.
inline constexpr uint8_t kTargetAddr = 0x17;

}  // namespace velto::link
