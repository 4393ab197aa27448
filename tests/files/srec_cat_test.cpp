// The loader on S-record files made by an independent tool (srec_cat of the srecord package) from
// binary data: the image must hold exactly those bytes, whatever the record type and size.
#include <gtest/gtest.h>

#include <ostream>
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
namespace rc = link::rc;

// Runs srec_cat on generated binaries, loads the S-record file it writes and compares the image
// with the binaries byte for byte. A case lists pieces, each with the address given to srec_cat
// and the place in the image where its bytes must appear, plus the output format. The
// parameterized test loads every file twice, first plain and then scrambled, into the same image.
// A separate test covers a record that crosses a window boundary.
struct Piece {
  uint32_t address;  // where srec_cat places the binary
  size_t length;
  bool instructions;
  int offset;  // in the image area
};

struct Case {
  const char* name;
  std::vector<Piece> pieces;
  const char* format;  // srec_cat output options
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case name in failure
// messages instead of the raw bytes of the struct.
void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

class SrecCatFixture : public ::testing::TestWithParam<Case> {
 protected:
  testing::EmulatedTarget target{0x0202};
  flash::LinkTargetReader reader;  // the programming methods' reads, over the link to the board
  testing::TempDir dir;
  std::unique_ptr<FlashImage> image = NewFlashImage();
};

TEST_P(SrecCatFixture, LoaderPlacesExactlyTheToolsBytes) {
  const Case& c = GetParam();
  std::string inputs;
  std::vector<Bytes> contents;
  for (size_t i = 0; i < c.pieces.size(); ++i) {
    // A different seed for each piece gives different contents, so swapped pieces would be
    // noticed.
    contents.push_back(testing::Pattern(c.pieces[i].length, static_cast<uint32_t>(100 + i)));
    std::string bin = dir.Write("piece" + std::to_string(i) + ".bin", contents.back());
    // Each binary is followed by its own offset, and the pieces are joined into one command so
    // that they end up in one file.
    inputs += bin + " -binary -offset " + std::to_string(c.pieces[i].address) + " ";
  }
  std::string srec = dir.Path("out.srec");
  testing::RunSrecCat(inputs + "-o " + srec + " -motorola " + c.format);
  // A fatal assertion inside a helper only leaves the helper, so the test has to stop here itself
  // when srec_cat failed.
  ASSERT_FALSE(::testing::Test::HasFatalFailure());

  for (bool scrambled : {false, true}) {
    std::string path = srec;
    if (scrambled) {
      path = dir.Path("out.enc");
      ASSERT_EQ(ScrambleFile(srec.c_str(), path.c_str()), ScrambleResult::kOk);
    }
    // The second pass loads into the image that the first one filled. The counts below still
    // expect one file's bytes, so the loader has to restart them.
    ASSERT_EQ(LoadSrecImage(reader, path.c_str(), nullptr, nullptr, image.get()), rc::kOk) << c.name;
    int32_t instr_count = 0, data_count = 0;
    for (size_t i = 0; i < c.pieces.size(); ++i) {
      const Piece& piece = c.pieces[i];
      const uint8_t* area = (piece.instructions ? image->InstrBuffer : image->DataFlashArea) + piece.offset;
      EXPECT_EQ(Bytes(area, area + piece.length), contents[i]) << c.name << " piece " << i;
      (piece.instructions ? instr_count : data_count) += static_cast<int32_t>(piece.length);
    }
    // Records carry each byte once, so the counts equal the summed piece lengths of each flash,
    // whatever the record size.
    EXPECT_EQ(image->InstrByteCount, instr_count) << c.name;
    EXPECT_EQ(image->DataFlashCount, data_count) << c.name;
  }
}

// Addresses map to offsets by window: 0x101000 lies 0x1000 into the instruction area, and 0x4400
// starts at data offset 0x400. An S3 line has 4 + 2 * (4 + n + 1) characters for n data bytes, so
// a line length of 46 means 16 bytes, and 120 bytes need 254 characters. The tests are named by
// index because the case names contain spaces and commas, which test names do not allow.
INSTANTIATE_TEST_SUITE_P(
    Formats, SrecCatFixture,
    ::testing::Values(
        Case{"S3, 16-byte records, the whole instruction flash",
             {{0x100000, 0x18000, true, 0}},
             "-address-length=4 -output-block-size 16"},
        Case{"S2, 32-byte records with a termination record",
             {{0x101000, 1000, true, 0x1000}},
             "-address-length=3 -output-block-size 32 -execution-start-address=0x100000"},
        Case{"S1, 16-byte records, 2048 bytes of data flash at 0x4000",
             {{0x4000, 2048, false, 0}},
             "-address-length=2 -output-block-size 16"},
        Case{"S1, 8-byte records, 512 bytes at 0xB000",
             {{0xB000, 512, false, 0}},
             "-address-length=2 -output-block-size 8 -execution-start-address=0"},
        Case{"S3 by line length, both flashes in one file",
             {{0x100000, 4096, true, 0}, {0x4000, 1024, false, 0}, {0x4400, 1024, false, 0x400}},
             "-address-length=4 -line-length=46"},
        Case{"S3, the largest records a 256-byte line holds",
             {{0x100000, 0x18000, true, 0}, {0x4000, 1024, false, 0}},
             "-address-length=4 -output-block-size 120"}),
    [](const ::testing::TestParamInfo<Case>& info) { return "Case" + std::to_string(info.index); });

TEST(SrecCatWindows, RecordAcross0x4400IsSkippedWhole) {
  // 120-byte records from 0x4000: the ninth runs from 0x43C0 to 0x4437, across the window end.
  testing::EmulatedTarget target{0x0202};
  flash::LinkTargetReader reader;  // the programming methods' reads, over the link to the board
  testing::TempDir dir;
  auto image = NewFlashImage();
  const Bytes data = testing::Pattern(2048, 5);
  std::string bin = dir.Write("data.bin", data);
  std::string srec = dir.Path("data.srec");
  testing::RunSrecCat(bin + " -binary -offset 0x4000 -o " + srec + " -motorola -address-length=2 -output-block-size 120");
  ASSERT_FALSE(::testing::Test::HasFatalFailure());
  ASSERT_EQ(LoadSrecImage(reader, srec.c_str(), nullptr, nullptr, image.get()), rc::kOk);
  for (int i = 0; i < 2048; ++i) {
    bool skipped = i >= 0x3C0 && i < 0x438;
    ASSERT_EQ(image->DataFlashArea[i], skipped ? 0xFF : data[static_cast<size_t>(i)]) << i;
  }
  EXPECT_EQ(image->DataFlashCount, 2048 - 120);
}

}  // namespace
}  // namespace velto::files
