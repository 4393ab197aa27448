// `image --srec` writes what the board holds after programming the image, in read-flash --srec's
// layout: after programming, cmp and srec_cmp of the two files are the whole verification, and a
// file the board does not hold differs.
#include <optional>
#include <string>

#include "tests/cli/cli_fixture.h"

namespace velto::cli::testing {
namespace {

using ImageReadBack = Cli;

TEST_F(ImageReadBack, ImageSrecIsWhatReadFlashReadsAfterProgramming) {
  struct Case {
    const char* name;
    std::string program;  // the files after `program`
    std::string image;    // the same files after `image`
  };
  const Case cases[] = {
      {"plain", kFirmware, kFirmware + " --device-type 0x0202"},
      {"parameter-file", kFirmware + " --param " + kParam, kFirmware + " --device-type 0x0202 --param " + kParam},
      // The copy file carries values over from the chip: image reads them from the board.
      {"copy-file", kFirmware + " --param " + kParam + " --copy " + kCopy,
       kFirmware + " --param " + kParam + " --copy " + kCopy},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string board = "--board emu:" + Path(std::string(c.name) + ".json") + " ";
    // Something in the data flash first, so the copy file has values to carry.
    ASSERT_EQ(Veltorw(board + "-q program " + kFirmware).exit, 0);
    const Outcome want = Veltorw(board + "-q image " + c.image + " --srec " + Path("want.srec"));
    ASSERT_EQ(want.exit, 0) << want.err;
    ASSERT_EQ(Veltorw(board + "-q program " + c.program).exit, 0);
    ASSERT_EQ(Veltorw(board + "-q read-flash --srec " + Path("got.srec")).exit, 0);
    EXPECT_EQ(Slurp(Path("want.srec")), Slurp(Path("got.srec")));
    EXPECT_EQ(std::system(("cmp -s " + Path("want.srec") + " " + Path("got.srec")).c_str()), 0);
    EXPECT_EQ(std::system(("srec_cmp " + Path("want.srec") + " " + Path("got.srec")).c_str()), 0);
  }
}

TEST_F(ImageReadBack, ImageOfAnotherFileDiffers) {
  const std::string board = "--board emu:" + Path("board.json") + " ";
  ASSERT_EQ(Veltorw(board + "-q program " + kFirmware).exit, 0);
  ASSERT_EQ(Veltorw(board + "-q read-flash --srec " + Path("got.srec")).exit, 0);
  ASSERT_EQ(Veltorw("-q image " + kFirmware + " --device-type 0x0202 --param " + kParam + " --srec " + Path("want.srec")).exit, 0);
  EXPECT_NE(Slurp(Path("want.srec")), Slurp(Path("got.srec")));
  EXPECT_NE(std::system(("srec_cmp " + Path("want.srec") + " " + Path("got.srec") + " 2>/dev/null").c_str()), 0);
}

TEST_F(ImageReadBack, TheExampleFirmwareIsInAscendingAddressOrder) {
  std::istringstream lines(Slurp(kFirmware));
  std::string line;
  std::optional<unsigned long> last;
  while (std::getline(lines, line)) {
    if (!line.starts_with("S3")) continue;
    const unsigned long address = std::stoul(line.substr(4, 8), nullptr, 16);
    if (last) {
      EXPECT_GT(address, *last) << line;
    }
    last = address;
  }
  EXPECT_TRUE(last.has_value());
}

}  // namespace
}  // namespace velto::cli::testing
