// The S-record loader on hand-made records: placement by window, counts, checksums, record types,
// the count record, line limits and the bounds of malformed records.
#include <gtest/gtest.h>

#include <string>

#include "files/scrambler.h"
#include "files/srec_loader.h"
#include "flash/target_reader.h"
#include "link/result_codes.h"
#include "tests/files/emulated_target.h"
#include "tests/files/file_fixtures.h"

namespace velto::files {
namespace {

using testing::Bytes;
using testing::RawRecord;
using testing::Record;
namespace rc = link::rc;

// Writes short S-record texts to a file, loads them with LoadSrecImage and checks the result code,
// the two image areas and their byte counts. The fixture connects the loader to a fake target,
// because the device type is read over the link before the file is opened. Record builds valid
// lines, RawRecord lines with a chosen count or checksum error, and the record below ends most of
// the texts. Many tests load repeatedly into one image and thereby rely on each load to clear what
// the previous one left.
const std::string kEnd = Record('9', 0, {});

class Loader : public ::testing::Test {
 protected:
  // Each call writes its text under the same name and loads into the fixture's image, so results
  // are to be checked before the next call.
  int Load(const std::string& text, const char* parameter = nullptr, const char* copy = nullptr) {
    std::string path = dir.Write("image.srec", text);
    return LoadSrecImage(reader, path.c_str(), parameter, copy, image.get());
  }
  Bytes Data(int offset, int count) const {
    return Bytes(image->DataFlashArea + offset, image->DataFlashArea + offset + count);
  }
  Bytes Instr(int offset, int count) const {
    return Bytes(image->InstrBuffer + offset, image->InstrBuffer + offset + count);
  }
  // 0xFF is what the loader puts in bytes that no record covers, so a data byte of 0xFF would
  // count as unloaded here. Both areas are checked, which also catches a record placed in the
  // wrong one.
  bool AllUnloaded() const {
    for (uint8_t b : image->DataFlashArea) if (b != 0xFF) return false;
    for (uint8_t b : image->InstrBuffer) if (b != 0xFF) return false;
    return true;
  }

  testing::EmulatedTarget target{0x0104};
  flash::LinkTargetReader reader;  // the programming methods' reads, over the link to the board
  testing::TempDir dir;
  std::unique_ptr<FlashImage> image = NewFlashImage();
};

TEST_F(Loader, ReadsTheDeviceTypeFirstAndFillsUnloadedBytesWith0xFF) {
  ASSERT_EQ(Load(Record('0', 0, {'h', 'i'}) + kEnd), rc::kOk);
  EXPECT_EQ(image->DeviceType, 0x0104);
  EXPECT_TRUE(AllUnloaded());
  // These must be the first two puts, in this order, which ties the traffic of the device type
  // read to the start of the load.
  EXPECT_EQ(target.Driver().Puts().front(), velto::testing::Hex("AA 88 00 00 00 01 0D 95 55"));
  EXPECT_EQ(target.Driver().Puts()[1], velto::testing::Hex("AA 01 00 00 00 02 17 0D 16 55"));
}

TEST_F(Loader, PlacesRecordsByWindowAndSkipsWhatDoesNotFitWhole) {
  // The two lengths probe both sides of a window end: 0xB1F0 + 16 = 0xB200 just fits, while 17
  // bytes reach one past it. A record that does not fit is skipped whole, not cut.
  const Bytes sixteen = testing::Pattern(16, 1);
  const Bytes seventeen = testing::Pattern(17, 2);
  struct Case {
    const char* name;
    std::string record;
    bool instructions;
    int offset;  // -1: placed nowhere
    Bytes data;
  } cases[] = {
      {"S1 at 0 has no window", Record('1', 0x0000, sixteen), false, -1, sixteen},
      {"S1 fits the end of 0xB000", Record('1', 0xB000 + 0x1F0, sixteen), false, 0x1F0, sixteen},
      {"S1 one byte past 0xB200", Record('1', 0xB000 + 0x1F0, seventeen), false, -1, seventeen},
      {"S3 word 16", Record('3', 0x100000 + 64, {0xAA, 0xBB, 0xCC, 0xDD}), true, 64, {0xAA, 0xBB, 0xCC, 0xDD}},
      {"S2 last instruction bytes", Record('2', 0x100000 + 0x18000 - 16, sixteen), true, 0x18000 - 16, sixteen},
      {"S3 past the instruction buffer", Record('3', 0x100000 + 0x18000 - 16, seventeen), true, -1, seventeen},
      {"S3 far above", Record('3', 0xFFFFFFF0, sixteen), true, -1, sixteen},
      {"S1 at 0x4000", Record('1', 0x4000, sixteen), false, 0, sixteen},
      {"S1 across 0x4400", Record('1', 0x4400 - 8, sixteen), false, -1, sixteen},
      {"S1 at 0x4400", Record('1', 0x4400, sixteen), false, 0x400, sixteen},
      {"S1 at the end of 0x4800", Record('1', 0x4800 - 16, sixteen), false, 0x7F0, sixteen},
      {"S1 across 0x4800", Record('1', 0x4800 - 8, sixteen), false, -1, sixteen},
      {"S1 between windows", Record('1', 0x8000, sixteen), false, -1, sixteen},
  };
  for (const Case& c : cases) {
    // A skipped record is no error, so the result is kOk in each case. Cases expecting an empty
    // image follow ones that wrote data, so they fail if a load does not clear both areas first.
    ASSERT_EQ(Load(c.record + kEnd), rc::kOk) << c.name;
    int count = static_cast<int>(c.data.size());
    // The record at 0xFFFFFFF0 ends at 0x100000000, which is 0 in 32 bits; an end check on the
    // wrapped sum alone would let it pass.
    if (c.offset < 0) {
      EXPECT_TRUE(AllUnloaded()) << c.name;
      EXPECT_EQ(image->InstrByteCount + image->DataFlashCount, 0) << c.name;
    } else if (c.instructions) {
      EXPECT_EQ(Instr(c.offset, count), c.data) << c.name;
      EXPECT_EQ(image->InstrByteCount, count) << c.name;
      EXPECT_EQ(image->DataFlashCount, 0) << c.name;
    } else {
      // The 0xB000 and 0x4000 windows both begin at data offset 0 and so share bytes, while 0x4400
      // begins at 0x400.
      EXPECT_EQ(Data(c.offset, count), c.data) << c.name;
      EXPECT_EQ(image->DataFlashCount, count) << c.name;
      EXPECT_EQ(image->InstrByteCount, 0) << c.name;
    }
  }
}

TEST_F(Loader, CountsAreSumsOfRecordLengthsAndHexEitherCase) {
  std::string lower = Record('1', 0x4000, {0xAB, 0xCD});
  for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  // Lowercasing also changed the leading S, which is put back so that only the hex digits differ.
  lower[0] = 'S';
  ASSERT_EQ(Load(Record('1', 0x4000, {1, 2, 3}) + Record('1', 0x4000, {4, 5, 6}) + lower +
                 Record('3', 0x100010, {7}) + kEnd),
            rc::kOk);
  // The three data records add 3 + 3 + 2 = 8, although they cover only three distinct bytes.
  EXPECT_EQ(image->DataFlashCount, 8);  // the same address twice counts twice
  EXPECT_EQ(image->InstrByteCount, 1);
  // The last record wins where they overlap: 1 2 3 becomes 4 5 6, then AB CD replaces the first
  // two.
  EXPECT_EQ(Data(0, 3), (Bytes{0xAB, 0xCD, 6}));
}

TEST_F(Loader, ResultsOfRecordFaults) {
  const Bytes four = {1, 2, 3, 4};
  std::string good = Record('1', 0x4000, four);
  std::string crlf = good;
  // Record ends its line with a feed, so the carriage return goes in just before it.
  crlf.insert(crlf.size() - 1, "\r");
  std::string bad_digit = good;
  // The pair 01 becomes 0G and is read as 0xFF. The sum 07 + 40 + 00 + 01 + 02 + 03 + 04 = 0x51
  // turns into 0x14F, so the expected checksum changes from AE to B0 and the stored AE no longer
  // matches.
  bad_digit[9] = 'G';  // inside the first data pair
  struct Case {
    const char* name;
    std::string file;
    int result;
  } cases[] = {
      {"S5 counts 3, three records", Record('5', 3, {}) + good + good + good + kEnd, rc::kOk},
      {"S5 counts 3, four records", Record('5', 3, {}) + good + good + good + good + kEnd, rc::kSrecCount},
      {"skipped records count too", Record('5', 2, {}) + good + Record('1', 0, four) + kEnd, rc::kOk},
      {"S9 before S5: no count check", good + kEnd + Record('5', 7, {}), rc::kOk},
      {"no termination record", Record('5', 9, {}) + good, rc::kOk},
      {"only the first S5 counts", Record('5', 1, {}) + good + Record('5', 9, {}) + kEnd, rc::kOk},
      {"later S5 is not even checked", Record('5', 1, {}) + good + RawRecord('5', 3, 9, {}, 1) + kEnd, rc::kOk},
      {"S7 and S8 end the load too", Record('5', 1, {}) + good + good + Record('7', 0, {}), rc::kSrecCount},
      {"S8 ends the load", good + Record('8', 0, {}) + "garbage\n", rc::kOk},
      {"empty record, S5 counts 1", RawRecord('1', 3, 0, {}) + Record('5', 1, {}) + kEnd, rc::kOk},
      {"missing S", good + "X1030000FC\n", rc::kSrecNotS},
      {"empty line", good + "\n" + kEnd, rc::kSrecNotS},
      {"CR LF line end is fine", crlf + kEnd, rc::kOk},
      {"S4", Record('4', 0, {}), rc::kSrecType},
      {"S6", Record('6', 0, {}), rc::kSrecType},
      {"letter type", "SX030000FC\n", rc::kSrecType},
      {"S alone at the end", good + "S", rc::kSrecType},
      {"checksum off by one", RawRecord('1', 7, 0x4000, four, 1), rc::kSrecChecksum},
      {"no data: checksum not looked at", RawRecord('1', 3, 0x4000, {}, 1) + kEnd, rc::kOk},
      {"S5 checksum", RawRecord('5', 3, 1, {}, 1) + good + kEnd, rc::kSrecChecksum},
      {"bad digit reads 0xFF", bad_digit, rc::kSrecChecksum},
      {"count below address + 1", RawRecord('1', 2, 0x4000, {}), rc::kSrecRecordShort},
      {"S3 count 4", "S304000000FB\n", rc::kSrecRecordShort},
      {"line shorter than its count", RawRecord('1', 10, 0x4000, four), rc::kSrecRecordShort},
      {"no count pair", "S1\n", rc::kSrecRecordShort},
      {"S5 shorter than its address", "S502FD\n", rc::kSrecRecordShort},
  };
  // The S5 count is compared only when a termination record arrives, so a file that just stops
  // passes with a wrong count. It covers data records that were skipped or empty. The count byte
  // must cover address and checksum: at least 3 for S1 and 5 for S3, which is why 2 and 4 are too
  // short.
  for (const Case& c : cases) {
    EXPECT_EQ(Load(c.file), c.result) << c.name;
  }
}

TEST_F(Loader, FirstLineOfAnUnsupportedScrambledVersionIsRefused) {
  // The reader treats an unsupported version as plain text from the first byte, so the first line
  // begins with Q. The good record behind the header is on that same line and does not help.
  Bytes file = {'Q', 'Z', 'E', 'N', 'C', 'R', 2, 0, 0, 0, 0, 0, 0, 1, 0};
  std::string text = Record('1', 0x4000, {1}) + kEnd;
  file.insert(file.end(), text.begin(), text.end());
  std::string path = dir.Write("v2.srec", file);
  EXPECT_EQ(LoadSrecImage(reader, path.c_str(), nullptr, nullptr, image.get()), rc::kSrecNotS);
}

TEST_F(Loader, ScrambledFileLoadsLikeItsPlainText) {
  std::string text = Record('1', 0xB000, {9, 8, 7}) + Record('3', 0x100000, {1, 2, 3, 4}) + kEnd;
  std::string plain = dir.Write("plain.srec", text);
  std::string scrambled = dir.Path("scrambled.srec");
  ASSERT_EQ(ScrambleFile(plain.c_str(), scrambled.c_str(), {0x5A, 0xA5, 0x0F}), ScrambleResult::kOk);
  // The caller does not say that the file is scrambled; the reader finds out from the header, and
  // the records are parsed as usual.
  ASSERT_EQ(LoadSrecImage(reader, scrambled.c_str(), "", "", image.get()), rc::kOk);
  EXPECT_EQ(Data(0, 3), (Bytes{9, 8, 7}));
  EXPECT_EQ(Instr(0, 4), (Bytes{1, 2, 3, 4}));
}

TEST_F(Loader, LinesOf256BytesParseAndLongerOnesSplit) {
  // 4 + 2 * 126 = 256 characters without the feed: S1 with 123 data bytes, placed at 0x4400.
  const Bytes data = testing::Pattern(123, 4);
  std::string exact = Record('1', 0x4400, data);
  exact.pop_back();  // no feed: exactly 256 bytes, the file ends there
  ASSERT_EQ(exact.size(), 256u);
  // The count 126 covers two address bytes, 123 data bytes and the checksum. No termination record
  // is needed for a successful load.
  ASSERT_EQ(Load(exact), rc::kOk);
  EXPECT_EQ(Data(0x400, 123), data);

  // 300 characters: a good record padded after its checksum; the 44 past 256 do not begin with 'S'.
  std::string longer = RawRecord('1', 7, 0x4000, {1, 2, 3, 4});
  // The record without its feed has 18 characters, and 300 - 19 + 1 = 282 zeros bring it to 300.
  // They follow the checksum, outside the record's count, so the first 256 bytes still parse.
  longer.insert(longer.size() - 1, std::string(300 - longer.size() + 1, '0'));
  // The second read starts inside the padding with a '0'. This result, not a checksum or length
  // error, shows that the first part was accepted.
  EXPECT_EQ(Load(longer + kEnd), rc::kSrecNotS);
}

TEST_F(Loader, RecordFillsTheWholeLineWithoutFeed) {
  // A record whose count runs exactly to the end of the bytes read (no feed) is complete.
  std::string record = Record('1', 0x4000, {1, 2});
  record.pop_back();
  // The count is 5, so the record needs 4 + 2 * 5 = 14 characters, and exactly 14 are left without
  // the feed.
  EXPECT_EQ(Load(record), rc::kOk);
  record.pop_back();  // now one digit of the checksum is missing
  EXPECT_EQ(Load(record), rc::kSrecRecordShort);
}

TEST_F(Loader, ImageAndPathChecksComeBeforeAnyTraffic) {
  EXPECT_EQ(LoadSrecImage(reader, "x", nullptr, nullptr, nullptr), rc::kFailure);
  // A leftover count makes the reset visible: the byte counts are cleared even when the path is
  // then refused.
  image->InstrByteCount = 5;
  EXPECT_EQ(LoadSrecImage(reader, "", nullptr, nullptr, image.get()), rc::kSrecOpen);
  EXPECT_EQ(LoadSrecImage(reader, nullptr, nullptr, nullptr, image.get()), rc::kSrecOpen);
  EXPECT_EQ(image->InstrByteCount, 0);
  // A null image and a null or empty path are refused without using the link.
  EXPECT_TRUE(target.Driver().Puts().empty());
  // A path that is present but cannot be opened fails later, after the device type has been read,
  // so this error does involve the target.
  EXPECT_EQ(LoadSrecImage(reader, dir.Path("missing.srec").c_str(), nullptr, nullptr, image.get()), rc::kSrecOpen);
  EXPECT_EQ(target.Reads(), 1);  // the device type was read first
}

TEST_F(Loader, DeviceTypeFailureIsReturnedBeforeTheFileIsRead) {
  target.answer = false;
  std::string path = dir.Write("image.srec", Record('1', 0x4000, {1}) + kEnd);
  // A marker other than 0xFF also detects the fill of unloaded bytes, which must not have happened
  // when the device type read fails.
  image->DataFlashArea[0] = 0x12;
  EXPECT_EQ(LoadSrecImage(reader, path.c_str(), nullptr, nullptr, image.get()), rc::kNoAnswer);
  EXPECT_EQ(image->DataFlashArea[0], 0x12);  // nothing was read from the file
}

TEST_F(Loader, MaximalImageLoadsEveryByte) {
  const Bytes instructions = testing::Pattern(kInstrBufferBytes, 11);
  const Bytes data_flash = testing::Pattern(kDataFlashAreaBytes, 12);
  std::string text = Record('0', 0, {'m', 'a', 'x'});
  // Steps of 32 divide both areas evenly, so the last record ends exactly at the end of its area.
  // In the data flash, 0x4400 is a multiple of 32 past 0x4000, so no record crosses between the
  // windows and gets skipped.
  for (int offset = 0; offset < kInstrBufferBytes; offset += 32) {
    text += Record('3', 0x100000 + offset, Bytes(instructions.begin() + offset, instructions.begin() + offset + 32));
  }
  for (int offset = 0; offset < kDataFlashAreaBytes; offset += 32) {
    // The first kilobyte through the 0x4000 window, the second through 0x4400.
    text += Record('1', 0x4000 + offset, Bytes(data_flash.begin() + offset, data_flash.begin() + offset + 32));
  }
  // The S5 record counts the data records of both areas but not the S0 header; counting that too
  // would give kSrecCount at the termination record.
  ASSERT_EQ(Load(text + Record('5', (kInstrBufferBytes + kDataFlashAreaBytes) / 32, {}) + kEnd), rc::kOk);
  EXPECT_EQ(Instr(0, kInstrBufferBytes), instructions);
  EXPECT_EQ(Data(0, kDataFlashAreaBytes), data_flash);
  EXPECT_EQ(image->InstrByteCount, kInstrBufferBytes);
  EXPECT_EQ(image->DataFlashCount, kDataFlashAreaBytes);
}

}  // namespace
}  // namespace velto::files
