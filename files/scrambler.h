// Produces scrambled S-record files and turns them back into plain text: the inverse of what the
// reader undoes. The key comes from the caller or from a random source; none is built in.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace velto::files {

inline constexpr int kDefaultScrambleKeyBytes = 32;

enum class ScrambleResult {
  kOk,
  kBadKey,        // key length outside 1..255
  kInputOpen,     // the input cannot be opened or read, is no file, or is past kMaxSrecFileBytes
  kOutputWrite,   // the output file cannot be written (nothing is left behind)
  kNotScrambled,  // unscramble: the input has no valid scrambled header
};

// One line for the command-line host.
std::string_view ScrambleResultText(ScrambleResult result);

// `length` bytes from std::random_device.
std::vector<uint8_t> RandomKey(int length = kDefaultScrambleKeyBytes);

// Header, chained key and content XORed with the key. REQUIRES: key of 1..255 bytes.
std::vector<uint8_t> ScrambleBytes(const std::vector<uint8_t>& content, const std::vector<uint8_t>& key,
                                   uint8_t mask);

// Scrambles the file `input` into `output` with `key` (1..255 bytes) and a random mask byte.
// The input is read whole, at most kMaxSrecFileBytes (a pipe as a stream; a directory or a device
// is refused). The output replaces its file atomically (platform::ReplaceFile: a temporary beside
// it, renamed into place; a symbolic link or a directory is refused, a device or a pipe written in
// place), so a failure leaves the old file and no temporary, and `input` may be `output`.
// On failure `error` (when given) says why, the file's name first, with the system's reason.
ScrambleResult ScrambleFile(const char* input, const char* output, const std::vector<uint8_t>& key,
                            std::string* error = nullptr);
// The same with a fresh random key of kDefaultScrambleKeyBytes.
ScrambleResult ScrambleFile(const char* input, const char* output);

// Writes the plain content of the scrambled file `input` to `output` (same care as above).
ScrambleResult UnscrambleFile(const char* input, const char* output, std::string* error = nullptr);

}  // namespace velto::files
