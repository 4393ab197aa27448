// How a verb that calls one method shows its outcome: which by-reference values are its output
// and in what form, which lines the detail is (shown with -v), and the bus address it went to,
// which names where a failure happened and gives the hint for an address in the wrong form.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "automation/automation.h"
#include "cli/report.h"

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

// Why a bus operation to `address` may have failed with `code`, when the address's form can be
// the cause; "" when it cannot. On a Linux I2C `board` (i2c:N) every unacknowledged address gets
// both its forms.
std::string AddressHint(int code, int address, const std::string& board = "");

}  // namespace velto::cli
