// Reading back the arrays a call's arguments hold (see read_back.h).
#include "automation/read_back.h"

#include <cstring>

#include "automation/byte_array.h"

namespace velto::automation {
namespace {

constexpr size_t kWordBytes = sizeof(uint32_t);

SAFEARRAY* ArrayOf(const VARIANT& v) {
  if (!(v.vt & VT_ARRAY)) return nullptr;
  return (v.vt & VT_BYREF) ? (v.pparray ? *v.pparray : nullptr) : v.parray;
}

}  // namespace

std::optional<ReadBackArray> ReadBack(const VARIANT& v) {
  SAFEARRAY* array = ArrayOf(v);
  if (array == nullptr || SafeArrayGetDim(array) != 1) return std::nullopt;
  ReadBackArray read;
  read.element = static_cast<VARTYPE>(v.vt & VT_TYPEMASK);
  read.element_size = SafeArrayGetElemsize(array);
  read.storage.resize(ArrayStorageBytes(array));
  if (!ReadArrayBytes(array, read.storage.size(), read.storage.data())) return std::nullopt;
  return read;
}

std::vector<uint8_t> ReadBackBytes(const VARIANT& v) {
  std::optional<ReadBackArray> read = ReadBack(v);
  if (!read || read->element_size != 1) return {};
  return std::move(read->storage);
}

std::vector<uint32_t> ReadBackWords(const VARIANT& v) {
  std::optional<ReadBackArray> read = ReadBack(v);
  if (!read || read->element_size != kWordBytes) return {};
  std::vector<uint32_t> words(read->storage.size() / kWordBytes);
  if (!words.empty()) std::memcpy(words.data(), read->storage.data(), words.size() * kWordBytes);
  return words;
}

}  // namespace velto::automation
