// Splitting I2C memory transfers into packets.
#include "cli/verbs/i2c_transfers.h"

#include <algorithm>

#include "automation/owned_variant.h"
#include "bus/i2c.h"
#include "automation/read_back.h"
#include "link/result_codes.h"

namespace velto::cli {
namespace {

static_assert(kI2cPacketBytes <= bus::kMaxI2cBlockWrite);

int WordAddress(int address) { return address % kI2cAddressSpace; }

}  // namespace

int ReadI2cMemory(int device, int address, int count, std::vector<uint8_t>& out) {
  out.clear();
  while (static_cast<int>(out.size()) < count) {
    const int at = WordAddress(address + static_cast<int>(out.size()));
    const int want = std::min(kI2cPacketBytes, count - static_cast<int>(out.size()));
    short asked = static_cast<short>(want);
    automation::OwnedVariant block;
    const int code = bus::I2CReadBlock(static_cast<short>(at), block.get(), asked, static_cast<short>(device));
    if (code != link::rc::kOk) return code;
    const std::vector<uint8_t> got = automation::ReadBackBytes(*block.get());
    // An answer with no bytes would never finish the transfer; one with more than asked for is
    // not an answer to this request. A shorter one is taken, and the next packet asks for the rest.
    if (got.empty() || static_cast<int>(got.size()) > want) return link::rc::kWrongAnswer;
    out.insert(out.end(), got.begin(), got.end());
  }
  return link::rc::kOk;
}

int WriteI2cMemory(int device, int address, const std::vector<uint8_t>& bytes, int page) {
  size_t done = 0;
  while (done < bytes.size()) {
    const int at = WordAddress(address + static_cast<int>(done));
    int n = std::min<int>(kI2cPacketBytes, static_cast<int>(bytes.size() - done));
    if (page > 0) n = std::min(n, page - at % page);
    // The array carries one spare byte past the packet's: the block write refuses an array of a
    // single element, and the packet's last byte is often alone.
    std::vector<uint8_t> packet(bytes.begin() + static_cast<std::ptrdiff_t>(done),
                                bytes.begin() + static_cast<std::ptrdiff_t>(done) + n);
    packet.push_back(0);
    automation::OwnedVariant block;
    block.SetBytes(packet);
    const int code = bus::I2CWriteBlock(static_cast<short>(at), *block.get(), static_cast<short>(n),
                                        static_cast<short>(device));
    if (code != link::rc::kOk) return code;
    done += static_cast<size_t>(n);
  }
  return link::rc::kOk;
}

}  // namespace velto::cli
