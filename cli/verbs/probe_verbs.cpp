// `veltorw scan` (which 7-bit addresses answer on the target's SMBus, shown as i2cdetect shows
// them, each with the address byte the adapter sends beside it) and `veltorw identify` (what the
// chip and the adapter say about themselves).
#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "automation/owned_variant.h"
#include "bus/adapter.h"
#include "bus/bus_scan.h"
#include "cli/verbs/argument_help.h"
#include "cli/verbs/argument_ranges.h"
#include "automation/read_back.h"
#include "cli/output/json_outcome.h"
#include "cli/inputs/numbers.h"
#include "cli/output/presentation.h"
#include "cli/verbs/verbs.h"
#include "flash/target_identity.h"
#include "link/result_codes.h"
#include "target/target_commands.h"

namespace velto::cli {
namespace {

constexpr int kGridColumns = 16;
constexpr int kFlashAddress = 0x17;  // where the chip answers its flash-mode commands

std::string Hex(unsigned value, int digits) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%0*x", digits, value);
  return text;
}

// i2cdetect's grid: a row of 16 addresses a line, "--" for no answer, the address for a device,
// blank outside the probed range; beside each line the 8-bit forms its cells stand for.
std::string ScanGrid(int first, int last, const std::vector<int>& found) {
  std::string text = "    ";
  for (int column = 0; column < kGridColumns; ++column) {
    char head[4];
    std::snprintf(head, sizeof head, "  %x", column);
    text += head;
  }
  text += "    8-bit\n";
  for (int row = 0; row <= bus::kMaxSevenBitAddress; row += kGridColumns) {
    char label[8];
    std::snprintf(label, sizeof label, "%02x:", row);
    text += label;
    for (int address = row; address < row + kGridColumns; ++address) {
      char cell[8];
      if (address < first || address > last) {
        std::snprintf(cell, sizeof cell, "   ");
      } else if (std::find(found.begin(), found.end(), address) != found.end()) {
        std::snprintf(cell, sizeof cell, " %02x", address);
      } else {
        std::snprintf(cell, sizeof cell, " --");
      }
      text += cell;
    }
    text += "    " + Hex(bus::EightBitForm(row), 2) + "-" + Hex(bus::EightBitForm(row + kGridColumns - 1), 2) + "\n";
  }
  return text;
}

struct ScanOptions {
  std::string first = Hex(bus::kFirstScanAddress, 2);
  std::string last = Hex(bus::kLastScanAddress, 2);
};

int RangedAddress(const std::string& name, const std::string& text, int min) {
  const auto value = ParseInteger(text, min, bus::kMaxSevenBitAddress);
  if (!value) RefuseOutside("scan", name, text, min, bus::kMaxSevenBitAddress);
  return static_cast<int>(*value);
}

int ScanVerb(Session& session, const ScanOptions& o) {
  const int first = RangedAddress("--first", o.first, 0);
  const int last = RangedAddress("--last", o.last, first);
  if (!session.Open()) return kExitFailed;
  std::vector<int> found;
  const int code = bus::ScanAddresses(first, last, found);
  const OutputOptions& output = session.options().output;
  if (code != link::rc::kOk) {
    Report report(output);
    const int at = found.empty() ? first : found.back();
    report.SetWhere("scan: ReadI2CBlockNcmdOnSMB near " + BothForms(bus::EightBitForm(at)));
    report.Result(code);
    return report.Finish();
  }
  if (output.json) {
    nlohmann::json devices = nlohmann::json::array();
    for (int address : found) devices.push_back({{"address_7bit", address}, {"address_8bit", bus::EightBitForm(address)}});
    std::printf("%s\n", devices.dump().c_str());
    if (output.outcome) output.outcome->MarkPrinted();
    return kExitOk;
  }
  if (output.verbosity == Verbosity::kQuiet) return kExitOk;
  std::fputs(ScanGrid(first, last, found).c_str(), stdout);
  for (int address : found) {
    std::printf("found %s (8-bit %s)\n", Hex(address, 2).c_str(), Hex(bus::EightBitForm(address), 2).c_str());
  }
  if (found.empty()) std::printf("no device acknowledged\n");
  return kExitOk;
}

// The adapter's name: the bytes to the first zero.
int AdapterName(std::string& name) {
  automation::OwnedVariant block;
  short length = 0;
  const int code = bus::GetQD5140Name(block.get(), length);
  if (code != link::rc::kOk) return code;
  const std::vector<uint8_t> bytes = automation::ReadBackBytes(*block.get());
  name.assign(bytes.begin(), bytes.end());
  name.resize(std::min(name.find('\0'), name.size()));
  return code;
}

std::string FirmwareText(const flash::TargetIdentityReport& id) {
  std::string text = Hex(id.firmware_word, 6);
  if (id.firmware.Erased()) return text + " (erased)";
  return text + " (device code " + Hex(id.firmware.DeviceCode, 2) + ", version " + Hex(id.firmware.Version, 4) + ")";
}

int IdentifyVerb(Session& session) {
  if (!session.Open()) return kExitFailed;
  Report report(session.options().output);
  report.SetResultShown(Show::kVerbose);
  flash::TargetIdentityReport id;
  int code = flash::ReadTargetIdentity(id);
  if (code != link::rc::kOk) {
    report.SetWhere("identify: the chip at " + BothForms(kFlashAddress) + " (device type, command " +
                    Hex(target::ReadDeviceType, 2) + ", and firmware word 16)");
    report.SetHint(AddressHint(code, kFlashAddress));
    report.Result(code);
    return report.Finish();
  }
  short version = 0;
  short revision = 0;
  std::string name;
  code = bus::GetQD5140Version(version, revision);
  if (code == link::rc::kOk) code = AdapterName(name);
  if (code != link::rc::kOk) {
    report.SetWhere("identify: the adapter's version and name");
    report.Result(code);
    return report.Finish();
  }
  const target::TargetGeometry& g = id.geometry;
  report.Value("device_type", id.device_type, Hex(id.device_type, 4));
  report.Value("data_flash",
               {{"start", g.DataFlashStartAddr}, {"size", g.DataFlashSz}, {"reserved", g.RsvdDataFlashSz}},
               Hex(g.DataFlashStartAddr, 4) + " .. " + Hex(g.DataFlashStartAddr + g.DataFlashSz - 1, 4) + ", " +
                   std::to_string(g.DataFlashSz) + " bytes, the last " + std::to_string(g.RsvdDataFlashSz) +
                   " reserved");
  report.Value("firmware_word", id.firmware_word, FirmwareText(id));
  report.Value("device_code", id.firmware.DeviceCode, Hex(id.firmware.DeviceCode, 2));
  report.Value("firmware_version", id.firmware.Version, Hex(id.firmware.Version, 4));
  report.Value("adapter_name", name, name);
  report.Value("adapter_version", static_cast<uint16_t>(version), Hex(static_cast<uint16_t>(version), 4));
  report.Value("adapter_revision", static_cast<uint16_t>(revision), Hex(static_cast<uint16_t>(revision), 4));
  report.Result(code);
  return report.Finish();
}

}  // namespace

void AddProbeVerbs(CLI::App& app, Selected& selected) {
  auto scan_options = std::make_shared<ScanOptions>();
  CLI::App* scan = app.add_subcommand(
      "scan", "Probe the target's SMBus for devices, as i2cdetect does: 7-bit addresses, 8-bit forms beside");
  scan->add_option("--first", scan_options->first, "First 7-bit address (default 0x08)");
  scan->add_option("--last", scan_options->last, "Last 7-bit address (default 0x77)");
  scan->footer(VerbFooter(
      "veltorw scan                          the grid; the emulated chip answers at 0x0b (8-bit 0x16)\n"
      "veltorw scan --json                   [{\"address_7bit\":11,\"address_8bit\":22}]\n"
      "veltorw scan --first 0x08 --last 0x0f\n"
      "Each address gets a one-byte read with no command byte (ReadI2CBlockNcmdOnSMB, an SMBus\n"
      "receive byte): nothing is written, so no register is selected and no command runs."));
  scan->callback([scan_options, &selected] {
    selected.needs_board = false;  // opened after the range is judged
    selected.body = [scan_options](Session& session) { return ScanVerb(session, *scan_options); };
  });

  CLI::App* identify = app.add_subcommand(
      "identify", "What the chip and the adapter say: device type, data-flash geometry, firmware word, adapter name and version");
  identify->footer(VerbFooter("veltorw identify\n"
                              "veltorw identify --json               the same as fields of one object"));
  identify->callback([&selected] {
    selected.needs_board = false;
    selected.body = [](Session& session) { return IdentifyVerb(session); };
  });
}

}  // namespace velto::cli
