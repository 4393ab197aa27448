// BSTR <-> 8-bit text through the platform's conversion.
#include "automation/bstr_text.h"

#include "platform/text.h"

namespace velto::automation {

// OLECHAR is a 16-bit unit on every platform (wchar_t on Windows, char16_t elsewhere).
static_assert(sizeof(OLECHAR) == sizeof(char16_t));

std::string BstrToAnsi(BSTR text) {
  if (!text) return {};
  return platform::WideToAnsi(std::u16string_view(reinterpret_cast<const char16_t*>(text), SysStringLen(text)));
}

BSTR AnsiToBstr(std::string_view text) {
  std::u16string wide = platform::AnsiToWide(text);
  return SysAllocStringLen(reinterpret_cast<const OLECHAR*>(wide.data()), static_cast<UINT>(wide.size()));
}

}  // namespace velto::automation
