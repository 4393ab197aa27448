// The text-to-number rule of VariantChangeType: what a BSTR must hold to become a number or a
// boolean, and the value it gives.
#pragma once

#include "automation/types.h"

#ifndef _WIN32

#include <cstdint>

namespace velto::automation {

// A number as VariantChangeType carries it: as int64 when integral, as double when real.
struct Number {
  bool real = false;
  int64_t integer = 0;
  double value = 0;
};

// Parses `text` for a conversion to `target`: decimal numbers with optional sign, fraction and
// exponent, "&H" hexadecimal and "&O" octal, and for VT_BOOL also "true"/"false" (any case).
// S_OK, DISP_E_TYPEMISMATCH for text that is no number, DISP_E_OVERFLOW for a real too large.
HRESULT ParseNumber(BSTR text, VARTYPE target, Number& n);

}  // namespace velto::automation

#endif  // !_WIN32
