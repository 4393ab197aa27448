// The SMBus scan: one receive byte per address.
#include "bus/bus_scan.h"

#include "link/requests.h"
#include "link/result_codes.h"
#include "link/transaction.h"

namespace velto::bus {

namespace rc = link::rc;

int ProbeAddress(int seven_bit) {
  constexpr uint8_t kProbeBytes = 1;
  // 7-bit 0x0b goes out as 0x16.
  const link::Request request = link::I2cSmbReadNoCmd(link::LowByte(EightBitForm(seven_bit)), kProbeBytes);
  link::ReceiveBuffer answer{};
  // The byte read is dropped; only the result code tells whether a device is there.
  return link::RequestAnswer(request, link::kI2cSmbNoCmdAnswer.kind, answer, link::Drain::kYes);
}

int ScanAddresses(int first, int last, std::vector<int>& found) {
  // An empty range (first above last) therefore gives kOk and an empty list.
  found.clear();
  for (int address = first; address <= last; ++address) {
    const int code = ProbeAddress(address);
    if (code == rc::kOk) {
      found.push_back(address);
    } else if (code != rc::kAdapterStatus1) {
      // `found` keeps the addresses that acknowledged before the failure, a partial list.
      return code;
    }
  }
  return rc::kOk;
}

}  // namespace velto::bus
