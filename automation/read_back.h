// The arrays a call's arguments hold after it, read back as plain C++ for the host front ends
// (libveltorw, the Python module, the command line): held directly or by reference, one dimension,
// their elements copied under the array's data lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "automation/automation.h"

namespace velto::automation {

struct ReadBackArray {
  VARTYPE element = VT_EMPTY;     // the element type the VARIANT declares
  size_t element_size = 0;        // bytes per element, as the array holds them
  std::vector<uint8_t> storage;   // the elements, element_size bytes each
};

// The one-dimensional array `v` holds, directly or by reference; nullopt when it holds none, or
// one of more dimensions, or one whose data cannot be locked.
std::optional<ReadBackArray> ReadBack(const VARIANT& v);

// Its elements as bytes (elements of 1 byte) or as words (elements of 4 bytes); empty for anything
// else.
std::vector<uint8_t> ReadBackBytes(const VARIANT& v);
std::vector<uint32_t> ReadBackWords(const VARIANT& v);

}  // namespace velto::automation
