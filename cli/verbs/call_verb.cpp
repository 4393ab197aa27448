// `veltorw call METHOD ARG...`: any method of the dispatch table by either name, arguments
// converted by the table's parameter types, by-reference values shown after the call.
//
// Arguments, one per parameter in order:
//   short, long, enumeration   a number (decimal, 0x hex, negative); enumerations also by name
//   by-reference number        its initial value, or - for 0
//   BSTR                       the text; - for none
//   VARIANT                    - (empty), bytes "1,2,0x30" or "x:0102", size:N (N zero bytes),
//                              i1:BYTES (signed elements), u4:WORDS (4-byte elements),
//                              ref:BYTES (an array held by reference), str:TEXT (a string)
//                              the instruction-flash blocks take words (the table says which).
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <optional>

#include "automation/call_arguments.h"
#include "cli/output/json_text.h"
#include "automation/read_back.h"
#include "cli/output/json_outcome.h"
#include "cli/output/load_report.h"
#include "cli/verbs/method_files.h"
#include "cli/inputs/numbers.h"
#include "cli/output/presentation.h"
#include "cli/verbs/verbs.h"
#include "control/about.h"
#include "automation/bstr_text.h"
#include "control/dispatch_table.h"
#include "link/result_codes.h"

namespace velto::cli {
namespace {

using control::MethodInfo;
using control::ParamInfo;
using control::ParamType;

bool SameText(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

std::string Signature(const MethodInfo& m) {
  std::string text;
  for (const ParamInfo& p : m.params) text += std::string(text.empty() ? "" : " ") + p.name + (p.by_ref ? "*" : "");
  return text.empty() ? "no arguments" : text;
}

[[noreturn]] void Refuse(const MethodInfo& m, size_t index, const std::string& text, const std::string& what) {
  throw UsageError{"call " + std::string(m.name) + ": argument " + std::to_string(index + 1) + " (" +
                   m.params[index].name + "): '" + text + "' " + what};
}

std::optional<int16_t> EnumValue(ParamType type, const std::string& text) {
  for (const control::EnumInfo& e : control::Enumerations()) {
    const bool mine = (type == ParamType::kI2COperation) == (std::string_view(e.name) == "I2COperation");
    if (!mine) continue;
    for (const control::EnumMember& member : e.members) {
      const std::string_view name = member.name;
      if (SameText(name, text) || SameText(name.substr(3), text)) return static_cast<int16_t>(member.value);
    }
  }
  return std::nullopt;
}

void FillVariant(const MethodInfo& m, size_t index, const std::string& text, automation::OwnedVariant& v) {
  const bool words = m.params[index].array == control::ArrayForm::kWords;
  std::string_view body = text;
  auto bytes_of = [&](std::string_view t) {
    auto bytes = ParseBytes(t);
    if (!bytes) Refuse(m, index, text, "is not a list of bytes");
    return *bytes;
  };
  auto zeros = [&](std::string_view size) {
    const auto n = ParseInteger(size, 0, 1 << 20);
    if (!n) Refuse(m, index, text, "is not a size");
    return static_cast<size_t>(*n);
  };
  if (text == "-") return;
  if (body.starts_with("str:")) return v.SetBstr(automation::AnsiToBstr(std::string(body.substr(4))));
  if (body.starts_with("ref:")) {
    body.remove_prefix(4);
    if (body.starts_with("size:")) return v.SetBytesByRef(std::vector<uint8_t>(zeros(body.substr(5)), 0));
    return v.SetBytesByRef(bytes_of(body));
  }
  if (body.starts_with("size:")) {
    if (words) return v.SetWords(std::vector<uint32_t>(zeros(body.substr(5)), 0));
    return v.SetBytes(std::vector<uint8_t>(zeros(body.substr(5)), 0));
  }
  if (body.starts_with("i1:")) return v.SetBytes(bytes_of(body.substr(3)), VT_I1);
  if (words || body.starts_with("u4:")) {
    auto list = ParseWords(body.starts_with("u4:") ? body.substr(3) : body);
    if (!list) Refuse(m, index, text, "is not a list of words");
    return v.SetWords(*list);
  }
  v.SetBytes(bytes_of(body));
}

// Parses the text of one argument into the VARIANT the call builder made for it.
void Parse(const MethodInfo& m, size_t index, const std::string& text, automation::OwnedVariant& v) {
  const ParamInfo& p = m.params[index];
  switch (p.type) {
    case ParamType::kVariant:
      return FillVariant(m, index, text, v);
    case ParamType::kBstr:
      if (text != "-") v.SetBstr(automation::AnsiToBstr(text));
      return;
    case ParamType::kLong: {
      const auto value = p.by_ref && text == "-" ? std::optional<int32_t>(0) : ParseLong(text);
      if (!value) Refuse(m, index, text, "is not a 32-bit number");
      return v.SetLong(*value);
    }
    case ParamType::kShort:
    case ParamType::kI2COperation:
    case ParamType::kOneWireType: {
      std::optional<int16_t> value = p.by_ref && text == "-" ? std::optional<int16_t>(0) : ParseShort(text);
      if (!value && p.type != ParamType::kShort) value = EnumValue(p.type, text);
      if (!value) Refuse(m, index, text, "is not a 16-bit number");
      return v.SetShort(*value);
    }
  }
}

// A by-reference variable after the call, as `call` shows it: its JSON and its text.
FormattedValue ParamValue(const ParamInfo& p, const VARIANT& v) {
  switch (p.type) {
    case ParamType::kBstr: {
      const std::string text = automation::BstrToAnsi(v.bstrVal);
      return {text, "\"" + text + "\""};
    }
    case ParamType::kLong:
      return {v.lVal, std::to_string(v.lVal)};
    case ParamType::kVariant: {
      if (automation::ReadBack(v)) {
        auto words = automation::ReadBackWords(v);
        if (!words.empty()) return {words, std::to_string(words.size()) + " words"};
        auto bytes = automation::ReadBackBytes(v);
        return {bytes, "[" + HexBytes(bytes) + "]"};
      }
      if (v.vt == VT_BSTR) {
        const std::string text = automation::BstrToAnsi(v.bstrVal);
        return {text, JsonText(nlohmann::json(text))};
      }
      return {nullptr, "empty"};
    }
    default:
      return {v.iVal, std::to_string(v.iVal) + " (" + Hex16(v.iVal) + ")"};
  }
}

// The verb's own values, alone or as "key value" lines.
void ShowValues(const MethodInfo& m, const Presentation& shown, const automation::CallArguments& args, Report& report) {
  for (const ShownValue& wanted : shown.values) {
    for (size_t i = 0; i < m.params.size(); ++i) {
      if (std::string_view(m.params[i].name) != wanted.param) continue;
      const FormattedValue value = FormatValue(wanted.form, args.Value(i));
      report.Bare(wanted.key, value.json, shown.values.size() > 1 ? wanted.key + (" " + value.text) : value.text);
    }
  }
}

// Where a failure happened: the method, the command and the bus address when the verb knows
// them. No acknowledge says so in plain words instead (with the address), and says it first.
std::string Where(const MethodInfo& m, const Presentation& shown, bool nack) {
  std::string where = m.name;
  if (shown.command) where += ", command " + HexAddress(*shown.command);
  if (shown.address && !nack) where += " at " + BothForms(*shown.address);
  return where;
}

// The address and the command as JSON fields: "target" (the byte), "target_7bit", "command".
void AddressFacts(const Presentation& shown, Report& report) {
  const Show show = shown.transfer ? Show::kNever : Show::kVerbose;  // the bus view says them its way
  if (shown.address) {
    report.Fact(shown.address_key, *shown.address, HexAddress(*shown.address), show);
    report.Fact(shown.address_key + "_7bit", (*shown.address & 0xFF) >> 1, BothForms(*shown.address), Show::kNever);
  }
  if (shown.command) report.Fact("command", *shown.command, HexAddress(*shown.command), show);
}

// The bytes a shown value traveled as (a word low byte first).
std::vector<uint8_t> WireBytes(ValueForm form, const nlohmann::json& value) {
  constexpr unsigned kByteBits = 8;
  if (form == ValueForm::kWord) {
    const unsigned word = value.get<unsigned>();
    return {static_cast<uint8_t>(word), static_cast<uint8_t>(word >> kByteBits)};
  }
  if (form == ValueForm::kByte) return {static_cast<uint8_t>(value.get<unsigned>())};
  if (form == ValueForm::kBytes) return value.get<std::vector<uint8_t>>();
  return {};
}

// -v of a bus verb: the transfer, its bytes on the bus and the value as unsigned.
void ShowTransfer(const MethodInfo& m, const Presentation& shown, const automation::CallArguments& args,
                  Report& report) {
  std::vector<uint8_t> read;
  std::string decoded;
  for (const ShownValue& wanted : shown.values) {
    for (size_t i = 0; i < m.params.size(); ++i) {
      if (std::string_view(m.params[i].name) != wanted.param) continue;
      const FormattedValue value = FormatValue(wanted.form, args.Value(i));
      const std::vector<uint8_t> bytes = WireBytes(wanted.form, value.json);
      read.insert(read.end(), bytes.begin(), bytes.end());
      if (wanted.form == ValueForm::kWord || wanted.form == ValueForm::kByte) {
        decoded += std::string(decoded.empty() ? "" : ", ") + wanted.key + " " + value.text + " = " + value.json.dump();
      } else if (wanted.form == ValueForm::kBytes) {
        decoded += std::string(decoded.empty() ? "" : ", ") + std::to_string(bytes.size()) + " bytes";
      }
    }
  }
  report.Text(Where(m, shown, false), Show::kVerbose);
  if (shown.transfer->wire != Wire::kNone) report.Text("bus: " + WireText(*shown.transfer, read), Show::kVerbose);
  if (!decoded.empty()) report.Text("read: " + decoded, Show::kVerbose);
}

}  // namespace

int RunMethod(Session& session, const std::string& method_name, const std::vector<std::string>& given,
              const std::string& file) {
  return RunMethod(session, method_name, given, DetailedPresentation(), file);
}

int RunMethod(Session& session, const std::string& method_name, const std::vector<std::string>& given,
              const Presentation& shown, const std::string& file) {
  MethodInputs inputs;
  return RunMethod(session, method_name, given, shown, file, inputs);
}

int RunMethod(Session& session, const std::string& method_name, const std::vector<std::string>& given,
              const Presentation& shown, const std::string& file, MethodInputs& inputs) {
  const MethodInfo* m = control::FindMethodByName(method_name);
  if (!m) throw UsageError{"call: no method '" + method_name + "' (see `veltorw call --list`)"};
  if (given.size() != m->params.size()) {
    throw UsageError{"call " + std::string(m->name) + ": expects " + std::to_string(m->params.size()) +
                     " arguments (" + Signature(*m) + "), got " + std::to_string(given.size())};
  }
  // The files are read once and judged before the board is opened: nothing reaches it for a file
  // that cannot be read or that the judge refuses.
  std::vector<std::string> texts = given;
  if (auto exit = inputs.Prepare(*m, texts, session.options().output)) return *exit;
  if (auto exit = inputs.Judge(session.options().allow_unterminated, session.options().output)) return *exit;
  automation::CallArguments args;
  for (size_t i = 0; i < texts.size(); ++i) {
    const ParamInfo& p = m->params[i];
    Parse(*m, i, texts[i], args.Add(control::TravelType(p.type), p.by_ref));
  }

  // The methods that list or open boards, or show the About box, run without a board of ours.
  if (m->facts.needs_board && !session.Open()) return kExitFailed;

  Report report(session.options().output);
  report.SetFile(file);
  // A bus verb's -v is its transfer in bus terms; the control's view (the method, its DISPID, the
  // parameters by name) stays in JSON.
  const Show com_view = shown.transfer ? Show::kNever : shown.method;
  report.Fact("method", m->name, "\"" + std::string(m->name) + "\"", com_view);
  report.Fact("dispid", m->dispid, std::to_string(m->dispid), shown.transfer ? Show::kNever : Show::kVerbose);
  AddressFacts(shown, report);
  VARIANT result;
  VariantInit(&result);
  UINT arg_error = 0;
  std::optional<CancelOnInterrupt> cancel;
  cancel.emplace();
  const HRESULT hr = control::Invoke(session.control(), m->dispid, args.Arguments(), &result, &arg_error);
  cancel.reset();
  const bool compare = control::ReportsDifference(*m, result.iVal);
  if (const auto run = control::StreamedRun(*m); run && hr == S_OK) {
    NoteLateCancel(*run, result.iVal == link::rc::kOk || compare);
  }
  if (hr != S_OK) {
    throw UsageError{"call " + std::string(m->name) + ": argument " + std::to_string(arg_error + 1) +
                     " refused by the control"};
  }
  // An S-record method's failure names the file and line its load stopped in; a comparison that
  // found a difference says where.
  const bool loads_srec = std::any_of(m->params.begin(), m->params.end(),
                                      [](const ParamInfo& p) { return p.file == control::FileKind::kSrec; });
  if (loads_srec && compare) {
    ReportDifference(flash::LastCompareReport(), FilesOfMethod(*m, given).srec, report);
  } else if (loads_srec && result.iVal != link::rc::kOk) {
    const files::LoadStop stop = flash::LastLoadStop();
    int line = 0;
    const std::string stopped = StopFile(stop, FilesOfMethod(*m, given), file, line);
    report.SetFile(stopped, line);
  }
  const std::string_view name = m->MethodName();
  if (name == "OpenDevice" && result.iVal == link::rc::kOk) session.AdoptOpen();
  if (name == "CloseDevice") session.ForgetOpen();
  for (size_t i = 0; i < m->params.size(); ++i) {
    if (!m->params[i].by_ref) continue;
    if (texts[i] != given[i]) {
      // The file as named, not its copy.
      report.Param(m->params[i].name, given[i], "\"" + given[i] + "\"", com_view);
    } else {
      const FormattedValue value = ParamValue(m->params[i], args.Value(i));
      report.Param(m->params[i].name, value.json, value.text, com_view);
    }
  }
  if (shown.transfer) ShowTransfer(*m, shown, args, report);
  ShowValues(*m, shown, args, report);
  const bool nack = shown.address && result.iVal == link::rc::kAdapterStatus1;
  report.SetWhere(Where(*m, shown, nack));
  if (m->returns == control::ReturnType::kShort) {
    // A comparison's 11 is its difference only when it found one.
    report.Result(result.iVal, compare || !m->facts.compares ? m->name : "");
    if (shown.address) report.SetHint(AddressHint(result.iVal, *shown.address));
    if (nack) report.SetFailureText("no device acknowledged at " + BothForms(*shown.address));
  }
  report.SetResultShown(shown.result);
  return report.Finish(compare ? kExitMismatch : kExitFailed);
}

namespace {

// A line each, "DISPID<tab>Name / DispatchName(params)"; with --json {"methods": [...]}.
int ListMethods(const OutputOptions& output) {
  nlohmann::json methods = nlohmann::json::array();
  for (const MethodInfo& m : control::DispatchTable()) {
    std::string line = std::to_string(m.dispid) + "\t" + m.name;
    if (m.dispatch_name) line += std::string(" / ") + m.dispatch_name;
    if (!output.json) std::printf("%s(%s)\n", line.c_str(), Signature(m).c_str());
    nlohmann::json params = nlohmann::json::array();
    for (const ParamInfo& p : m.params) params.push_back({{"name", p.name}, {"by_ref", p.by_ref}});
    methods.push_back({{"dispid", m.dispid}, {"name", m.name}, {"params", params}});
    if (m.dispatch_name) methods.back()["dispatch_name"] = m.dispatch_name;
  }
  if (output.json) {
    std::printf("%s\n", JsonText(nlohmann::json{{"methods", methods}}).c_str());
    if (output.outcome) output.outcome->MarkPrinted();
  }
  return kExitOk;
}

}  // namespace

void AddCallVerb(CLI::App& app, Selected& selected) {
  auto* call = app.add_subcommand("call", "Call any method of the control by either of its names");
  auto method = std::make_shared<std::string>();
  auto list = std::make_shared<bool>(false);
  call->add_flag("--list", *list, "List the methods with their DISPIDs and parameters");
  call->add_option("method", *method, "Method name (case-insensitive)");
  call->prefix_command();  // everything after the method is its arguments, minus signs included
  call->fallthrough(false);  // ... so they are not taken for global options: those go before `call`
  call->footer(
      "Arguments, one per parameter: numbers (0x hex, negative), enumeration names (vb_HDQ16 or HDQ16),\n"
      "- for a by-reference output, text for BSTR, and for VARIANT: - (empty), 1,2,0x30 or x:0102 (bytes),\n"
      "size:N, i1:BYTES, u4:WORDS, ref:BYTES (held by reference), str:TEXT.\n"
      "Examples:\n"
      "  veltorw call ReadSMBusWord 0x0D - 0x16\n"
      "  veltorw call WriteI2CBlockOnSMB 0x20 x:0102 2 0x16\n"
      "  veltorw --json call GetQD5140Version - -\n"
      "Prints the method, each by-reference parameter by name and the result line (-v adds the DISPID).\n"
      "Global options go before `call` (everything after it is the method and its arguments).");
  call->callback([call, method, list, &selected] {
    const std::vector<std::string> rest = call->remaining();
    if (*list) {
      selected.needs_board = false;
      selected.body = [](Session& session) { return ListMethods(session.options().output); };
      return;
    }
    if (method->empty()) throw UsageError{"call: name a method (see `veltorw call --list`)"};
    selected.needs_board = false;  // RunCall opens the board when the method needs one
    selected.body = [name = *method, rest](Session& session) { return RunMethod(session, name, rest); };
  });
}

}  // namespace velto::cli
