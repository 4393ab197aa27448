// Packet scripts: files of ready-made adapter packets stored back to back, played to the adapter
// unchanged and without waiting for answers. Only the flash writes and erases and the SMBus
// block/word writes (target command 0x05, 0x06, 0x10, 0x11 at offset 7) and the adapter-side
// delays (command 0x88) are played; everything else is read and skipped.
#pragma once

#include <cstddef>
#include <string>

namespace velto::bus {

// The buffer one script packet is read into, and so the largest payload a script may carry.
inline constexpr int kScriptPacketBuffer = 128;
inline constexpr int kMaxScriptPayload = kScriptPacketBuffer - 8;
// The most a script read from a pipe may hold: about 130,000 packets of the largest size, many
// times what programming both flashes of the chip takes (a few thousand). A longer stream is
// refused with kGeneralFailure rather than played without end.
inline constexpr size_t kMaxScriptStreamBytes = 16 * 1024 * 1024;

// Plays the script named by Filename (8-bit text). Returns kOk when the whole file
// was played, kGeneralFailure when it cannot be opened or read (a directory or a device is no
// script; a pipe past kMaxScriptStreamBytes is refused), a packet does not start with 0xAA, the
// driver puts fewer bytes than a packet holds, a packet announces more than 120 payload bytes, or
// the file ends inside a packet (a cut packet is never put). Packets put before a failure stay put.
int BlastPackets(const std::string& Filename);

}  // namespace velto::bus
