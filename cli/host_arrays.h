// The contents of the VARIANTs a call read back, as the command-line host shows them. The
// VARIANTs themselves are automation::OwnedVariant.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "automation/automation.h"

namespace velto::cli {

// The elements of a one-dimensional array held directly or by reference, as bytes (elements of
// 1 byte) or words (elements of 4 bytes); empty for anything else.
std::vector<uint8_t> ArrayBytes(const VARIANT& v);
std::vector<uint32_t> ArrayWords(const VARIANT& v);
bool HoldsArray(const VARIANT& v);
std::string BstrText(BSTR text);

}  // namespace velto::cli
