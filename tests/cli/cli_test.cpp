// The veltorw program against the emulated board at scale 0: every method through `call` with
// its JSON output, a program -> compare -> read-flash round trip through a state file, a faulty
// S-record, the packet trace, and the refusals of the command line.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>

#include "control/dispatch_table.h"
#include "tests/cli/cli_fixture.h"

namespace velto::cli::testing {
namespace {

// One method through `call`: its arguments, the result it gives (null: returns nothing), the
// exit status, and what else its JSON must hold (the by-reference values under "params").
struct CallCase {
  const char* method;
  // Written as on the command line. A lone dash fills the place of an argument without input, such
  // as a by-reference value that the method sets.
  std::string args;
  // A non-null value is compared with "result" in the JSON; null demands that the key is absent.
  json result;
  int exit;
  // May be null, in which case only the common fields are compared.
  std::function<void(const json&)> check;
};

// Built by a function because the BlastPackets row needs a file path that exists only once the
// test runs. Each row gets its own veltorw process and no state file, so no row may rely on what
// an earlier one wrote.
std::vector<CallCase> CallCases(const std::string& empty_script) {
  return {
      {"WriteSMBusWord", "0x40 0x1234 0x16", 0, 0, nullptr},
      {"ReadSMBusWord", "0x0D - 0x16", 0, 0, [](const json& j) { EXPECT_TRUE(j.at("params").at("nWord").is_number()); }},
      {"WriteSMBusBlock", "0x40 x:010203 3 0x16", 0, 0, nullptr},
      {"ReadSMBusBlock", "0x40 - - 0x16", 0, 0,
       [](const json& j) { EXPECT_EQ(j.at("params").at("DataBlock").size(), j.at("params").at("nLen").get<size_t>()); }},
      {"OpenDevice", "emu", 0, 0, [](const json& j) { EXPECT_EQ(j.at("params").at("DevName"), "emu"); }},
      {"CloseDevice", "", 0, 0, nullptr},
      {"GetFreeBoards", "10 - -", nullptr, 0,
       [](const json& j) {
         // The count and the list must agree: one board, and its name with the comma that ends
         // each entry.
         EXPECT_EQ(j.at("params").at("nNumBrds"), 1);
         EXPECT_EQ(j.at("params").at("ListBrdNames"), "emu,");
       }},
      {"GetAllBoards", "10 - -", nullptr, 0, [](const json& j) { EXPECT_EQ(j.at("params").at("ListBrdNames"), "emu,"); }},
      // Puts U - L = 10 of the 11 bytes: the word-read packet, unframed.
      {"PutPacket", "11 x:AA0100000002160D035500 -", 0, 0, [](const json& j) { EXPECT_EQ(j.at("params").at("nBytesPut"), 10); }},
      {"GetPacket", "10 ref:size:10 -", 0, 0, [](const json& j) { EXPECT_EQ(j.at("params").at("vPkt").size(), 10u); }},
      {"WriteSMBusCmd", "0x22 0x16", 0, 0, nullptr},
      {"I2CReadWrite", "vb_I2C_EE_RD_BYTE 0xA0 0x10 -", 0, 0, [](const json& j) { EXPECT_EQ(j.at("params").at("nData"), 255); }},
      {"CheckForError", "", 0, 0, nullptr},
      {"WriteOneWire", "vb_HDQ8 0x02 0x12", 0, 0, nullptr},
      {"ReadOneWire", "HDQ8 0x02 -", 0, 0, [](const json& j) { EXPECT_TRUE(j.at("params").at("nWord").is_number()); }},
      {"WriteReadI2CBlockOnSMB", "0x20 2 2 x:0102 - 0x16", 0, 0, [](const json& j) { EXPECT_EQ(j.at("params").at("nLen"), 2); }},
      {"ReadI2CBlockOnSMB", "0x20 - 4 0x16", 0, 0, [](const json& j) { EXPECT_EQ(j.at("params").at("DataBlock").size(), 4u); }},
      // The dispatch table's own name reaches DISPID 18 as well.
      {"WriteI2CBusBlock", "0x20 x:0102 2 0x16", 0, 0,
       [](const json& j) { EXPECT_EQ(j.at("method"), "WriteI2CBlockOnSMB"); }},
      {"ReadI2CBlockNcmdOnSMB", "- 4 0x16", 0, 0, [](const json& j) { EXPECT_EQ(j.at("params").at("nLen"), 4); }},
      {"ProgramFromSrec", kFirmware, 0, 0, nullptr},
      {"ProgramFromSrecWithCfg", kFirmware + " " + kParam + " " + kCopy, 0, 0, nullptr},
      // A fresh board holds other firmware: the comparison fails with its own exit status.
      {"CompareSrecWithCfg", kFirmware + " - -", 11, 3, nullptr},
      {"Delay", "10", nullptr, 0, nullptr},
      {"I2CReadBlock", "0x10 - 4 0xA0", 0, 0, [](const json& j) { EXPECT_EQ(j.at("params").at("nExpectedLen"), 4); }},
      {"I2CWriteBlock", "0x10 x:01020304 4 0xA0", 0, 0, nullptr},
      {"GetQD5140Version", "- -", 0, 0,
       [](const json& j) {
         // The JSON must hold numbers here; which numbers the emulated board gives is checked in
         // the bus tests.
         EXPECT_TRUE(j.at("params").at("nVersion").is_number());
         EXPECT_TRUE(j.at("params").at("nRevision").is_number());
       }},
      {"BlastPackets", empty_script, 0, 0, nullptr},
      {"ProgramFlash", "0x4000 0 size:2048 2048 64 size:32 32 0x17", 0, 0, nullptr},
      {"ReadFlash", "0x4000 0 - 64 - 32 0x17", 0, 0,
       [](const json& j) {
         // The sizes follow the arguments: 64 data flash bytes and 32 instruction words, one array
         // element per word.
         EXPECT_EQ(j.at("params").at("pDataFlashBlock").size(), 64u);
         EXPECT_EQ(j.at("params").at("pInstrFlashBlock").size(), 32u);
         // An instruction word has 22 bits, and 22 one bits make 0x3FFFFF. In the JSON it is one
         // number, unlike the three bytes it takes in a read-flash file.
         EXPECT_EQ(j.at("params").at("pInstrFlashBlock")[0], 0x3FFFFF);  // the emulated board's erased words
       }},
      {"GPIOWrite", "0xFF 0x0F", 0, 0, nullptr},
      {"GPIORead", "0xFF -", 0, 0, [](const json& j) { EXPECT_TRUE(j.at("params").at("nData").is_number()); }},
      {"GPIOMask", "0xF0", 0, 0, nullptr},
      {"MassEraseOption", "1", 0, 0, nullptr},
      {"GetQD5140Name", "- -", 0, 0,
       [](const json& j) { EXPECT_EQ(j.at("params").at("NameDataBlock").size(), j.at("params").at("nLen").get<size_t>()); }},
      {"SetQD5140Name", "x:414243 3", 0, 0, nullptr},
      {"ConfigureTarget", "-1 -1 -1 -1 -1 -1 -1 -1 -1 -1 -1 -1", 0, 0, nullptr},
      {"AboutBox", "", nullptr, 0, nullptr},
  };
}

// Runs each row and compares its JSON with the dispatch table, then checks that the rows together
// reach the whole table.
TEST_F(Cli, CallsEveryMethodWithJsonOutput) {
  const std::string script = Path("empty.pkt");
  // BlastPackets needs a file that exists; with no packets in it the call has nothing to send and
  // returns 0.
  std::ofstream(script).close();
  // A set, so that two rows reaching one method, by its name and by an alias, would count once.
  std::set<int> dispids;
  for (const CallCase& c : CallCases(script)) {
    SCOPED_TRACE(c.method);
    const Outcome run = Veltorw(std::string("--json call ") + c.method + " " + c.args);
    EXPECT_EQ(run.exit, c.exit) << run.err;
    json j;
    // Output that is not JSON ends the test here, with both streams printed, since the checks
    // below need the parsed object.
    ASSERT_NO_THROW(j = run.Json()) << run.out << run.err;
    // The lookup also accepts the second names. The JSON must then show the table's name:
    // WriteI2CBusBlock comes back as WriteI2CBlockOnSMB.
    const control::MethodInfo* m = control::FindMethodByName(c.method);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(j.at("dispid"), m->dispid);
    EXPECT_EQ(j.at("method"), m->name);
    if (c.result.is_null()) {
      EXPECT_FALSE(j.contains("result"));
    } else {
      EXPECT_EQ(j.at("result"), c.result);
      // A result code is always accompanied by its text; a method that returns nothing has neither
      // checked.
      EXPECT_TRUE(j.at("meaning").is_string());
    }
    if (c.check) c.check(j);
    dispids.insert(m->dispid);
  }
  // Fails when a method is in the table but no row calls it, so a new method needs a row in
  // CallCases.
  EXPECT_EQ(dispids.size(), control::DispatchTable().size());
}

TEST_F(Cli, ProgramCompareReadFlashRoundTrip) {
  // The state file is what carries the flash from one veltorw process to the next. Without it each
  // run would start on a fresh board.
  const std::string board = "--board emu:" + Path("board.json");
  const std::string cfg = " --param " + kParam + " --copy " + kCopy;
  Outcome run = Veltorw(board + " program " + kFirmware + cfg);
  ASSERT_EQ(run.exit, 0) << run.err;
  EXPECT_NE(run.out.find("result 0: success"), std::string::npos);
  // The file did not exist before, so the program run must have created it.
  ASSERT_TRUE(fs::exists(Path("board.json")));
  // The same parameter and copy files are passed again, because the comparison has to apply the
  // same changes to the image as the programming did.
  EXPECT_EQ(Veltorw(board + " compare " + kFirmware + cfg).exit, 0);
  // Without the parameter file the image differs from what was programmed.
  EXPECT_EQ(Veltorw(board + " compare " + kFirmware).exit, 3);

  // 512 words are what the example fills: its 2048 instruction bytes in the S-record image, at 4
  // bytes a word.
  run = Veltorw(board + " --json read-flash --words 512 --srec " + Path("back.srec") + " --data-out " +
                Path("d.bin") + " --instr-out " + Path("i.bin"));
  ASSERT_EQ(run.exit, 0) << run.err;
  EXPECT_EQ(run.Json().at("device_type"), 0x0202);
  EXPECT_EQ(fs::file_size(Path("d.bin")), 2048u);
  // Read-flash writes 3 bytes a word, so 1536 bytes here against the 2048 that the image command
  // writes for the same words.
  EXPECT_EQ(fs::file_size(Path("i.bin")), 512u * 3);
  // Word 16, low byte first, carries the example's device code 2 and version 0x0120.
  const std::string instr = Slurp(Path("i.bin"));
  // Word 16 starts at byte 16 * 3 = 48. The bytes 20 01 02 make 0x020120: the version in the low
  // 16 bits, the device code above it.
  EXPECT_EQ(static_cast<uint8_t>(instr[48]), 0x20);
  EXPECT_EQ(static_cast<uint8_t>(instr[49]), 0x01);
  EXPECT_EQ(static_cast<uint8_t>(instr[50]), 0x02);
  // No parameter or copy file this time: the read-back already contains their changes.
  EXPECT_EQ(Veltorw(board + " compare " + Path("back.srec")).exit, 0);

  // The read-back programs a fresh board to the same flash, from binaries and from the S-record.
  const std::string other = "--board emu:" + Path("other.json");
  // A state file of its own gives a fresh board, so a match afterwards can only come from the two
  // binaries.
  run = Veltorw(other + " program-flash --data " + Path("d.bin") + " --instr " + Path("i.bin"));
  ASSERT_EQ(run.exit, 0) << run.err;
  EXPECT_EQ(Veltorw(other + " compare " + kFirmware + cfg).exit, 0);
  const std::string third = "--board emu:" + Path("third.json");
  ASSERT_EQ(Veltorw(third + " program " + Path("back.srec")).exit, 0);
  EXPECT_EQ(Veltorw(third + " compare " + kFirmware + cfg).exit, 0);
}

// Damages one record of a good file and expects the same code, line number and form of message
// from both commands that load it.
TEST_F(Cli, BadSrecordGivesItsCodeAndMeaning) {
  std::string text = Slurp(kFirmware);
  const size_t second = text.find('\n') + 1;
  // The replacement is still a hex digit, and always a different one, so the record stays readable
  // and only its checksum fails.
  text[second + 20] = text[second + 20] == '0' ? '1' : '0';  // a data digit: the checksum no longer holds
  const std::string bad = Path("bad.srec");
  std::ofstream(bad) << text;
  for (const std::string verb : {"program ", "image "}) {
    SCOPED_TRACE(verb);
    const Outcome run = Veltorw(verb + bad);
    EXPECT_EQ(run.exit, 1);
    EXPECT_NE(run.err.find("veltorw: " + bad + ":2: result 224: "), std::string::npos) << run.err;
  }
  // A file that cannot be opened has its own code, 221, apart from the 224 of a bad checksum.
  const Outcome missing = Veltorw("program " + Path("none.srec"));
  EXPECT_EQ(missing.exit, 1);
  EXPECT_NE(missing.err.find("result 221"), std::string::npos);
}

TEST_F(Cli, ImageNeedsNoBoardAndWritesItsAreas) {
  // No board and no device type are given, so the type 0x0300 checked below is the one image uses
  // by itself. The round trip above gets 0x0202 from the board instead.
  const Outcome run = Veltorw("--json image " + kFirmware + " --param " + kParam + " --data-out " + Path("d.bin") +
                          " --instr-out " + Path("i.bin"));
  ASSERT_EQ(run.exit, 0) << run.err;
  const json j = run.Json();
  EXPECT_EQ(j.at("device_type"), 0x0300);
  EXPECT_EQ(j.at("instr_byte_count"), 2048);
  // The count is smaller than the area: 256 against 2048. The file written for the data flash
  // still has the size of the whole area.
  EXPECT_EQ(j.at("data_flash_count"), 256);
  EXPECT_EQ(j.at("identity").at("device_code"), 2);
  EXPECT_EQ(j.at("identity").at("version"), 0x0120);
  EXPECT_EQ(j.at("identity").at("erased"), false);
  EXPECT_EQ(j.at("geometry").at("data_flash_size"), 2048);
  EXPECT_EQ(fs::file_size(Path("d.bin")), 2048u);
  EXPECT_EQ(fs::file_size(Path("i.bin")), 2048u);
  // The 512-byte data flash of device type 0x0104 has no room at 0x4000: nothing lands there.
  const Outcome small = Veltorw("--json image " + kFirmware + " --device-type 0x0104");
  ASSERT_EQ(small.exit, 0) << small.err;
  EXPECT_EQ(small.Json().at("geometry").at("data_flash_size"), 512);
}

TEST_F(Cli, TraceWritesThePutLines) {
  const std::string trace = Path("trace.txt");
  ASSERT_EQ(Veltorw("--trace " + trace + " smbus read-word 0x0D").exit, 0);
  const std::string text = Slurp(trace);
  // This is the whole request packet. Its 16 is the target used when --target is left out, and 0D
  // is the register asked for.
  EXPECT_NE(text.find("put AA 01 00 00 00 02 16 0D 03 55"), std::string::npos) << text;
  // 0x41 is 'A', the answer that carries a word. The rest depends on the value read, so only the
  // start is compared.
  EXPECT_NE(text.find("got AA 41"), std::string::npos) << text;
}

TEST_F(Cli, RefusesFaultyCommandLinesNamingTheArgument) {
  struct Case {
    std::string args;
    std::string message;
  } cases[] = {
      {"call NoSuchMethod", "no method 'NoSuchMethod'"},
      {"call ReadSMBusWord 0x0D", "expects 3 arguments (nSmbCmd nWord* nTargetID), got 1"},
      {"call ReadSMBusWord 0x0D - 70000", "argument 3 (nTargetID): '70000' is not a 16-bit number"},
      {"call WriteSMBusBlock 0x40 x:0G 1 0x16", "argument 2 (DataBlock): 'x:0G' is not a list of bytes"},
      {"smbus read-word 0x0D --target zz", "--target: 'zz' is not a 16-bit number"},
      {"frobnicate", ""},
  };
  // Status 2 is kept for a command line that cannot be carried out as written, apart from the 1 of
  // a run that fails. 70000 is refused because 16 bits end at 65535, and 0G because G is no hex
  // digit.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    const Outcome run = Veltorw(c.args);
    EXPECT_EQ(run.exit, 2);
    // An empty message is found in any text, so for "frobnicate" only the exit status counts.
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
  }
}

TEST_F(Cli, UnknownBoardFails) {
  // The command line itself is well formed and only the board is missing, so the exit status is 1
  // and not 2.
  const Outcome run = Veltorw("--board nosuch:thing version");
  EXPECT_EQ(run.exit, 1);
  EXPECT_NE(run.err.find("veltorw: nosuch:thing: no such board"), std::string::npos) << run.err;
}

}  // namespace
}  // namespace velto::cli::testing
