// How a verb that calls one method shows its outcome: which by-reference values are its output
// and in what form, which lines the detail is (shown with -v), and the bus address it went to,
// which names where a failure happened and gives the hint for an address in the wrong form.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "automation/automation.h"
#include "bus/address_forms.h"
#include "cli/output/bus_view.h"
#include "cli/output/report.h"

namespace velto::cli {

// How a value is printed alone (and what it is in JSON).
enum class ValueForm {
  kWord,       // 0x0032; a number
  kByte,       // 0x5a; a number
  kBytes,      // 0x01 0x02 0x0a on one line, as i2ctransfer prints them; an array of numbers
  kText,       // the bytes as text, to the first zero byte; a string
  kBoardList,  // a comma-separated list, one name a line; an array of strings
};

// One value of the verb's output: the by-reference parameter it comes from and its JSON key.
struct ShownValue {
  const char* param;
  const char* key;
  ValueForm form;
};

struct Presentation {
  std::vector<ShownValue> values;  // one: the value alone; several: "key value", one a line
  Show method = Show::kAlways;     // the method line and the parameters by name
  Show result = Show::kAlways;     // the "result 0: success" line
  // The bus address the method went to, and its option's name as the JSON key ("target").
  std::optional<int> address;
  std::string address_key;
  // The SMBus command, sub-command, register or word address the verb sent, when it has one.
  std::optional<int> command;
  // A bus verb's transfer: -v shows it in bus terms instead of the control's view.
  std::optional<BusTransfer> transfer;
};

// `call`: the method, every by-reference parameter by name and the result line.
Presentation DetailedPresentation();

// The value of a by-reference VARIANT in `form`: its JSON and its text.
struct FormattedValue {
  nlohmann::json json;
  std::string text;
};
FormattedValue FormatValue(ValueForm form, const VARIANT& v);

// "0x01 0x02 0x0a": bytes as the block reads print them, as i2ctransfer does.
std::string SpacedHexBytes(const std::vector<uint8_t>& bytes);

// "0x2a" for 8-bit values, "0x1234" above.
std::string HexAddress(int address);

// The two forms of an address and the hint between them (bus/address_forms.h).
using bus::AddressHint;
using bus::BothForms;

}  // namespace velto::cli
