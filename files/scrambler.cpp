// The scrambler and its inverse as file tools.
#include "files/scrambler.h"

#include <cstdio>
#include <cstring>
#include <random>
#include <string>

#include "files/scramble_key.h"
#include "files/srec_file_reader.h"
#include "platform/file_io.h"

namespace velto::files {
namespace {

// Wraps a file's content in a header that carries its own XOR key, and takes that wrapping off
// again. Both directions hold the whole input in memory, transform it there and only then write
// the output. Scrambling lays down the header and the chained key, then XORs the content;
// unscrambling hands the raw bytes to SrecFileReader, which recovers the key and yields plain
// content.
constexpr int kKeyLengthOffset = kScrambleFixedHeaderBytes;
constexpr size_t kCopyChunk = 64 * 1024;

void SetError(std::string* error, const std::string& text) {
  if (error) *error = text;
}

// The whole input, bounded: an endless stream or a device is refused instead of filling memory.
bool ReadInput(const char* path, std::vector<uint8_t>& content, std::string* error) {
  if (path == nullptr || *path == '\0') {
    SetError(error, "no input file name");
    return false;
  }
  std::string bytes;
  std::string why;
  if (platform::ReadWholeFile(path, kMaxSrecFileBytes, bytes, &why) != platform::ReadStatus::kOk) {
    SetError(error, why);
    return false;
  }
  content.assign(bytes.begin(), bytes.end());
  return true;
}

bool WriteOutput(const char* path, const std::vector<uint8_t>& content, std::string* error) {
  if (path == nullptr || *path == '\0') {
    SetError(error, "no output file name");
    return false;
  }
  // A view, not a copy: `content` has to stay alive and unchanged until ReplaceFile returns.
  const std::string_view bytes(reinterpret_cast<const char*>(content.data()), content.size());
  return platform::ReplaceFile(path, bytes, platform::WriteTarget::kStreamAllowed, error);
}

// The length is stored in a single byte, hence the upper bound; the reader takes a stored length
// of 0 as not scrambled.
bool ValidKeyLength(size_t length) { return length >= 1 && length <= kMaxScrambleKeyBytes; }

// Supplies the mask. Any value will do, since the header also stores the mask itself and the
// reader XORs it off the length.
uint8_t RandomByte() {
  std::random_device source;
  return static_cast<uint8_t>(source());
}

}  // namespace

std::string_view ScrambleResultText(ScrambleResult result) {
  switch (result) {
    case ScrambleResult::kOk:
      return "done";
    case ScrambleResult::kBadKey:
      return "the key must be 1 to 255 bytes long";
    case ScrambleResult::kInputOpen:
      return "the input file cannot be read";
    case ScrambleResult::kOutputWrite:
      return "the output file cannot be written";
    case ScrambleResult::kNotScrambled:
      return "the input file is not scrambled";
  }
  return "unknown result";
}

std::vector<uint8_t> RandomKey(int length) {
  std::random_device source;
  // A negative length gives an empty key, which ScrambleFile refuses with kBadKey.
  std::vector<uint8_t> key(static_cast<size_t>(length > 0 ? length : 0));
  for (uint8_t& byte : key) byte = static_cast<uint8_t>(source());
  return key;
}

std::vector<uint8_t> ScrambleBytes(const std::vector<uint8_t>& content, const std::vector<uint8_t>& key,
                                   uint8_t mask) {
  const int length = static_cast<int>(key.size());
  // Room for all that precedes the content: 13 + 1 + 32 = 46 bytes with a 32-byte key. Header
  // bytes 8 to 12 keep the zero fill.
  std::vector<uint8_t> out(static_cast<size_t>(kKeyLengthOffset + 1 + length), 0);
  std::memcpy(out.data(), kScrambleMagic, kScrambleMagicBytes);
  out[kScrambleVersionOffset] = kScrambleFormatVersion;
  out[kScrambleMaskOffset] = mask;
  // With mask 0x5A, length 32 (0x20) is stored as 0x7A.
  out[kKeyLengthOffset] = static_cast<uint8_t>(length) ^ mask;
  ChainKey(key.data(), length, out.data() + kKeyLengthOffset + 1);
  // Kept as an index because the insert may reallocate `out` and leave a pointer dangling.
  size_t body = out.size();
  out.insert(out.end(), content.begin(), content.end());
  // A fresh key meets the first content byte at position 0, as the reader's key does.
  ScrambleKey(key.data(), length).Apply(out.data() + body, content.size());
  return out;
}

ScrambleResult ScrambleFile(const char* input, const char* output, const std::vector<uint8_t>& key,
                            std::string* error) {
  // Checked before either file is touched, because ScrambleBytes relies on it.
  if (!ValidKeyLength(key.size())) return ScrambleResult::kBadKey;
  std::vector<uint8_t> content;
  if (!ReadInput(input, content, error)) return ScrambleResult::kInputOpen;
  if (!WriteOutput(output, ScrambleBytes(content, key, RandomByte()), error)) return ScrambleResult::kOutputWrite;
  return ScrambleResult::kOk;
}

ScrambleResult ScrambleFile(const char* input, const char* output) {
  return ScrambleFile(input, output, RandomKey());
}

ScrambleResult UnscrambleFile(const char* input, const char* output, std::string* error) {
  std::vector<uint8_t> raw;
  if (!ReadInput(input, raw, error)) return ScrambleResult::kInputOpen;
  SrecFileReader reader;
  reader.OpenBytes(std::move(raw));
  if (!reader.Scrambled()) {
    SetError(error, std::string(input) + ": " + std::string(ScrambleResultText(ScrambleResult::kNotScrambled)));
    return ScrambleResult::kNotScrambled;
  }
  std::vector<uint8_t> content;
  std::vector<uint8_t> chunk(kCopyChunk);
  int got;
  // ReadLine keeps line feeds, so each pass appends one line or a piece of at most 64 KiB, and the
  // pieces join up to the exact content.
  while ((got = reader.ReadLine(chunk.data(), static_cast<int>(chunk.size()))) > 0) {
    content.insert(content.end(), chunk.begin(), chunk.begin() + got);
  }
  reader.Close();
  if (!WriteOutput(output, content, error)) return ScrambleResult::kOutputWrite;
  return ScrambleResult::kOk;
}

}  // namespace velto::files
