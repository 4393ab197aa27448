// UTF-16 <-> 8-bit text: the ANSI code page on Windows; UTF-8 (the system code page) elsewhere, where
// ill-formed input becomes U+FFFD.
#include "platform/text.h"

#include <cstdint>

#ifdef _WIN32
#include <windows.h>

// On Windows the 8-bit text is the system ANSI code page: file names in it open with fopen.
namespace velto::platform {

// Converts both ways between UTF-16 and 8-bit text, with one pair of functions chosen at compile
// time. The Windows pair asks the system converter for the length first and then calls it again to
// fill a buffer of that size, so a failed first call gives an empty string. The other pair decodes
// one code point at a time and passes it to AppendUtf8 or AppendUtf16.
std::string WideToAnsi(std::u16string_view wide) {
  if (wide.empty()) return {};
  auto source = reinterpret_cast<const wchar_t*>(wide.data());
  int length = static_cast<int>(wide.size());
  int n = WideCharToMultiByte(CP_ACP, 0, source, length, nullptr, 0, nullptr, nullptr);
  std::string out(n > 0 ? n : 0, '\0');
  if (n > 0) WideCharToMultiByte(CP_ACP, 0, source, length, out.data(), n, nullptr, nullptr);
  return out;
}

std::u16string AnsiToWide(std::string_view ansi) {
  if (ansi.empty()) return {};
  int length = static_cast<int>(ansi.size());
  int n = MultiByteToWideChar(CP_ACP, 0, ansi.data(), length, nullptr, 0);
  std::u16string out(n > 0 ? n : 0, u'\0');
  if (n > 0) MultiByteToWideChar(CP_ACP, 0, ansi.data(), length, reinterpret_cast<wchar_t*>(out.data()), n);
  return out;
}

}  // namespace velto::platform

#else

namespace velto::platform {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// The lead byte tells the length and each later byte carries six bits: U+20AC takes the three-byte
// branch and becomes E2 82 AC.
void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

void AppendUtf16(std::u16string& out, char32_t c) {
  if (c < 0x10000) {
    out += static_cast<char16_t>(c);
  } else {
    // The 20 bits left after the subtraction are split ten and ten: U+1F600 leaves 0xF600, which
    // gives D83D and DE00.
    c -= 0x10000;
    out += static_cast<char16_t>(0xD800 + (c >> 10));
    out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
  }
}

}  // namespace

std::string WideToAnsi(std::u16string_view wide) {
  std::string out;
  out.reserve(wide.size());
  for (size_t i = 0; i < wide.size(); ++i) {
    char32_t c = wide[i];
    // A high surrogate counts only with a low one right after it; the pair is then consumed
    // together. Either half alone falls to the next branch.
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < wide.size() && wide[i + 1] >= 0xDC00 && wide[i + 1] < 0xE000) {
      c = 0x10000 + ((c - 0xD800) << 10) + (wide[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c < 0xE000) {
      c = kReplacement;
    }
    AppendUtf8(out, c);
  }
  return out;
}

std::u16string AnsiToWide(std::string_view ansi) {
  std::u16string out;
  out.reserve(ansi.size());
  size_t i = 0;
  while (i < ansi.size()) {
    auto b = static_cast<uint8_t>(ansi[i]);
    // The count of continuation bytes comes from the lead byte's top bits; -1 marks a byte that
    // cannot start a sequence, such as a stray 0x80.
    int extra = b < 0x80 ? 0 : (b >> 5) == 0x6 ? 1 : (b >> 4) == 0xE ? 2 : (b >> 3) == 0x1E ? 3 : -1;
    char32_t c = extra == 0 ? b : extra == 1 ? (b & 0x1F) : extra == 2 ? (b & 0x0F) : (b & 0x07);
    // Keeps the loop below from reading past the end when the text stops inside a sequence.
    bool ok = extra >= 0 && i + extra < ansi.size();
    for (int k = 1; ok && k <= extra; ++k) {
      auto cont = static_cast<uint8_t>(ansi[i + k]);
      if ((cont & 0xC0) != 0x80) ok = false;
      c = (c << 6) | (cont & 0x3F);
    }
    if (!ok) {
      AppendUtf16(out, kReplacement);
      // Only the lead byte is skipped, so decoding resumes at the very next byte: a cut-off E2 82
      // gives two replacement characters, and a valid character after a bad lead byte survives.
      ++i;
      continue;
    }
    // Four-byte forms can hold values up to 0x1FFFFF, beyond what a surrogate pair can express.
    AppendUtf16(out, c > 0x10FFFF ? kReplacement : c);
    i += extra + 1;
  }
  return out;
}

}  // namespace velto::platform

#endif  // _WIN32
