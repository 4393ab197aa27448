// The text-to-number rule of VariantChangeType.
#include "automation/number_parser.h"

#ifndef _WIN32

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "automation/bstr.h"

namespace velto::automation {
namespace {

// Text as ASCII; false when it holds anything else (no number can be made of it).
bool AsciiOf(BSTR text, std::string& out) {
  // An embedded null is turned away along with non-ASCII text, because the later steps read a C
  // string and a hexadecimal literal would seem to end there.
  for (UINT i = 0, n = SysStringLen(text); i < n; ++i) {
    if (text[i] == 0 || text[i] > 0x7F) return false;
    out += static_cast<char>(text[i]);
  }
  return true;
}

// Text made only of blanks gives an empty string, which ParseNumber then rejects for having no
// digits.
std::string Trimmed(const std::string& s) {
  size_t b = s.find_first_not_of(" \t");
  if (b == std::string::npos) return {};
  size_t e = s.find_last_not_of(" \t");
  return s.substr(b, e - b + 1);
}

bool EqualsIgnoringCase(const std::string& a, const char* b) {
  if (a.size() != std::strlen(b)) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

}  // namespace

// A type mismatch leaves `n` untouched. `target` matters only for the boolean words; whether the
// number fits it is StoreNumber's check.
HRESULT ParseNumber(BSTR text, VARTYPE target, Number& n) {
  std::string raw;
  if (!AsciiOf(text, raw)) return DISP_E_TYPEMISMATCH;
  std::string s = Trimmed(raw);
  if (target == VT_BOOL) {
    if (EqualsIgnoringCase(s, "true")) return n.integer = VARIANT_TRUE, S_OK;
    if (EqualsIgnoringCase(s, "false")) return n.integer = VARIANT_FALSE, S_OK;
  }
  // &HFFFF gives -1, &H10000 gives 65536 and &HFFFFFFFF gives -1. A bare "&H" is too short for
  // this branch and fails below for lack of digits.
  if (s.size() > 2 && s[0] == '&' && (s[1] == 'H' || s[1] == 'h' || s[1] == 'O' || s[1] == 'o')) {
    int base = (s[1] == 'H' || s[1] == 'h') ? 16 : 8;
    const char* digits = s.c_str() + 2;
    char* end = nullptr;
    errno = 0;
    unsigned long long v = std::strtoull(digits, &end, base);
    // strtoull would accept a sign and negate the value, so a leading one is refused here. A bad
    // digit stops it early and leaves `*end` nonzero, as the 8 does in "&O18".
    if (*end || *digits == '-' || *digits == '+' || errno == ERANGE || v > 0xFFFFFFFFull) return DISP_E_TYPEMISMATCH;
    // As on the platform, a hexadecimal literal is a 16- or 32-bit pattern and may read negative.
    n.integer = v <= 0xFFFF ? static_cast<int16_t>(v) : static_cast<int32_t>(static_cast<uint32_t>(v));
    return S_OK;
  }
  size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  bool digits = false;
  while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i, digits = true;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i, digits = true;
  }
  // One digit on either side of the point is enough: "5." and ".5" pass, "." and "+" do not.
  if (!digits) return DISP_E_TYPEMISMATCH;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    bool exp_digits = false;
    while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i, exp_digits = true;
    if (!exp_digits) return DISP_E_TYPEMISMATCH;
  }
  // The scan must reach the end before strtod runs, since strtod also takes "inf", "nan" and
  // "0x10" and ignores trailing text.
  if (i != s.size()) return DISP_E_TYPEMISMATCH;
  // Even "12" is passed on as a real, so StoreNumber does the rounding for integer targets.
  n.real = true;
  n.value = std::strtod(s.c_str(), nullptr);
  if (!std::isfinite(n.value)) return DISP_E_OVERFLOW;
  return S_OK;
}

}  // namespace velto::automation

#endif  // !_WIN32
