// The scrambler and its inverse as file tools.
#include "files/scrambler.h"

#include <cstdio>
#include <cstring>
#include <random>
#include <string>

#include "files/scramble_key.h"
#include "files/srec_file_reader.h"

namespace velto::files {
namespace {

constexpr int kKeyLengthOffset = kScrambleFixedHeaderBytes;
constexpr size_t kCopyChunk = 64 * 1024;

bool ReadWholeFile(const char* path, std::vector<uint8_t>& content) {
  if (path == nullptr || *path == '\0') return false;
  std::FILE* file = std::fopen(path, "rb");
  if (file == nullptr) return false;
  uint8_t chunk[4096];
  size_t got;
  while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) content.insert(content.end(), chunk, chunk + got);
  bool ok = !std::ferror(file);
  std::fclose(file);
  return ok;
}

// Writes beside the target and renames over it only when every byte reached the disk.
bool WriteWholeFile(const char* path, const std::vector<uint8_t>& content) {
  if (path == nullptr || *path == '\0') return false;
  std::string temporary = std::string(path) + ".part";
  std::FILE* file = std::fopen(temporary.c_str(), "wb");
  if (file == nullptr) return false;
  bool ok = content.empty() || std::fwrite(content.data(), 1, content.size(), file) == content.size();
  ok = (std::fclose(file) == 0) && ok;
  if (ok) ok = std::rename(temporary.c_str(), path) == 0;
  if (!ok) std::remove(temporary.c_str());
  return ok;
}

bool ValidKeyLength(size_t length) { return length >= 1 && length <= kMaxScrambleKeyBytes; }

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
  std::vector<uint8_t> key(static_cast<size_t>(length > 0 ? length : 0));
  for (uint8_t& byte : key) byte = static_cast<uint8_t>(source());
  return key;
}

std::vector<uint8_t> ScrambleBytes(const std::vector<uint8_t>& content, const std::vector<uint8_t>& key,
                                   uint8_t mask) {
  const int length = static_cast<int>(key.size());
  std::vector<uint8_t> out(static_cast<size_t>(kKeyLengthOffset + 1 + length), 0);
  std::memcpy(out.data(), kScrambleMagic, kScrambleMagicBytes);
  out[kScrambleVersionOffset] = kScrambleFormatVersion;
  out[kScrambleMaskOffset] = mask;
  out[kKeyLengthOffset] = static_cast<uint8_t>(length) ^ mask;
  ChainKey(key.data(), length, out.data() + kKeyLengthOffset + 1);
  size_t body = out.size();
  out.insert(out.end(), content.begin(), content.end());
  ScrambleKey(key.data(), length).Apply(out.data() + body, content.size());
  return out;
}

ScrambleResult ScrambleFile(const char* input, const char* output, const std::vector<uint8_t>& key) {
  if (!ValidKeyLength(key.size())) return ScrambleResult::kBadKey;
  std::vector<uint8_t> content;
  if (!ReadWholeFile(input, content)) return ScrambleResult::kInputOpen;
  if (!WriteWholeFile(output, ScrambleBytes(content, key, RandomByte()))) return ScrambleResult::kOutputWrite;
  return ScrambleResult::kOk;
}

ScrambleResult ScrambleFile(const char* input, const char* output) {
  return ScrambleFile(input, output, RandomKey());
}

ScrambleResult UnscrambleFile(const char* input, const char* output) {
  SrecFileReader reader;
  if (!reader.Open(input, "rb")) return ScrambleResult::kInputOpen;
  if (!reader.Scrambled()) return ScrambleResult::kNotScrambled;
  std::vector<uint8_t> content;
  std::vector<uint8_t> chunk(kCopyChunk);
  int got;
  while ((got = reader.ReadLine(chunk.data(), static_cast<int>(chunk.size()))) > 0) {
    content.insert(content.end(), chunk.begin(), chunk.begin() + got);
  }
  reader.Close();
  if (!WriteWholeFile(output, content)) return ScrambleResult::kOutputWrite;
  return ScrambleResult::kOk;
}

}  // namespace velto::files
