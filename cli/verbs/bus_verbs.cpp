// The bus verbs: each one a method of the dispatch table with its arguments laid out from the
// verb's positionals and options, so they convert and report exactly as `call` does.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "cli/verbs/argument_help.h"
#include "cli/verbs/argument_ranges.h"
#include "cli/inputs/numbers.h"
#include "cli/inputs/std_streams.h"
#include "cli/verbs/verbs.h"
#include "control/dispatch_table.h"

namespace velto::cli {
namespace {

// How one argument of the method is made:
//   "@NAME"     the verb's positional NAME
//   "#NAME"     the number of bytes in positional NAME
//   "--opt=V"   the option --opt, V when not given
//   anything else, as it stands (e.g. "-" for an output)
struct BusVerb {
  const char* group;  // nullptr: a verb of its own
  const char* name;
  const char* help;
  const char* method;
  std::vector<std::string> layout;
  std::vector<ShownValue> values;  // what the verb prints; none for a write
  const char* examples;            // its --help's examples, a line each
};

// What each group of verbs reaches, for `veltorw --help`.
struct VerbGroup {
  const char* name;
  const char* help;
};

constexpr VerbGroup kGroups[] = {
    {"smbus", "SMBus words, commands and blocks on the target (--target, default 0x16)"},
    {"i2c", "The I2C memory (--device, default 0xA0): power, wire control, bytes and blocks"},
    {"i2c-smb", "I2C blocks carried over the SMBus lines to the target"},
    {"onewire", "Single-wire registers of the target: DQ, HDQ8, HDQ16 and SDQ"},
    {"gpio", "The adapter's 8 GPIO lines: read, write and direction mask"},
};

std::string GroupHelp(const std::string& name) {
  for (const VerbGroup& group : kGroups) {
    if (name == group.name) return group.help;
  }
  return name + " transfers";
}

constexpr ValueForm kWord = ValueForm::kWord;
constexpr ValueForm kByte = ValueForm::kByte;
constexpr ValueForm kBytes = ValueForm::kBytes;

const std::vector<BusVerb>& Verbs() {
  static const std::vector<BusVerb> verbs = {
      {nullptr, "version", "The adapter's version and revision", "GetQD5140Version", {"-", "-"},
       {{"nVersion", "version", kWord}, {"nRevision", "revision", kWord}},
       "veltorw version                       prints \"version 0x0300\" and \"revision 0x0007\", a line each"},
      {nullptr, "name", "The name the adapter keeps", "GetQD5140Name", {"-", "-"},
       {{"NameDataBlock", "name", ValueForm::kText}}, "veltorw name                          prints the name as text"},
      {nullptr, "blast", "Play a packet script file to the adapter", "BlastPackets", {"@FILE"}, {},
       "veltorw blast script.pkt"},
      {"smbus", "read-word", "Read a word", "ReadSMBusWord", {"@CMD", "-", "--target=0x16"}, {{"nWord", "word", kWord}},
       "veltorw smbus read-word 0x0D                 prints 0x0032\n"
       "veltorw smbus read-word 0x0D --target 0x17 --json"},
      {"smbus", "write-word", "Write a word", "WriteSMBusWord", {"@CMD", "@WORD", "--target=0x16"}, {},
       "veltorw smbus write-word 0x40 0x1234"},
      {"smbus", "send", "Send a command with no data", "WriteSMBusCmd", {"@CMD", "--target=0x16"}, {},
       "veltorw smbus send 0x22"},
      {"smbus", "read-block", "Read a block", "ReadSMBusBlock", {"@CMD", "-", "-", "--target=0x16"},
       {{"DataBlock", "bytes", kBytes}}, "veltorw smbus read-block 0x40             prints the bytes: 0x01 0x02 0x03"},
      {"smbus", "write-block", "Write a block", "WriteSMBusBlock", {"@CMD", "@BYTES", "#BYTES", "--target=0x16"}, {},
       "veltorw smbus write-block 0x40 1,2,3"},
      {"i2c", "power", "Switch the I2C memory's power", "I2CReadWrite", {"vb_I2C_EE_POWER", "@VALUE", "0", "0"}, {},
       "veltorw i2c power 1"},
      {"i2c", "wire", "Set the I2C wire control", "I2CReadWrite", {"vb_I2C_EE_WIRE_CONTROL", "@VALUE", "0", "0"}, {},
       "veltorw i2c wire 1"},
      {"i2c", "read-byte", "Read one byte", "I2CReadWrite", {"vb_I2C_EE_RD_BYTE", "--device=0xA0", "@ADDR", "-"},
       {{"nData", "byte", kByte}}, "veltorw i2c read-byte 0x10                   prints 0xff"},
      {"i2c", "write-byte", "Write one byte", "I2CReadWrite", {"vb_I2C_EE_WR_BYTE", "--device=0xA0", "@ADDR", "@DATA"}, {},
       "veltorw i2c write-byte 0x10 0x5a"},
      // i2c read-block and write-block: cli/verbs/dump_verbs.cpp, which splits them into packets.
      {"i2c-smb", "read", "Read an I2C block over SMBus", "ReadI2CBlockOnSMB", {"@SUBCMD", "-", "@LEN", "--target=0x16"},
       {{"DataBlock", "bytes", kBytes}}, "veltorw i2c-smb read 0x20 4"},
      {"i2c-smb", "write", "Write an I2C block over SMBus", "WriteI2CBlockOnSMB", {"@SUBCMD", "@BYTES", "#BYTES", "--target=0x16"},
       {}, "veltorw i2c-smb write 0x20 1,2"},
      {"i2c-smb", "write-read", "Write, then read into the same array", "WriteReadI2CBlockOnSMB",
       {"@SUBCMD", "#BYTES", "@RDLEN", "@BYTES", "-", "--target=0x16"}, {{"DataBlock", "bytes", kBytes}},
       "veltorw i2c-smb write-read 0x20 2 1,2"},
      {"i2c-smb", "read-ncmd", "Read a block with no sub-command", "ReadI2CBlockNcmdOnSMB", {"-", "@LEN", "--target=0x16"},
       {{"DataBlock", "bytes", kBytes}}, "veltorw i2c-smb read-ncmd 4"},
      {"onewire", "read", "Read a register (TYPE: DQ, HDQ8, HDQ16, SDQ)", "ReadOneWire", {"@TYPE", "@CMD", "-"},
       {{"nWord", "word", kWord}}, "veltorw onewire read HDQ8 0x02"},
      {"onewire", "write", "Write a register, a break or a level", "WriteOneWire", {"@TYPE", "@CMD", "@WORD"}, {},
       "veltorw onewire write HDQ8 0x02 0x12"},
      {"gpio", "read", "Read the GPIO lines under MASK", "GPIORead", {"@MASK", "-"}, {{"nData", "data", kByte}},
       "veltorw gpio read 0xFF                       prints the levels under the mask, e.g. 0x0f"},
      {"gpio", "write", "Write DATA to the GPIO lines under MASK", "GPIOWrite", {"@MASK", "@DATA"}, {},
       "veltorw gpio write 0xFF 0x0F"},
      {"gpio", "mask", "Set the GPIO direction mask", "GPIOMask", {"@MASK"}, {}, "veltorw gpio mask 0xF0"},
  };
  return verbs;
}

constexpr char kTargetOption[] = "--target";

std::string Positional(const std::string& item) { return item.substr(1); }

// The shape of each method's transfer on the bus (I2CReadWrite's by its operation).
struct WireOf {
  const char* method;
  const char* operation;  // the layout's first item, or nullptr for any
  Wire wire;
};
constexpr WireOf kWires[] = {
    {"ReadSMBusWord", nullptr, Wire::kReadWord},
    {"WriteSMBusWord", nullptr, Wire::kWriteWord},
    {"WriteSMBusCmd", nullptr, Wire::kSendCommand},
    {"ReadSMBusBlock", nullptr, Wire::kReadBlock},
    {"WriteSMBusBlock", nullptr, Wire::kWriteBlock},
    {"I2CReadWrite", "vb_I2C_EE_RD_BYTE", Wire::kCommandRead},
    {"I2CReadWrite", "vb_I2C_EE_WR_BYTE", Wire::kCommandWrite},
    {"ReadI2CBlockOnSMB", nullptr, Wire::kCommandRead},
    {"WriteI2CBlockOnSMB", nullptr, Wire::kCommandWrite},
    {"WriteReadI2CBlockOnSMB", nullptr, Wire::kWriteRead},
    {"ReadI2CBlockNcmdOnSMB", nullptr, Wire::kReceive},
};

Wire WireOfVerb(const BusVerb& verb) {
  for (const WireOf& w : kWires) {
    if (std::string_view(verb.method) != w.method) continue;
    if (w.operation == nullptr || verb.layout.front() == w.operation) return w.wire;
  }
  return Wire::kNone;
}

// The data bytes the verb writes after its command: a word low byte first, a list, one byte.
std::vector<uint8_t> WrittenBytes(const BusVerb& verb, const std::map<std::string, std::string>& values) {
  constexpr unsigned kByteBits = 8;
  std::vector<uint8_t> bytes;
  for (const std::string& item : verb.layout) {
    if (item == "@WORD") {
      const auto word = static_cast<uint16_t>(ShortArg("WORD", values.at("WORD")));
      bytes.insert(bytes.end(), {static_cast<uint8_t>(word), static_cast<uint8_t>(word >> kByteBits)});
    } else if (item == "@BYTES") {
      const std::vector<uint8_t> list = BytesArg("BYTES", values.at("BYTES"));
      bytes.insert(bytes.end(), list.begin(), list.end());
    } else if (item == "@DATA" && verb.group && std::string_view(verb.group) == "i2c") {
      bytes.push_back(static_cast<uint8_t>(ShortArg("DATA", values.at("DATA"))));
    }
  }
  return bytes;
}

// The verb's values alone, the detail with -v, and the address its option names.
Presentation PresentationOf(const BusVerb& verb, const std::map<std::string, std::string>& values) {
  Presentation shown{verb.values, Show::kVerbose, Show::kVerbose, std::nullopt, {}, std::nullopt, std::nullopt};
  for (const std::string& item : verb.layout) {
    const bool command = item == "@CMD" || item == "@SUBCMD" || item == "@ADDR";
    if (command && !shown.command) shown.command = ShortArg(Positional(item), values.at(Positional(item)));
    if (!item.starts_with("--")) continue;
    const std::string option = item.substr(0, item.find('='));
    shown.address = static_cast<uint16_t>(ShortArg(option, values.at(option)));
    shown.address_key = option.substr(2);
  }
  // Every verb's -v in bus terms; one with no address (GPIO, single wire, the adapter itself)
  // has no bus line.
  const Wire wire = shown.address ? WireOfVerb(verb) : Wire::kNone;
  shown.transfer = BusTransfer{wire, shown.address.value_or(0), shown.command, WrittenBytes(verb, values)};
  return shown;
}

void AddVerb(CLI::App& parent, const BusVerb& verb, Selected& selected) {
  CLI::App* app = parent.add_subcommand(verb.name, verb.help);
  app->footer(VerbFooter(verb.examples));
  const std::string group = verb.group ? verb.group : "";
  auto values = std::make_shared<std::map<std::string, std::string>>();
  CLI::Option* target_option = nullptr;
  for (const std::string& item : verb.layout) {
    if (item[0] == '@') {
      app->add_option(Positional(item), (*values)[Positional(item)], ArgumentHelp(group, Positional(item)))->required();
    } else if (item.starts_with("--")) {
      const size_t eq = item.find('=');
      const std::string option = item.substr(0, eq);
      (*values)[option] = item.substr(eq + 1);
      CLI::Option* added = app->add_option(option, (*values)[option], ArgumentHelp(group, option));
      if (option == kTargetOption) target_option = added;
    }
  }
  app->callback([verb, values, target_option, &selected] {
    selected.needs_board = false;  // RunMethod opens it
    selected.body = [verb, values, target_option](Session& session) {
      // A configuration file's target stands in for the verb's own default, not for one typed.
      const std::string& configured = session.options().default_target;
      if (target_option && target_option->count() == 0 && !configured.empty()) (*values)[kTargetOption] = configured;
      // The verb as typed, for the range checks and their messages.
      const std::string full_name = verb.group ? std::string(verb.group) + " " + verb.name : verb.name;
      std::vector<std::string> args;
      const control::MethodInfo* method = control::FindMethodByName(verb.method);
      for (const std::string& item : verb.layout) {
        const control::ParamInfo* param = method && args.size() < method->params.size() ? &method->params[args.size()] : nullptr;
        if (item[0] == '@') {
          if (param) CheckCarried(full_name, Positional(item), values->at(Positional(item)), *param);
          CheckArgument(full_name, Positional(item), values->at(Positional(item)));
          // A file the verb reads may be "-", standard input (to `call`, "-" is no file).
          const bool file = method && args.size() < method->params.size() &&
                            method->params[args.size()].file != control::FileKind::kNone;
          args.push_back(file ? InputPath(values->at(Positional(item))) : values->at(Positional(item)));
        } else if (item[0] == '#') {
          const std::string& text = values->at(Positional(item));
          const auto bytes = ParseBytes(text);
          if (!bytes) throw UsageError{std::string(verb.name) + ": " + Positional(item) + " '" + text + "' is not a list of bytes"};
          CheckByteCount(full_name, Positional(item), bytes->size());
          args.push_back(std::to_string(bytes->size()));
        } else if (item.starts_with("--")) {
          // Every option is a 16-bit address: checked here so the error names the option typed.
          const std::string option = item.substr(0, item.find('='));
          ShortArg(option, values->at(option));
          if (param) CheckCarried(full_name, option, values->at(option), *param);
          CheckArgument(full_name, option, values->at(option));
          args.push_back(values->at(option));
        } else {
          args.push_back(item);
        }
      }
      return RunMethod(session, verb.method, args, PresentationOf(verb, *values));
    };
  });
}

}  // namespace

void AddBusVerbs(CLI::App& app, Selected& selected) {
  std::map<std::string, CLI::App*> groups;
  for (const BusVerb& verb : Verbs()) {
    CLI::App* parent = &app;
    if (verb.group) {
      auto& group = groups[verb.group];
      if (!group) {
        group = app.add_subcommand(verb.group, GroupHelp(verb.group));
        group->require_subcommand(1);
      }
      parent = group;
    }
    AddVerb(*parent, verb, selected);
  }

  // boards: cli/verbs/board_list.cpp.
  CLI::App* set_name = app.add_subcommand("set-name", "Store a name in the adapter (up to 100 bytes)");
  auto name = std::make_shared<std::string>();
  set_name->add_option("NAME", *name, "The name, up to 100 bytes of text")->required();
  set_name->footer(VerbFooter("veltorw set-name bench-3"));
  set_name->callback([name, &selected] {
    selected.needs_board = false;
    selected.body = [name](Session& session) {
      std::vector<uint8_t> bytes(name->begin(), name->end());
      const std::string list = bytes.empty() ? "-" : "x:" + [&] {
        std::string hex = HexBytes(bytes);
        std::erase(hex, ' ');
        return hex;
      }();
      const Presentation shown{{}, Show::kVerbose, Show::kVerbose, {}, {}, {}, {}};
      return RunMethod(session, "SetQD5140Name", {list, std::to_string(bytes.size())}, shown);
    };
  });
}

}  // namespace velto::cli
