// Fuzzes BlastPackets: the input is the packet script, played into an emulated board in process.
// Whatever the file holds, the result is 0 or 100, and only whole packets of the file that start
// with 0xAA and fit the script buffer are put (a delay packet that also meets the SMBus rule is
// put twice, so at most twice the file's bytes).
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bus/packet_script.h"
#include "fuzz/fuzz_support.h"
#include "link/result_codes.h"
#include "link/wire.h"

namespace {

namespace rc = velto::link::rc;

void Check(bool ok, const char* what) { velto::fuzz::Check(ok, "blast_packets_fuzz", what); }

// Checks every put before the board sees it.
class CheckingLink : public velto::fuzz::BoardLink {
 public:
  CheckingLink(const uint8_t* file, size_t size) : file_(file), size_(size) {}
  int PutPacket(int channel, int count, const uint8_t* bytes) override {
    Check(count >= velto::link::kPacketOverhead && count <= velto::bus::kScriptPacketBuffer, "a put of odd size");
    Check(bytes[0] == velto::link::kStartByte, "a put that does not start with 0xAA");
    Check(bytes[velto::link::kOffsetLength] + velto::link::kPacketOverhead == count,
          "a put whose length byte disagrees with its size");
    Check(std::search(file_, file_ + size_, bytes, bytes + count) != file_ + size_, "a put that is not in the file");
    bytes_put += static_cast<size_t>(count);
    return BoardLink::PutPacket(channel, count, bytes);
  }
  size_t bytes_put = 0;

 private:
  const uint8_t* file_;
  size_t size_;
};


}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = velto::fuzz::WriteScratch("script.bin", data, size);
  CheckingLink link(data, size);
  const short code = velto::bus::BlastPackets(path);
  Check(code == rc::kOk || code == rc::kGeneralFailure, "a code other than 0 or 100");
  Check(link.bytes_put <= 2 * size, "more bytes put than the file holds twice");
  return 0;
}
