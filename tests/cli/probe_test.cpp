// `veltorw scan` and `veltorw identify` against the emulated board: the grid and its JSON, a scan
// that leaves the board as it was, the geometry each device type selects, and failures that say
// which transfer failed.
#include <string>

#include "tests/cli/cli_fixture.h"

namespace velto::cli::testing {
namespace {

using Probe = Cli;

// The chip's 7-bit address 0x0b and its 8-bit write form 0x16 (0x0b << 1, 22 in the JSON) must
// both be shown. The grid rows also pin the default range: eight blank cells put the first probe
// at 0x08, and row 70 stops after 0x77.
TEST_F(Probe, ScanFindsTheChipAtBothForms) {
  struct Case {
    const char* args;
    int exit;
    const char* out;  // a piece of stdout
  };
  const Case cases[] = {
      {"scan", 0, "00:                         -- -- -- 0b -- -- -- --    0x00-0x1e\n"},
      {"scan", 0, "found 0x0b (8-bit 0x16)\n"},
      {"scan", 0, "70: -- -- -- -- -- -- -- --                            0xe0-0xfe\n"},
      {"scan --first 0x0c", 0, "no device acknowledged\n"},
      {"scan --json", 0, "[{\"address_7bit\":11,\"address_8bit\":22}]\n"},
      {"scan --json --first 0x0c --last 0x0f", 0, "[]\n"},
      {"-q scan", 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    const Outcome run = Veltorw(c.args);
    EXPECT_EQ(run.exit, c.exit) << run.err;
    EXPECT_NE(run.out.find(c.out), std::string::npos) << run.out;
    // Finding an empty string succeeds in whatever was printed, so the quiet case needs this exact
    // comparison.
    if (*c.out == '\0') {
      EXPECT_EQ(run.out, "");
    }
  }
}

TEST_F(Probe, ScanRefusesAddressesOutsideSevenBits) {
  // 0x80 is one past the largest 7-bit address, 0x7f. The last case has two valid bounds in
  // reverse order. Each must end as a usage error, exit 2, before a transfer starts.
  for (const std::string args : {"scan --first 0x80", "scan --last 0x80", "scan --first 0x20 --last 0x10"}) {
    SCOPED_TRACE(args);
    const Outcome run = Veltorw(args);
    EXPECT_EQ(run.exit, 2);
    EXPECT_NE(run.err.find("nothing was sent"), std::string::npos) << run.err;
  }
}

// A probe that wrote anything (a command byte, a word) would show in the saved board.
TEST_F(Probe, ScanLeavesTheBoardAsItWas) {
  const std::string board = "--board emu:" + Path("board.json") + " ";
  // Gives the state file contents to compare; without them two empty reads would match and prove
  // nothing.
  ASSERT_EQ(Veltorw(board + "smbus write-word 0x40 0x1234").exit, 0);
  const std::string before = Slurp(Path("board.json"));
  ASSERT_FALSE(before.empty());
  ASSERT_EQ(Veltorw(board + "scan").exit, 0);
  EXPECT_EQ(Slurp(Path("board.json")), before);
}

TEST_F(Probe, ScanThatLosesTheAdapterSaysWhere) {
  const Outcome run = Veltorw("scan", "VELTO_EMU_FAULTS='drop@3' ");
  EXPECT_EQ(run.exit, 1);
  // A scan cut short prints no partial grid.
  EXPECT_EQ(run.out, "");
  EXPECT_NE(run.err.find("scan: ReadI2CBlockNcmdOnSMB near 0x"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("result 8: "), std::string::npos) << run.err;
}

TEST_F(Probe, IdentifyShowsTheGeometryTheDeviceTypeSelects) {
  struct Case {
    int device_type;
    int start;
    int size;
    int reserved;
    const char* text;
  };
  // The printed end is inclusive: 0xb000 + 512 - 1 = 0xb1ff. The 0x0202 row looks for the device
  // type in the text, so its geometry is checked through the JSON alone.
  const Case cases[] = {
      {0x0104, 0xB000, 512, 8, "data_flash: 0xb000 .. 0xb1ff, 512 bytes, the last 8 reserved"},
      {0x0201, 0x4000, 1024, 32, "data_flash: 0x4000 .. 0x43ff, 1024 bytes, the last 32 reserved"},
      {0x0202, 0x4000, 2048, 32, "device_type: 0x0202"},
      {0x0300, 0x4000, 2048, 64, "data_flash: 0x4000 .. 0x47ff, 2048 bytes, the last 64 reserved"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.device_type);
    const std::string state = Path("board-" + std::to_string(c.device_type) + ".json");
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the program opens it.
    std::ofstream(state) << json{{"format", 1}, {"device_type", c.device_type}}.dump();
    const Outcome text = Veltorw("--board emu:" + state + " identify");
    ASSERT_EQ(text.exit, 0) << text.err;
    EXPECT_NE(text.out.find(c.text), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("adapter_name: QD5140 emulator\n"), std::string::npos) << text.out;
    const Outcome run = Veltorw("--json --board emu:" + state + " identify");
    ASSERT_EQ(run.exit, 0) << run.err;
    const json doc = run.Json();
    EXPECT_EQ(doc.at("device_type"), c.device_type);
    EXPECT_EQ(doc.at("data_flash"), (json{{"start", c.start}, {"size", c.size}, {"reserved", c.reserved}}));
    EXPECT_EQ(doc.at("adapter_version"), 0x0300);
    EXPECT_EQ(doc.at("adapter_revision"), 7);
    // The word packs two values: 0x02020100, for instance, would split into version 0x0100 and
    // device code 0x0202.
    const int word = doc.at("firmware_word");
    EXPECT_EQ(doc.at("firmware_version"), word & 0xFFFF);
    EXPECT_EQ(doc.at("device_code"), word >> 16);
  }
}

TEST_F(Probe, IdentifyFailureNamesTheChipAndTheRead) {
  // The injected 0x93 surfaces as result 772, and the address named is the read form, 0x0b << 1 |
  // 1 = 0x17.
  const Outcome run = Veltorw("identify", "VELTO_EMU_FAULTS='error:0x93@2' ");
  EXPECT_EQ(run.exit, 1);
  EXPECT_NE(run.err.find("identify: the chip at 0x17 (7-bit 0x0b, read bit set)"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("result 772"), std::string::npos) << run.err;
}

}  // namespace
}  // namespace velto::cli::testing
