// ApplyParameterFile and the value conversions.
#include "files/parameter_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "files/config_lines.h"
#include "files/packed_float.h"
#include "link/result_codes.h"

namespace velto::files {
namespace {

namespace rc = link::rc;

constexpr int kQuotes = 6;
constexpr int kMaxFieldChars = 124;
constexpr int kTypeCodeSkip = 2;  // the code is read from two characters after the sixth quote
constexpr int kFloatBytes = 4;

// How the integer types read their text.
enum class Scan { kSigned, kUnsigned, kHex, kHexTwoDigits };
struct IntegerType {
  int bytes;
  Scan scan;
};
constexpr IntegerType kIntegerTypes[] = {
    {2, Scan::kSigned},   {2, Scan::kUnsigned}, {2, Scan::kHex},
    {1, Scan::kSigned},   {1, Scan::kUnsigned}, {1, Scan::kHexTwoDigits},
};

// The number as a 32-bit value, as the C runtime's %d / %u / %X / %02X read it, without the
// undefined behaviour of scanf on out-of-range numbers.
bool ScanInteger(const char* text, Scan scan, uint32_t& value) {
  char* end = nullptr;
  errno = 0;
  switch (scan) {
    case Scan::kSigned:
      value = static_cast<uint32_t>(std::strtoll(text, &end, 10));
      break;
    case Scan::kUnsigned:
      value = static_cast<uint32_t>(std::strtoull(text, &end, 10));
      break;
    case Scan::kHex:
      value = static_cast<uint32_t>(std::strtoull(text, &end, 16));
      break;
    case Scan::kHexTwoDigits: {
      unsigned two = 0;
      if (std::sscanf(text, "%2X", &two) != 1) return false;
      value = two;
      return true;
    }
  }
  return end != text;
}

bool ConvertInteger(const IntegerType& type, const char* text, uint8_t* bytes) {
  uint32_t value = 0;
  if (!ScanInteger(text, type.scan, value)) return false;
  for (int i = 0; i < type.bytes; ++i) bytes[i] = static_cast<uint8_t>(value >> (8 * (type.bytes - 1 - i)));
  return true;
}

bool ConvertFloat(const char* text, uint8_t* bytes) {
  double value = 0;
  if (std::sscanf(text, "%lf", &value) != 1) return false;
  return PackedFloat(value, bytes);
}

// A length byte, then the characters; only the field's `size` bytes are kept.
// REQUIRES: 0 <= size <= kMaxParamBytes.
void ConvertString(const char* text, int size, uint8_t* bytes) {
  size_t length = std::strlen(text);
  // Room for the largest field (127 bytes); the text of a line is shorter still.
  uint8_t field[kMaxParamBytes] = {};
  field[0] = static_cast<uint8_t>(length);
  std::memcpy(field + 1, text, std::min(length, sizeof field - 1));
  std::memcpy(bytes, field, static_cast<size_t>(size));
}

// The three quoted fields and the type code of a parameter line.
struct ParameterLine {
  char value[kMaxFieldChars + 1] = {};
  int type = 0;
};

bool SplitParameterLine(const char* line, ParameterLine& parsed) {
  const char* quotes[kQuotes];
  int found = 0;
  for (const char* p = line; *p != '\0'; ++p) {
    if (*p != '"') continue;
    if (found == kQuotes) return false;  // more than six
    quotes[found++] = p;
  }
  if (found != kQuotes) return false;
  size_t length = std::min<size_t>(static_cast<size_t>(quotes[3] - quotes[2] - 1), kMaxFieldChars);
  std::memcpy(parsed.value, quotes[2] + 1, length);
  parsed.value[length] = '\0';
  // The code sits two characters on; a line that ends right after the sixth quote has none.
  if (quotes[5][1] == '\0') return false;
  char* end = nullptr;
  long code = std::strtol(quotes[5] + kTypeCodeSkip, &end, 10);
  if (end == quotes[5] + kTypeCodeSkip) return false;
  parsed.type = static_cast<int>(static_cast<unsigned long>(code) & 0xFF);
  return true;
}

struct ParameterHeader {
  float format_version = 0;
  unsigned platform = 0;
  unsigned device = 0;
  unsigned lowest = 0;
  unsigned highest = 0;
};

// Fields that do not match their format stay 0.
bool ReadHeader(ConfigLines& lines, ParameterHeader& header) {
  const char* line = lines.Next();
  if (line == nullptr) return false;
  std::sscanf(line, "Format Version = %f", &header.format_version);
  if ((line = lines.Next()) == nullptr) return false;
  std::sscanf(line, "Platform = 0x%04X", &header.platform);
  if ((line = lines.Next()) == nullptr) return false;
  std::sscanf(line, "Device = 0x%04X", &header.device);
  if ((line = lines.Next()) == nullptr) return false;
  std::sscanf(line, "DeviceVersion = 0x%04X to 0x%04X", &header.lowest, &header.highest);
  return true;
}

int CheckIdentity(const FlashImage& image, const ParameterHeader& header) {
  FirmwareIdentity identity = ImageIdentity(image);
  if (identity.Erased()) return rc::kOk;
  if (identity.Version < static_cast<uint16_t>(header.lowest) ||
      identity.Version > static_cast<uint16_t>(header.highest)) {
    return rc::kParamVersion;
  }
  if (identity.DeviceCode != header.device) return rc::kParamDevice;
  return rc::kOk;
}

}  // namespace

bool ConvertParameter(int type, const char* text, uint8_t* bytes, int& count) {
  type &= 0xFF;
  count = 0;
  bool converted = false;
  if (type < static_cast<int>(std::size(kIntegerTypes))) {
    count = kIntegerTypes[type].bytes;
    converted = ConvertInteger(kIntegerTypes[type], text, bytes);
  } else if (type == kParamFloat) {
    count = kFloatBytes;
    converted = ConvertFloat(text, bytes);
  } else if (type >= kParamString) {
    count = type - kParamString;
    ConvertString(text, count, bytes);
    return true;
  } else {
    return false;  // 7..127: no such type
  }
  if (!converted) std::fill(bytes, bytes + count, uint8_t{0});
  return converted;
}

int ApplyParameterFile(const char* path, FlashImage* image, int* line_out) {
  if (image == nullptr) return rc::kFailure;
  ConfigLines lines;
  if (!lines.Open(path)) return rc::kConfigOpen;
  ParameterHeader header;
  if (!ReadHeader(lines, header)) return lines.Failed() ? rc::kConfigOpen : rc::kConfigHeader;
  if (int result = CheckIdentity(*image, header); result != rc::kOk) return result;

  int offset = 0;
  int result = rc::kOk;
  while (const char* line = lines.Next()) {
    if (IsEmptyLine(line)) break;  // an empty line ends the list
    ParameterLine parsed;
    if (!SplitParameterLine(line, parsed)) continue;
    uint8_t bytes[kMaxParamBytes];
    int count = 0;
    ConvertParameter(parsed.type, parsed.value, bytes, count);  // a failed value still takes its place
    if (offset + count > kDataFlashAreaBytes) {
      result = rc::kConfigOutOfBounds;
      if (line_out != nullptr) *line_out = lines.line_number();
      break;
    }
    std::memcpy(image->DataFlashArea + offset, bytes, static_cast<size_t>(count));
    offset += count;
  }
  image->ParameterByteCount = offset;
  // A read that failed ends the list early: the file is unreadable, not short.
  return lines.Failed() ? rc::kConfigOpen : result;
}

namespace {

constexpr int kHeaderLines = 4;
constexpr size_t kReadAtOnce = static_cast<size_t>(kConfigLineChars);

// Whether a piece after the first of a long comment line changes what is read: in the header
// every piece is a header line; in the list an empty piece ends it and one with a double quote
// may be taken for a parameter.
bool PieceCounts(std::string_view piece, bool in_header) {
  if (in_header) return true;
  return piece[0] == '\n' || piece[0] == '\r' || piece.find('"') != std::string_view::npos;
}

bool CommentPiecesCount(std::string_view line, bool in_header) {
  for (size_t at = kReadAtOnce; at < line.size(); at += kReadAtOnce) {
    if (line[at] != kCommentMark && PieceCounts(line.substr(at, kReadAtOnce), in_header)) return true;
  }
  return false;
}

}  // namespace

std::optional<MisreadLine> FindMisreadParameterLine(std::string_view text) {
  int header_left = kHeaderLines;
  int number = 0;
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find('\n', start);
    end = end == std::string_view::npos ? text.size() : end + 1;  // the line feed is read with its line
    const std::string_view line = text.substr(start, end - start);
    start = end;
    ++number;
    const bool comment = line[0] == kCommentMark;
    const bool in_header = header_left > 0;
    if (line.find('\0') != std::string_view::npos && !comment) return MisreadLine{number, line.size(), true};
    if (line.size() > kReadAtOnce && (!comment || CommentPiecesCount(line, in_header))) {
      return MisreadLine{number, line.size(), false};
    }
    if (comment) continue;
    if (in_header) {
      --header_left;
    } else if (IsEmptyLine(line.data())) {
      break;  // the list ends here: nothing after it is read
    }
  }
  return std::nullopt;
}

}  // namespace velto::files
