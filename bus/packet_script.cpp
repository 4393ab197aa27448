// BlastPackets: read, select and put the packets of a script file.
#include "bus/packet_script.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "link/driver.h"
#include "link/result_codes.h"
#include "link/wire.h"
#include "platform/file_io.h"

namespace velto::bus {

namespace rc = link::rc;

namespace {

constexpr int kHeadBytes = 7;          // offsets 0 .. 6: start, command, tag, reserved, length, first payload byte
constexpr int kSelectOffset = 7;       // the target's SMBus command in the adapter's SMBus requests
constexpr uint8_t kSelectedTargetCommands[] = {0x05, 0x06, 0x10, 0x11};

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

bool SelectedByTargetCommand(const uint8_t* packet) {
  for (uint8_t command : kSelectedTargetCommands) {
    if (packet[kSelectOffset] == command) return true;
  }
  return false;
}

bool SelectedAsDelay(const uint8_t* packet) { return packet[link::kOffsetCommand] == link::cmd::kDelay; }

bool Put(const uint8_t* packet, int length) { return link::Drv().PutPacket(0, length, packet) == length; }

enum class Next { kPacket, kEnd, kBad };

// The script being read: a pipe is counted against kMaxScriptStreamBytes.
struct Script {
  File file;
  bool stream = false;
  size_t read = 0;
};

// Opens a regular file or a pipe; a directory (which opens but cannot be read) or a device is none.
bool OpenScript(const std::string& path, Script& script) {
  platform::PathKind kind;
  script.file.reset(platform::OpenReadable(path.c_str(), "rb", kind));
  script.stream = kind == platform::PathKind::kPipe;
  return script.file != nullptr;
}

// Reads one whole packet into `packet`; sets `length` to its n + 8 bytes. A read error is no end.
Next ReadPacket(Script& script, uint8_t* packet, int& length) {
  std::FILE* file = script.file.get();
  if (script.stream && script.read > kMaxScriptStreamBytes) return Next::kBad;
  size_t head = std::fread(packet, 1, kHeadBytes, file);
  script.read += head;
  if (head == 0) return std::ferror(file) ? Next::kBad : Next::kEnd;
  if (head < kHeadBytes) return Next::kBad;  // cut short: its stale tail must never be put
  if (packet[0] != link::kStartByte) return Next::kBad;
  int payload = packet[link::kOffsetLength];
  if (payload > kMaxScriptPayload) return Next::kBad;  // would not fit the packet buffer
  length = payload + link::kPacketOverhead;
  size_t rest = static_cast<size_t>(length - kHeadBytes);
  const size_t got = std::fread(packet + kHeadBytes, 1, rest, file);
  script.read += got;
  if (got != rest) return Next::kBad;
  return Next::kPacket;
}

}  // namespace

int BlastPackets(const std::string& Filename) {
  Script script;
  if (!OpenScript(Filename, script)) return rc::kGeneralFailure;
  // Offset 7 always lies inside the packet just read: the CRC for a one-byte payload, the end
  // byte for an empty one.
  uint8_t packet[kScriptPacketBuffer] = {};
  for (;;) {
    int length = 0;
    switch (ReadPacket(script, packet, length)) {
      case Next::kEnd: return rc::kOk;
      case Next::kBad: return rc::kGeneralFailure;
      case Next::kPacket: break;
    }
    // A packet that meets both rules is put twice, as the script asks for each.
    if (SelectedByTargetCommand(packet) && !Put(packet, length)) return rc::kGeneralFailure;
    if (SelectedAsDelay(packet) && !Put(packet, length)) return rc::kGeneralFailure;
  }
}

}  // namespace velto::bus
