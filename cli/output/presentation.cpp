// Values in the forms the bus verbs print, and the hint for an address in the wrong form.
#include "cli/output/presentation.h"

#include <cstdio>

#include "automation/bstr_text.h"
#include "automation/read_back.h"
#include "link/result_codes.h"

namespace velto::cli {
namespace {

// Turns a VARIANT into a JSON value and its text, in the form the caller names. That form must
// suit what the VARIANT holds: the number forms and the board list read their member without
// looking at vt, while kBytes and kText go through VariantBytes, which tells the types apart.
constexpr int kMaxByteAddress = 0xFF;

std::string Hex(unsigned value, int digits) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%0*x", digits, value);
  return text;
}

std::vector<uint8_t> VariantBytes(const VARIANT& v) {
  // A read-back value is tried first, then a BSTR; other types give no bytes, which shows as empty
  // text.
  if (automation::ReadBack(v)) return automation::ReadBackBytes(v);
  if (v.vt == VT_BSTR) {
    const std::string text = automation::BstrToAnsi(v.bstrVal);
    return {text.begin(), text.end()};
  }
  return {};
}

}  // namespace

Presentation DetailedPresentation() { return {}; }

std::string SpacedHexBytes(const std::vector<uint8_t>& bytes) {
  std::string text;
  for (uint8_t b : bytes) {  // appended piece by piece: GCC 12 misreads "" + string as overlapping
    if (!text.empty()) text += ' ';
    text += Hex(b, 2);
  }
  return text;
}

std::string HexAddress(int address) {
  // The width follows the address before masking: 0xff prints as 0xff, 0x100 as 0x0100.
  return Hex(static_cast<unsigned>(address) & 0xFFFF, address > kMaxByteAddress ? 4 : 2);
}

FormattedValue FormatValue(ValueForm form, const VARIANT& v) {
  switch (form) {
    case ValueForm::kWord: {
      // iVal is signed, so it passes through uint16_t first: -1 becomes 65535 and 0xffff instead
      // of a sign-extended 0xffffffff.
      const unsigned word = static_cast<uint16_t>(v.iVal);
      return {word, Hex(word, 4)};
    }
    case ValueForm::kByte: {
      const unsigned byte = static_cast<uint8_t>(v.iVal);
      return {byte, Hex(byte, 2)};
    }
    case ValueForm::kBytes: {
      const std::vector<uint8_t> bytes = VariantBytes(v);
      return {bytes, SpacedHexBytes(bytes)};
    }
    case ValueForm::kText: {
      const std::vector<uint8_t> bytes = VariantBytes(v);
      std::string text(bytes.begin(), bytes.end());
      text.resize(text.find('\0') == std::string::npos ? text.size() : text.find('\0'));
      return {text, text};
    }
    case ValueForm::kBoardList: {
      const std::string list = automation::BstrToAnsi(v.bstrVal);  // a BSTR parameter
      nlohmann::json names = nlohmann::json::array();
      std::string text;
      size_t start = 0;
      while (start < list.size()) {
        size_t end = list.find(',', start);
        if (end == std::string::npos) end = list.size();
        // Empty names are skipped: "A,,B" gives two entries, A and B.
        if (end > start) {
          names.push_back(list.substr(start, end - start));
          if (!text.empty()) text += '\n';
          text.append(list, start, end - start);
        }
        start = end + 1;
      }
      return {names, text};
    }
  }
  return {nullptr, ""};
}

}  // namespace velto::cli
