// ReadTargetIdentity: the device type, then word 16.
#include "flash/target_identity.h"

#include "flash/target_reader.h"
#include "link/result_codes.h"
#include "link/wire.h"
#include "target/target_commands.h"

namespace velto::flash {

// Fills the report as it goes, so when the second read fails the device type and geometry stay set
// while the firmware fields keep their zeros.
int ReadTargetIdentity(TargetIdentityReport& report) {
  report = {};
  LinkTargetReader reader;
  if (const int code = reader.ReadDeviceType(report.device_type); code != link::rc::kOk) return code;
  report.geometry = target::LookupTargetGeometry(report.device_type);
  uint8_t answer[link::kReceiveBufferSize] = {};
  int count = 0;
  if (const int code = reader.ReadInstrWord16(answer, count); code != link::rc::kOk) return code;
  // Without this check, a short answer would be padded by the buffer's zeros and reported as a
  // real word.
  if (count < target::kInstrWordBytes) return link::rc::kWrongAnswer;
  // Low byte first: 0x10, 0x01, 0x02 give 0x020110.
  report.firmware_word = (answer[0] | (answer[1] << 8) | (answer[2] << 16)) & target::kInstrWordMask;
  report.firmware = files::TargetIdentity(answer);
  return link::rc::kOk;
}

}  // namespace velto::flash
