// BSTR off Windows: a 4-byte byte-length prefix before the characters, and a NUL after them.
#include "automation/bstr.h"

#ifndef _WIN32

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

constexpr size_t kBstrPrefix = sizeof(uint32_t);
constexpr uint64_t kMaxBstrBytes = 0x7FFFFFF0u;

uint32_t* BstrHeader(BSTR text) { return reinterpret_cast<uint32_t*>(reinterpret_cast<char*>(text) - kBstrPrefix); }

BSTR AllocBstrBytes(const void* bytes, uint64_t byte_length) {
  if (byte_length > kMaxBstrBytes) return nullptr;
  // Prefix, the bytes, and a two-byte NUL (plus one spare so odd byte lengths stay terminated).
  char* block = static_cast<char*>(std::calloc(1, kBstrPrefix + byte_length + sizeof(OLECHAR) + 1));
  if (!block) return nullptr;
  uint32_t length = static_cast<uint32_t>(byte_length);
  std::memcpy(block, &length, sizeof length);
  if (bytes && byte_length) std::memcpy(block + kBstrPrefix, bytes, byte_length);
  return reinterpret_cast<BSTR>(block + kBstrPrefix);
}

}  // namespace

BSTR SysAllocString(const OLECHAR* text) {
  if (!text) return nullptr;
  size_t length = 0;
  while (text[length]) ++length;
  return AllocBstrBytes(text, static_cast<uint64_t>(length) * sizeof(OLECHAR));
}

BSTR SysAllocStringLen(const OLECHAR* text, UINT length) {
  return AllocBstrBytes(text, static_cast<uint64_t>(length) * sizeof(OLECHAR));
}

BSTR SysAllocStringByteLen(const char* bytes, UINT byte_length) { return AllocBstrBytes(bytes, byte_length); }

void SysFreeString(BSTR text) {
  if (text) std::free(BstrHeader(text));
}

UINT SysStringLen(BSTR text) { return text ? *BstrHeader(text) / sizeof(OLECHAR) : 0; }

UINT SysStringByteLen(BSTR text) { return text ? *BstrHeader(text) : 0; }

#endif  // !_WIN32
