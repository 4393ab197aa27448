// The verbs that read or write more than one packet holds: `i2c dump` (the memory as i2cdump shows
// a device, or its raw bytes to a file), `smbus dump` (a range of word registers), and the I2C
// block transfers of any length, split into packets.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "bus/smbus.h"
#include "cli/output/json_text.h"
#include "cli/verbs/argument_help.h"
#include "cli/verbs/argument_ranges.h"
#include "cli/inputs/flash_files.h"
#include "cli/output/hex_dump.h"
#include "cli/verbs/i2c_transfers.h"
#include "cli/output/json_outcome.h"
#include "cli/inputs/numbers.h"
#include "cli/output/presentation.h"
#include "cli/inputs/std_streams.h"
#include "cli/verbs/verbs.h"
#include "link/result_codes.h"

namespace velto::cli {
namespace {

constexpr const char* kDefaultDevice = "0xA0";
constexpr const char* kDefaultTarget = "0x16";
constexpr int kLastAddress = 0xFF;      // one-byte device addresses, word addresses and commands
constexpr int kMaxPage = kI2cAddressSpace;

// A number within [min, max], refused before anything is sent with the range in the message.
int RangedArg(const std::string& verb, const std::string& name, const std::string& text, int min, int max) {
  const auto value = ParseInteger(text, min, max);
  if (!value) RefuseOutside(verb, name, text, min, max);
  return static_cast<int>(*value);
}

std::string Hex8(int value) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%02x", value & 0xFF);
  return text;
}

// As the one-packet verbs show themselves: the method with -v, the result line with -v, and the
// device a failure names.
void DescribeTransfer(Report& report, const std::string& method, int device) {
  report.Fact("method", method, "method: \"" + method + "\"", Show::kVerbose);
  report.Fact("device", device, "device: " + HexAddress(device), Show::kVerbose);
  report.Fact("device_7bit", (device & kLastAddress) >> 1, BothForms(device), Show::kNever);
  report.SetWhere(method + " at " + BothForms(device));
  report.SetResultShown(Show::kVerbose);
}

// The result of a transfer to `device`: no acknowledge in plain words with the hint.
void TransferResult(Report& report, const std::string& method, int device, int code) {
  if (code == link::rc::kAdapterStatus1) {
    report.SetWhere(method);
    report.SetFailureText("no device acknowledged at " + BothForms(device));
  }
  report.SetHint(AddressHint(code, device));
  report.Result(code, method);
}

struct I2cOptions {
  std::string device = kDefaultDevice;
  std::string addr;
  std::string len;
  std::string bytes;
  std::string start = "0";
  std::string page = "0";
  std::string out;
};

// A dump's failures told once, after the table: the method, the address in both forms, how many
// cells failed and the first failure's meaning (and the hint for an address in the wrong form).
int FailedCells(const std::string& verb, const std::string& method, int address, int failed, int total, int code) {
  std::string what = code == link::rc::kAdapterStatus1 ? "no device acknowledged at " + BothForms(address)
                                                       : "at " + BothForms(address) + ": result " + std::to_string(code) +
                                                             ": " + MeaningFor(method, code);
  std::string line = verb + ": " + method + ": " + what + " (" + std::to_string(failed) + " of " +
                     std::to_string(total) + " unreadable, shown as XX)";
  const std::string hint = AddressHint(code, address);
  if (!hint.empty()) line += "; " + hint;
  Error(line);
  return kExitFailed;
}

// Each packet of the dump read on its own: one that fails leaves its cells unreadable and the
// dump goes on. The first failing result in `first_failure`.
void ReadCells(int device, int start, int len, std::vector<uint8_t>& bytes, std::vector<bool>& readable,
               int& failed, int& first_failure) {
  bytes.assign(static_cast<size_t>(len), 0);
  readable.assign(static_cast<size_t>(len), true);
  for (int at = 0; at < len; at += kI2cPacketBytes) {
    const int count = std::min(kI2cPacketBytes, len - at);
    std::vector<uint8_t> chunk;
    const int code = ReadI2cMemory(device, start + at, count, chunk);
    if (code == link::rc::kOk && static_cast<int>(chunk.size()) == count) {
      std::copy(chunk.begin(), chunk.end(), bytes.begin() + at);
      continue;
    }
    if (failed == 0) first_failure = code == link::rc::kOk ? link::rc::kWrongAnswer : code;
    failed += count;
    std::fill(readable.begin() + at, readable.begin() + at + count, false);
  }
}

int I2cDumpVerb(Session& session, const I2cOptions& o) {
  constexpr const char* kVerb = "i2c dump";
  constexpr const char* kMethod = "I2CReadBlock";
  const int device = RangedArg(kVerb, "ADDR", o.device, 0, kLastAddress);
  const int start = RangedArg(kVerb, "--start", o.start, 0, kLastAddress);
  const int len =
      o.len.empty() ? kI2cAddressSpace - start : RangedArg(kVerb, "--len", o.len, 1, kI2cAddressSpace - start);
  if (!session.Open()) return kExitFailed;
  Report report(session.options().output);
  if (IsStdStream(o.out)) report.SendTextToStderr();
  std::vector<uint8_t> bytes;
  std::vector<bool> readable;
  int failed = 0;
  int code = link::rc::kOk;
  ReadCells(device, start, len, bytes, readable, failed, code);
  // A raw file holds what was read or nothing: no byte stands in for one that could not be read.
  if (!o.out.empty() && failed > 0) {
    DescribeTransfer(report, kMethod, device);
    TransferResult(report, kMethod, device, code);
    return report.Finish();
  }
  if (!o.out.empty()) return WriteBinary(o.out, bytes.data(), bytes.size()) ? kExitOk : kExitFailed;
  if (session.options().output.json) {
    nlohmann::json cells = nlohmann::json::array();
    for (size_t i = 0; i < bytes.size(); ++i) cells.push_back(readable[i] ? nlohmann::json(bytes[i]) : nlohmann::json());
    DescribeTransfer(report, kMethod, device);
    report.Value("start", start);
    report.Value("bytes", cells);
    if (failed > 0) report.Value("unreadable", failed);
    TransferResult(report, kMethod, device, code);
    return report.Finish();
  }
  std::fputs(HexDumpTable(start, bytes, readable).c_str(), stdout);
  std::fflush(stdout);
  return failed == 0 ? kExitOk : FailedCells(kVerb, kMethod, device, failed, len, code);
}

int I2cReadVerb(Session& session, const I2cOptions& o) {
  constexpr const char* kVerb = "i2c read-block";
  const int device = RangedArg(kVerb, "--device", o.device, 0, kLastAddress);
  const int addr = RangedArg(kVerb, "ADDR", o.addr, 0, kLastAddress);
  const int len = RangedArg(kVerb, "LEN", o.len, 1, kI2cAddressSpace);
  if (!session.Open()) return kExitFailed;
  Report report(session.options().output);
  std::vector<uint8_t> bytes;
  const int code = ReadI2cMemory(device, addr, len, bytes);
  DescribeTransfer(report, "I2CReadBlock", device);
  report.Fact("command", addr, "command: " + HexAddress(addr), Show::kVerbose);
  report.Bare("bytes", bytes, SpacedHexBytes(bytes));
  TransferResult(report, "I2CReadBlock", device, code);
  return report.Finish();
}

int I2cWriteVerb(Session& session, const I2cOptions& o) {
  constexpr const char* kVerb = "i2c write-block";
  const int device = RangedArg(kVerb, "--device", o.device, 0, kLastAddress);
  const int addr = RangedArg(kVerb, "ADDR", o.addr, 0, kLastAddress);
  const int page = RangedArg(kVerb, "--page", o.page, 0, kMaxPage);
  const std::vector<uint8_t> bytes = BytesArg("BYTES", o.bytes);
  if (bytes.empty()) throw UsageError{"BYTES: at least one byte to write"};
  if (bytes.size() > static_cast<size_t>(kI2cAddressSpace)) {
    throw UsageError{"BYTES: " + std::to_string(bytes.size()) + " bytes, more than the " +
                     std::to_string(kI2cAddressSpace) + " a one-byte word address reaches"};
  }
  if (!session.Open()) return kExitFailed;
  Report report(session.options().output);
  DescribeTransfer(report, "I2CWriteBlock", device);
  report.Fact("command", addr, "command: " + HexAddress(addr), Show::kVerbose);
  report.Fact("written", bytes.size(), "written: " + std::to_string(bytes.size()) + " bytes", Show::kVerbose);
  const int code = WriteI2cMemory(device, addr, bytes, page);
  TransferResult(report, "I2CWriteBlock", device, code);
  return report.Finish();
}

struct SmbusDumpOptions {
  std::string target = kDefaultTarget;
  std::string first = "0";
  std::string last = "0xff";
};

// One line a register; a register that does not answer shows XXXX and the dump goes on; the
// failures are told once at the end.
int SmbusDumpVerb(Session& session, const SmbusDumpOptions& o) {
  constexpr const char* kVerb = "smbus dump";
  constexpr const char* kMethod = "ReadSMBusWord";
  const int target = RangedArg(kVerb, "--target", o.target, 0, kLastAddress);
  const int first = RangedArg(kVerb, "--first", o.first, 0, kLastAddress);
  const int last = RangedArg(kVerb, "--last", o.last, first, kLastAddress);
  if (!session.Open()) return kExitFailed;
  const bool json = session.options().output.json;
  nlohmann::json registers = nlohmann::json::array();
  int failures = 0;
  int first_failure = link::rc::kOk;
  for (int cmd = first; cmd <= last; ++cmd) {
    short word = 0;
    const int code = bus::ReadSMBusWord(static_cast<short>(cmd), word, static_cast<short>(target));
    const uint16_t value = static_cast<uint16_t>(word);
    if (code != link::rc::kOk && failures++ == 0) first_failure = code;
    if (json) {
      nlohmann::json entry = {{"command", cmd}, {"target", target}, {"target_7bit", target >> 1}};
      if (code == link::rc::kOk) {
        entry["word"] = value;
      } else {
        entry["result"] = code;
        entry["meaning"] = MeaningFor(kMethod, code);
      }
      registers.push_back(entry);
    } else if (code == link::rc::kOk) {
      std::printf("%s: 0x%04x\n", Hex8(cmd).c_str(), value);
    } else {
      std::printf("%s: XXXX\n", Hex8(cmd).c_str());
    }
  }
  if (json) {
    nlohmann::json doc = {{"method", kMethod}, {"target", target}, {"target_7bit", target >> 1}, {"registers", registers}};
    if (failures > 0) {
      doc["unreadable"] = failures;
      const std::string hint = AddressHint(first_failure, target);
      if (!hint.empty()) doc["hint"] = hint;
    }
    std::printf("%s\n", JsonText(doc).c_str());
    if (session.options().output.outcome) session.options().output.outcome->MarkPrinted();
  }
  std::fflush(stdout);
  if (failures == 0) return kExitOk;
  if (json) return kExitFailed;
  return FailedCells(kVerb, kMethod, target, failures, last - first + 1, first_failure);
}

void Select(Selected& selected, VerbBody body) {
  selected.needs_board = false;  // the body opens it, after its arguments are judged
  selected.body = std::move(body);
}

}  // namespace

void AddDumpVerbs(CLI::App& app, Selected& selected) {
  auto i2c_options = std::make_shared<I2cOptions>();
  CLI::App* i2c = app.get_subcommand("i2c");

  CLI::App* dump = i2c->add_subcommand("dump", "Show the memory as i2cdump does (16 bytes a line), or -o its raw bytes");
  dump->add_option("ADDR", i2c_options->device, std::string("Device address (default ") + kDefaultDevice + ")");
  dump->add_option("--start", i2c_options->start, "First word address (default 0)");
  dump->add_option("--len", i2c_options->len, "Bytes to read (default: to the end of the 256)");
  dump->add_option("-o", i2c_options->out, "Write the raw bytes to this file instead (- for stdout)");
  dump->footer(VerbFooter("veltorw i2c dump                            the 256 bytes of the memory at 0xA0\n"
                          "veltorw i2c dump 0xA2 --start 0x40 --len 32\n"
                          "veltorw i2c dump -o memory.bin             the raw bytes, as read"));
  dump->callback([i2c_options, &selected] {
    Select(selected, [i2c_options](Session& s) { return I2cDumpVerb(s, *i2c_options); });
  });

  const std::string split = "; split into packets of at most " + std::to_string(kI2cPacketBytes) +
                            " bytes, the address wrapping after 0xFF";
  CLI::App* read = i2c->add_subcommand("read-block", "Read LEN (1..256) bytes from a word address" + split);
  read->add_option("ADDR", i2c_options->addr, ArgumentHelp("i2c", "ADDR"))->required();
  read->add_option("LEN", i2c_options->len, ArgumentHelp("i2c", "LEN"))->required();
  read->add_option("--device", i2c_options->device, ArgumentHelp("i2c", "--device"));
  read->footer(VerbFooter("veltorw i2c read-block 0x10 4               prints 0xff 0xff 0xff 0xff\n"
                          "veltorw i2c read-block 0 256 --device 0xA2  the whole memory, in three packets"));
  read->callback([i2c_options, &selected] {
    Select(selected, [i2c_options](Session& s) { return I2cReadVerb(s, *i2c_options); });
  });

  CLI::App* write = i2c->add_subcommand("write-block", "Write 1..256 bytes at a word address" + split);
  write->add_option("ADDR", i2c_options->addr, ArgumentHelp("i2c", "ADDR"))->required();
  write->add_option("BYTES", i2c_options->bytes, ArgumentHelp("i2c", "BYTES"))->required();
  write->add_option("--device", i2c_options->device, ArgumentHelp("i2c", "--device"));
  write->footer(VerbFooter("veltorw i2c write-block 0x10 x:01020304\n"
                           "veltorw i2c write-block 0 x:$(xxd -p -c 256 image.bin) --page 16"));
  write->add_option("--page", i2c_options->page,
                    "No packet crosses a multiple of this many bytes (a memory's write page; default 0, none)");
  write->callback([i2c_options, &selected] {
    Select(selected, [i2c_options](Session& s) { return I2cWriteVerb(s, *i2c_options); });
  });

  auto smbus_options = std::make_shared<SmbusDumpOptions>();
  CLI::App* smbus = app.get_subcommand("smbus")->add_subcommand(
      "dump", "Read word registers FIRST..LAST, one a line (0x0d: 0x0032)");
  CLI::Option* target = smbus->add_option("--target", smbus_options->target, std::string("default ") + kDefaultTarget);
  smbus->add_option("--first", smbus_options->first, "First command (default 0)");
  smbus->add_option("--last", smbus_options->last, "Last command (default 0xff)");
  smbus->footer(VerbFooter("veltorw smbus dump --first 0x0c --last 0x0f   0x0c: 0x1234, one register a line\n"
                           "veltorw smbus dump --target 0x17 --json"));
  smbus->callback([smbus_options, target, &selected] {
    Select(selected, [smbus_options, target](Session& s) {
      // A configuration file's target stands in for the default, not for one typed.
      if (target->count() == 0 && !s.options().default_target.empty()) smbus_options->target = s.options().default_target;
      return SmbusDumpVerb(s, *smbus_options);
    });
  });
}

}  // namespace velto::cli
