// The plain-or-scrambled reader, the key and the scrambler tools.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "files/scramble_key.h"
#include "files/scrambler.h"
#include "files/srec_file_reader.h"
#include "tests/files/file_fixtures.h"

namespace velto::files {
namespace {

using testing::Bytes;
using testing::TempDir;

// Checks how scrambled files are written and how SrecFileReader gives back their content, or that
// of a plain file, through the same calls. Open decides from the header whether bytes pass through
// unchanged or through the key, after which ReadByte or ReadLine run until they return -1 or 0;
// two helpers drain a reader in these two ways. HandScrambled builds files byte by byte, so the
// reader is tested without the scrambler, and the later tests send whole files through
// ScrambleFile and back. Reading must precede Close, and a reader can be opened again once it is
// closed.
std::string ReadAllBytes(SrecFileReader& reader) {
  std::string out;
  for (int c; (c = reader.ReadByte()) != -1;) out += static_cast<char>(c);
  return out;
}

// Collects lines until ReadLine returns 0. An empty line does not stop the loop, since its feed
// makes it one byte long. A line longer than max comes out as several entries.
std::vector<std::string> ReadAllLines(SrecFileReader& reader, int max) {
  std::vector<std::string> lines;
  std::vector<uint8_t> buffer(static_cast<size_t>(max));
  while (int got = reader.ReadLine(buffer.data(), max)) lines.emplace_back(buffer.begin(), buffer.begin() + got);
  return lines;
}

// A scrambled file built by hand: header, length byte, stored key, content.
Bytes HandScrambled(uint8_t version, uint8_t mask, uint8_t length_byte, const Bytes& stored, const Bytes& content) {
  // The header is 14 bytes: six of magic, the version at offset 6, the mask at 7, five filler
  // bytes, and at 13 the key length XORed with the mask. The stored key must already be chained
  // and the content already scrambled, because nothing is converted here.
  Bytes out = {'Q', 'Z', 'E', 'N', 'C', 'R', version, mask, 1, 2, 3, 4, 5, length_byte};
  out.reserve(out.size() + stored.size() + content.size());  // GCC 12 misreads the growth in release builds
  out.insert(out.end(), stored.begin(), stored.end());
  out.insert(out.end(), content.begin(), content.end());
  return out;
}

TEST(ScrambleKeyChain, ThreeBytesStoreTheRunningXor) {
  const uint8_t key[] = {0x11, 0x22, 0x44};
  uint8_t stored[3];
  ChainKey(key, 3, stored);
  EXPECT_EQ(stored[0], 0x11);
  EXPECT_EQ(stored[1], 0x11 ^ 0x22);
  EXPECT_EQ(stored[2], 0x11 ^ 0x22 ^ 0x44);
  uint8_t back[3];
  UnchainKey(stored, 3, back);
  EXPECT_EQ(0, std::memcmp(back, key, 3));
  // Each key byte is the XOR of two neighbouring stored bytes, so working in place needs the old
  // stored byte kept after it is overwritten. Here 11 33 77 must give 11 22 44 again.
  UnchainKey(stored, 3, stored);  // in place
  EXPECT_EQ(0, std::memcmp(stored, key, 3));
}

TEST(ScrambleKeyApply, WrapsAfterTheLastByteAndPassesThroughWhenInactive) {
  const uint8_t bytes[] = {0x01, 0x02, 0x03};
  ScrambleKey key(bytes, 3);
  EXPECT_EQ(key.Apply(0x00), 0x01);
  EXPECT_EQ(key.Apply(0x00), 0x02);
  EXPECT_EQ(key.Apply(0x00), 0x03);
  EXPECT_EQ(key.Position(), 0);
  EXPECT_EQ(key.Apply(0xF0), 0xF1);  // content byte n uses key byte 0 again
  uint8_t block[4] = {0, 0, 0, 0};
  // The single-byte calls have used key byte 0 for the second time, so this block starts at key
  // byte 1 and takes 1, 2, 0, 1. Zeros as input make the key bytes themselves visible.
  key.Apply(block, 4);
  EXPECT_EQ(Bytes(block, block + 4), (Bytes{0x02, 0x03, 0x01, 0x02}));
  key.SetActive(false);
  EXPECT_EQ(key.Apply(0x55), 0x55);
  // The block left the position at 2, and the inactive call does not advance it.
  EXPECT_EQ(key.Position(), 2);
}

TEST(PlainFile, BytesThenLinesWithFeedsAndALastLineWithoutOne) {
  TempDir dir;
  std::string path = dir.Write("plain.srec", std::string("S0030000FC\r\nS9030000FC\nlast"));
  SrecFileReader reader;
  ASSERT_TRUE(reader.Open(path.c_str(), "rb"));
  EXPECT_FALSE(reader.Scrambled());
  EXPECT_EQ(ReadAllBytes(reader), "S0030000FC\r\nS9030000FC\nlast");
  EXPECT_TRUE(reader.AtEnd());
  EXPECT_TRUE(reader.Close());

  // Opening the file again after Close starts from its first byte.
  ASSERT_TRUE(reader.Open(path.c_str(), "rb"));
  EXPECT_EQ(ReadAllLines(reader, 256), (std::vector<std::string>{"S0030000FC\r\n", "S9030000FC\n", "last"}));
  EXPECT_TRUE(reader.Close());
}

TEST(PlainFile, AtEndOnlyOnceAReadRanIntoTheEnd) {
  TempDir dir;
  std::string path = dir.Write("two.srec", std::string("ab\n"));
  SrecFileReader reader;
  ASSERT_TRUE(reader.Open(path.c_str(), "rb"));
  uint8_t line[16];
  // The returned length includes the feed: two letters plus one.
  EXPECT_EQ(reader.ReadLine(line, 16), 3);
  EXPECT_FALSE(reader.AtEnd());  // the feed ended the line, not the file
  EXPECT_EQ(reader.ReadLine(line, 16), 0);
  EXPECT_TRUE(reader.AtEnd());
}

TEST(PlainFile, LongLineSplitsAtMax) {
  TempDir dir;
  std::string path = dir.Write("long.srec", std::string(299, 'x') + "\n");
  SrecFileReader reader;
  ASSERT_TRUE(reader.Open(path.c_str(), "rb"));
  uint8_t line[256];
  EXPECT_EQ(reader.ReadLine(line, 256), 256);
  // The 300 bytes with the feed split into 256 and 300 - 256 = 44, and the second call goes on
  // exactly where the first stopped.
  EXPECT_EQ(reader.ReadLine(line, 256), 44);
  EXPECT_EQ(line[43], '\n');
}

TEST(PlainFile, LinesAcrossTheReadersBufferComeOutWhole) {
  // Lines of many lengths across several 64 KiB fills, plain and scrambled.
  std::string text;
  // Lengths run from 0 to 199 plus the feed, so no line reaches the 256-byte limit and each one
  // must come back whole, wherever a buffer fill ends.
  for (int i = 0; text.size() < 300'000; ++i) text += std::string(static_cast<size_t>(i % 200), 'a' + i % 26) + "\n";
  TempDir dir;
  std::string plain = dir.Write("big.txt", text);
  // A 7-byte key does not divide 64 KiB (65536 = 7 * 9362 + 2), so the key position has to carry
  // over from one buffer fill to the next.
  std::string scrambled = dir.Write("big.enc", ScrambleBytes(Bytes(text.begin(), text.end()), {1, 2, 3, 4, 5, 6, 7}, 0x5A));
  for (const std::string& path : {plain, scrambled}) {
    SrecFileReader reader;
    ASSERT_TRUE(reader.Open(path.c_str(), "rb"));
    std::string joined;
    for (const std::string& line : ReadAllLines(reader, 256)) {
      // A missing feed here would mean that a line was cut at a buffer boundary.
      ASSERT_EQ(line.back(), '\n');
      joined += line;
    }
    EXPECT_EQ(joined, text) << path;
  }
}

TEST(OpenRefuses, MissingNamesAndModesSecondOpenAndMissingFiles) {
  TempDir dir;
  std::string path = dir.Write("a.srec", std::string("S9"));
  SrecFileReader reader;
  EXPECT_FALSE(reader.Open(nullptr, "rb"));
  EXPECT_FALSE(reader.Open("", "rb"));
  EXPECT_FALSE(reader.Open(path.c_str(), nullptr));
  EXPECT_FALSE(reader.Open(path.c_str(), ""));
  EXPECT_FALSE(reader.Open(dir.Path("none").c_str(), "rb"));
  // The refused opens left nothing open, so there is nothing to close, and the same reader can
  // still open a file afterwards.
  EXPECT_FALSE(reader.Close());
  ASSERT_TRUE(reader.Open(path.c_str(), "rb"));
  // A second open is refused even for the same path, and the first file stays open, as the
  // successful Close after it shows.
  EXPECT_FALSE(reader.Open(path.c_str(), "rb"));
  EXPECT_TRUE(reader.Close());
}

TEST(ScrambledHeader, DamagedHeadersReadAsPlainFromTheFirstByte) {
  struct Case {
    const char* name;
    Bytes file;
  } cases[] = {
      {"shorter than 13 bytes", {'Q', 'Z', 'E', 'N', 'C', 'R', 1, 0, 'S', '9'}},
      {"wrong magic", Bytes{'Q', 'Z', 'E', 'N', 'C', 'X', 1, 0, 0, 0, 0, 0, 0, 1, 0x20, 's'}},
      {"format version 2", HandScrambled(2, 0, 1, {0x20}, {'s', '1'})},
  };
  for (const Case& c : cases) {
    TempDir dir;
    std::string path = dir.Write("f", c.file);
    SrecFileReader reader;
    ASSERT_TRUE(reader.Open(path.c_str(), "rb")) << c.name;
    EXPECT_FALSE(reader.Scrambled()) << c.name;
    // Looking for the header reads past the end of the 10-byte file. That must not show here: the
    // reader has to go back to the first byte with the end state cleared.
    EXPECT_FALSE(reader.AtEnd()) << c.name;
    EXPECT_EQ(ReadAllBytes(reader), std::string(c.file.begin(), c.file.end())) << c.name;
  }
}

TEST(ScrambledHeader, KeyLengthZeroReadsTheRestAsPlain) {
  TempDir dir;
  // The length byte equals the mask: n = 0.
  std::string path = dir.Write("zero", HandScrambled(1, 0x3C, 0x3C, {}, {'S', '9', 0x80}));
  SrecFileReader reader;
  ASSERT_TRUE(reader.Open(path.c_str(), "rb"));
  // 0x3C ^ 0x3C = 0 gives an empty key. The header was valid, so its 14 bytes are consumed and
  // only the three bytes behind them are returned, unlike a damaged header, which is returned as
  // content.
  EXPECT_FALSE(reader.Scrambled());
  EXPECT_EQ(ReadAllBytes(reader), "S9\x80");
}

TEST(ScrambledHeader, MissingLengthOrShortKeyLeavesNothingToRead) {
  struct Case {
    const char* name;
    Bytes file;
  } cases[] = {
      {"no length byte", Bytes{'Q', 'Z', 'E', 'N', 'C', 'R', 1, 0, 0, 0, 0, 0, 0}},
      {"key shorter than n", HandScrambled(1, 0x00, 5, {1, 2, 3}, {})},
  };
  for (const Case& c : cases) {
    TempDir dir;
    std::string path = dir.Write("f", c.file);
    SrecFileReader reader;
    ASSERT_TRUE(reader.Open(path.c_str(), "rb")) << c.name;
    EXPECT_FALSE(reader.Scrambled()) << c.name;
    // The magic and version are right here, so the reader does not fall back to plain text from
    // the first byte. A header that breaks off at the length byte or inside the key gives an empty
    // file, although Open succeeds.
    EXPECT_TRUE(reader.AtEnd()) << c.name;
    EXPECT_EQ(reader.ReadByte(), -1) << c.name;
  }
}

TEST(ScrambledContent, UnscramblesWithTheUnchainedKeyAndKeeps0xFF) {
  // Key 10 20 30 stored chained as 10 30 00; mask 0x77 so the length byte is 3 ^ 0x77.
  const Bytes content = {'S' ^ 0x10, '1' ^ 0x20, 0xFF ^ 0x30, 'x' ^ 0x10, 0x00 ^ 0x20};
  TempDir dir;
  // The stored bytes unchain to 10, 30 ^ 10 = 20 and 00 ^ 30 = 30, the key the content above was
  // scrambled with.
  std::string path = dir.Write("s", HandScrambled(1, 0x77, 3 ^ 0x77, {0x10, 0x30, 0x00}, content));
  SrecFileReader reader;
  ASSERT_TRUE(reader.Open(path.c_str(), "rb"));
  ASSERT_TRUE(reader.Scrambled());
  EXPECT_EQ(reader.ReadByte(), 'S');
  EXPECT_EQ(reader.ReadByte(), '1');
  EXPECT_EQ(reader.ReadByte(), 255);  // a content byte, not the end of the file
  EXPECT_FALSE(reader.AtEnd());
  EXPECT_EQ(reader.ReadByte(), 'x');  // content byte n: key byte 0 again
  // The expected value is 0: a zero byte is content too and does not end the file.
  EXPECT_EQ(reader.ReadByte(), 0x20 ^ 0x20);
  EXPECT_EQ(reader.ReadByte(), -1);
  EXPECT_TRUE(reader.AtEnd());
}

TEST(Scrambler, FileRoundTripsThroughTheReaderWithCallerAndRandomKeys) {
  TempDir dir;
  const Bytes text = testing::Pattern(5000, 7);
  std::string input = dir.Write("in.srec", text);
  // Lengths 1 and 255 are the smallest and largest accepted keys, and 17 is a random one in
  // between.
  const std::vector<Bytes> keys = {{0x42}, testing::Pattern(255, 3), RandomKey(17)};
  for (const Bytes& key : keys) {
    std::string output = dir.Path("out.enc");
    ASSERT_EQ(ScrambleFile(input.c_str(), output.c_str(), key), ScrambleResult::kOk);
    Bytes stored = testing::ReadFileBytes(output);
    // XOR keeps the content length, so only the 14 header bytes and the key are added: 5015 bytes
    // for the one-byte key.
    ASSERT_EQ(stored.size(), 14 + key.size() + text.size());
    // The content sits at the end of the file, and comparing that tail shows it was not copied as
    // plain text.
    EXPECT_NE(Bytes(stored.end() - static_cast<long>(text.size()), stored.end()), text);
    SrecFileReader reader;
    ASSERT_TRUE(reader.Open(output.c_str(), "rb"));
    ASSERT_TRUE(reader.Scrambled());
    EXPECT_EQ(reader.Key()->Length(), static_cast<int>(key.size()));
    std::string back = ReadAllBytes(reader);
    EXPECT_EQ(Bytes(back.begin(), back.end()), text);

    std::string plain = dir.Path("plain.srec");
    // The way back needs no key argument, because the key is taken from the file.
    ASSERT_EQ(UnscrambleFile(output.c_str(), plain.c_str()), ScrambleResult::kOk);
    EXPECT_EQ(testing::ReadFileBytes(plain), text);
  }
}

TEST(Scrambler, DefaultKeyIsRandomPerFile) {
  TempDir dir;
  std::string input = dir.Write("in.srec", std::string(64, 'S'));
  ASSERT_EQ(ScrambleFile(input.c_str(), dir.Path("a").c_str()), ScrambleResult::kOk);
  ASSERT_EQ(ScrambleFile(input.c_str(), dir.Path("b").c_str()), ScrambleResult::kOk);
  // Both files come from the same input, so a difference can only stem from what was chosen for
  // each call.
  EXPECT_NE(testing::ReadFileBytes(dir.Path("a")), testing::ReadFileBytes(dir.Path("b")));
  EXPECT_EQ(testing::ReadFileBytes(dir.Path("a")).size(), 14u + kDefaultScrambleKeyBytes + 64u);
}

TEST(Scrambler, InPlaceScramblingKeepsTheContent) {
  TempDir dir;
  const Bytes text = testing::Pattern(100, 9);
  std::string path = dir.Write("same.srec", text);
  // Source and destination are one path, so opening it for writing before the content was read
  // would lose the text. The kOk of the unscramble step also proves that this step really left a
  // scrambled file.
  ASSERT_EQ(ScrambleFile(path.c_str(), path.c_str(), {9, 8, 7}), ScrambleResult::kOk);
  ASSERT_EQ(UnscrambleFile(path.c_str(), path.c_str()), ScrambleResult::kOk);
  EXPECT_EQ(testing::ReadFileBytes(path), text);
}

TEST(Scrambler, ErrorsLeaveNoOutput) {
  TempDir dir;
  std::string input = dir.Write("in.srec", std::string("S9030000FC\n"));
  std::string output = dir.Path("out");
  EXPECT_EQ(ScrambleFile(input.c_str(), output.c_str(), {}), ScrambleResult::kBadKey);
  // The length is stored in one byte, so 256 does not fit, and an empty key is refused as well.
  EXPECT_EQ(ScrambleFile(input.c_str(), output.c_str(), Bytes(256, 1)), ScrambleResult::kBadKey);
  EXPECT_EQ(ScrambleFile(dir.Path("missing").c_str(), output.c_str(), {1}), ScrambleResult::kInputOpen);
  EXPECT_EQ(ScrambleFile(input.c_str(), dir.Path("no/such/dir/out").c_str(), {1}), ScrambleResult::kOutputWrite);
  // A plain file is reported as not scrambled instead of being copied through.
  EXPECT_EQ(UnscrambleFile(input.c_str(), output.c_str()), ScrambleResult::kNotScrambled);
  EXPECT_EQ(UnscrambleFile(dir.Path("missing").c_str(), output.c_str()), ScrambleResult::kInputOpen);
  EXPECT_TRUE(testing::ReadFileBytes(output).empty());
  // Output goes through a ".part" name, and the failed calls must not leave that behind either.
  EXPECT_TRUE(testing::ReadFileBytes(output + ".part").empty());
  EXPECT_FALSE(ScrambleResultText(ScrambleResult::kNotScrambled).empty());
}

}  // namespace
}  // namespace velto::files
