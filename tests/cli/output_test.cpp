// What veltorw prints, against the built program and the emulated board at scale 0: a bus verb's
// values alone, nothing on stdout for a failure (one line on stderr naming where, with the hint
// for an odd address), -q and -v, one JSON object for success, failure and usage errors alike,
// the global options after the verb, and a verb's own --help.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "control/dispatch_table.h"
#include "link/result_codes.h"
#include "tests/cli/cli_fixture.h"

namespace velto::cli::testing {
namespace {

using Output = Cli;

const std::string kMeaning772 = "the adapter reported error 0x93 (no acknowledge)";
const std::string kHint55 =
    "addresses are 8-bit, the read/write bit included: if 0x55 is a 7-bit address, its 8-bit form is 0xaa; "
    "0x55 has the read bit set: its write form is 0x54";

// A fresh emulated board answers these with what it holds (device type 0x0202 at 0x17, the word
// 0x0032 at command 0x0D of 0x16, an erased I2C memory).
TEST_F(Output, BusVerbsPrintTheirValuesAlone) {
  struct Case {
    std::string args;
    std::string out;
  } cases[] = {
      {"smbus read-word 0x0D", "0x0032\n"},
      {"smbus read-word 0x0D --target 0x17", "0x0202\n"},
      {"i2c read-byte 0x10", "0xff\n"},
      {"i2c read-block 0x10 4", "0xff 0xff 0xff 0xff\n"},
      {"version", "version 0x0300\nrevision 0x0007\n"},
      {"name", "QD5140 emulator\n"},
      {"boards", "emu *\n"},  // the board this command would open is marked
      // A write has no value: nothing, as i2cset prints nothing.
      {"smbus write-word 0x40 0x1234", ""},
      {"gpio mask 0xF0", ""},
      // A run prints its result line alone.
      {"program " + kFirmware, "result 0: success\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    const Outcome run = Veltorw(c.args);
    EXPECT_EQ(run.exit, 0) << run.err;
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.err, "");
  }
}

TEST_F(Output, WrittenBytesReadBackOnOneLine) {
  const std::string board = "--board emu:" + Path("board.json") + " ";
  ASSERT_EQ(Veltorw(board + "i2c write-block 0x20 1,2,0x0a").exit, 0);
  EXPECT_EQ(Veltorw(board + "i2c read-block 0x20 3").out, "0x01 0x02 0x0a\n");
  ASSERT_EQ(Veltorw(board + "set-name bench-3").exit, 0);
  EXPECT_EQ(Veltorw(board + "name").out, "bench-3\n");
}

// A failure leaves stdout empty whatever the verbosity and says on one stderr line what failed,
// where, the result with its meaning, and the hint when an odd address can be the cause.
TEST_F(Output, FailurePrintsNoValue) {
  struct Case {
    std::string args;
    std::string err;
  } cases[] = {
      {"smbus read-word 0x0D --target 0x55",
       "veltorw: ReadSMBusWord, command 0x0d: no device acknowledged at 0x55 (7-bit 0x2a, read bit set) (result 772); " +
           kHint55 + "\n"},
      {"-v smbus read-word 0x0D --target 0x55",
       "veltorw: ReadSMBusWord, command 0x0d: no device acknowledged at 0x55 (7-bit 0x2a, read bit set) (result 772); " +
           kHint55 + "\n"},
      {"-q i2c read-block 0x10 2 --device 0x51",
       "veltorw: I2CReadBlock: no device acknowledged at 0x51 (7-bit 0x28, read bit set) (result 772); "
       "addresses are 8-bit, the read/write bit included: if 0x51 is a 7-bit address, its 8-bit form is 0xa2; "
       "0x51 has the read bit set: its write form is 0x50\n"},
      // Each number points the way it can be wrong: a 7-bit address typed for the byte, a byte
      // shifted once more.
      {"smbus read-word 0x0D --target 0x0b",
       "veltorw: ReadSMBusWord, command 0x0d: no device acknowledged at 0x0b (7-bit 0x05, read bit set) (result 772); "
       "addresses are 8-bit, the read/write bit included: if 0x0b is a 7-bit address, its 8-bit form is 0x16; "
       "0x0b has the read bit set: its write form is 0x0a\n"},
      {"smbus read-word 0x0D --target 0x2c",
       "veltorw: ReadSMBusWord, command 0x0d: no device acknowledged at 0x2c (7-bit 0x16) (result 772); "
       "addresses are 8-bit, the read/write bit included: if 0x2c is a 7-bit address, its 8-bit form is 0x58; "
       "if 0x2c is 0x16 shifted once more, give 0x16\n"},
      {"smbus read-word 0x0D --target 0xa8",
       "veltorw: ReadSMBusWord, command 0x0d: no device acknowledged at 0xa8 (7-bit 0x54) (result 772); "
       "addresses are 8-bit, the read/write bit included: if 0xa8 is 0x54 shifted once more, give 0x54\n"},
      {"call ReadSMBusWord 0x0D - 0x55",
       "veltorw: ReadSMBusWord: result 772: the adapter reported error 0x93 (no acknowledge)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    const Outcome run = Veltorw(c.args);
    EXPECT_EQ(run.exit, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, c.err);
  }
}

// -v of a bus verb is the transfer in bus terms: where it went in both forms, the bytes in the
// order they travel, the value read as unsigned; the control's view (DISPIDs, signed
// parameters) is `call -v`'s.
TEST_F(Output, VerboseShowsTheTransferOnTheBus) {
  const std::string board = "--board emu:" + Path("board.json") + " -v ";
  ASSERT_EQ(Veltorw(board + "-q smbus write-word 0x40 0x8001").exit, 0);
  struct Case {
    std::string args;
    std::string out;
  } cases[] = {
      {"smbus read-word 0x40",
       "ReadSMBusWord, command 0x40 at 0x16 (7-bit 0x0b)\nbus: S 0x16 W 0x40 Sr 0x17 R 0x01 0x80 P\n"
       "read: word 0x8001 = 32769\n0x8001\nresult 0: success\n"},
      {"smbus write-word 0x41 0xBEEF",
       "WriteSMBusWord, command 0x41 at 0x16 (7-bit 0x0b)\nbus: S 0x16 W 0x41 0xef 0xbe P\nresult 0: success\n"},
      {"smbus send 0x22", "WriteSMBusCmd, command 0x22 at 0x16 (7-bit 0x0b)\nbus: S 0x16 W 0x22 P\nresult 0: success\n"},
      {"smbus write-block 0x40 1,2,3",
       "WriteSMBusBlock, command 0x40 at 0x16 (7-bit 0x0b)\nbus: S 0x16 W 0x40 0x03 0x01 0x02 0x03 P\nresult 0: success\n"},
      {"i2c read-byte 0x10",
       "I2CReadWrite, command 0x10 at 0xa0 (7-bit 0x50)\nbus: S 0xa0 W 0x10 Sr 0xa1 R 0xff P\nread: byte 0xff = 255\n"
       "0xff\nresult 0: success\n"},
      {"i2c-smb read-ncmd 2",
       "ReadI2CBlockNcmdOnSMB at 0x16 (7-bit 0x0b)\nbus: S 0x17 R 0x00 0x01 P\nread: 2 bytes\n0x00 0x01\nresult 0: success\n"},
      {"gpio read 0xFF", "GPIORead\nread: data 0xff = 255\n0xff\nresult 0: success\n"},
      // `call -v` keeps the control's view: the DISPID, the signed value.
      {"call ReadSMBusWord 0x40 - 0x16",
       "method: \"ReadSMBusWord\"\ndispid: 2\nnWord: -32767 (0x8001)\nresult 0: success\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    const Outcome run = Veltorw(board + c.args);
    EXPECT_EQ(run.exit, 0) << run.err;
    EXPECT_EQ(run.out, c.out);
  }
}

TEST_F(Output, QuietPrintsNothingAndVerboseAddsTheDetail) {
  const std::vector<std::string> quiet = {"-q smbus read-word 0x0D", "-q version", "-q program " + kFirmware};
  for (const std::string& args : quiet) {
    SCOPED_TRACE(args);
    const Outcome run = Veltorw(args);
    EXPECT_EQ(run.exit, 0) << run.err;
    EXPECT_EQ(run.out, "");
  }
  const Outcome verbose = Veltorw("-v smbus read-word 0x0D");
  ASSERT_EQ(verbose.exit, 0) << verbose.err;
  EXPECT_EQ(verbose.out,
            "ReadSMBusWord, command 0x0d at 0x16 (7-bit 0x0b)\nbus: S 0x16 W 0x0d Sr 0x17 R 0x32 0x00 P\n"
            "read: word 0x0032 = 50\n0x0032\nresult 0: success\n");
  // `call` is the low-level view: the method, the parameters by name and the result by default.
  const Outcome call = Veltorw("call ReadSMBusWord 0x0D - 0x16");
  ASSERT_EQ(call.exit, 0) << call.err;
  EXPECT_EQ(call.out, "method: \"ReadSMBusWord\"\nnWord: 50 (0x0032)\nresult 0: success\n");
}

// Every outcome is one JSON object on stdout (and nothing else there), with the exit status of
// the text form.
TEST_F(Output, JsonForEveryOutcome) {
  struct Case {
    std::string args;
    int exit;
    std::function<void(const json&)> check;
  } cases[] = {
      {"--json smbus read-word 0x0D", 0,
       [](const json& j) {
         EXPECT_EQ(j.at("word"), 0x32);
         EXPECT_EQ(j.at("result"), 0);
         EXPECT_EQ(j.at("meaning"), "success");
         EXPECT_EQ(j.at("method"), "ReadSMBusWord");
         EXPECT_EQ(j.at("target"), 0x16);
       }},
      {"--json version", 0,
       [](const json& j) {
         EXPECT_EQ(j.at("version"), 0x0300);
         EXPECT_EQ(j.at("revision"), 7);
       }},
      {"--json i2c read-block 0x10 2", 0, [](const json& j) { EXPECT_EQ(j.at("bytes"), json::array({255, 255})); }},
      {"--json boards", 0, [](const json& j) { EXPECT_EQ(j.at("boards"), json::parse(R"([{"name":"emu","selected":true}])")); }},
      {"--json about", 0, [](const json& j) { EXPECT_EQ(j.at("caption"), "About VeltoRW Control"); }},
      {"--json call --list", 0,
       [](const json& j) {
         EXPECT_EQ(j.at("methods").size(), control::DispatchTable().size());
         EXPECT_EQ(j.at("methods")[0].at("name"), control::DispatchTable()[0].name);
       }},
      // A failure: the result, its meaning and the address, but no value.
      {"--json smbus read-word 0x0D --target 0x55", 1,
       [](const json& j) {
         EXPECT_EQ(j.at("result"), link::rc::kAdapterStatus1);
         EXPECT_EQ(j.at("meaning"), kMeaning772);
         EXPECT_EQ(j.at("target"), 0x55);
         EXPECT_EQ(j.at("hint"), kHint55);
         EXPECT_EQ(j.at("message"), "no device acknowledged at 0x55 (7-bit 0x2a, read bit set)");
         EXPECT_EQ(j.at("target_7bit"), 0x2a);
         EXPECT_EQ(j.at("command"), 0x0d);
         EXPECT_FALSE(j.contains("word"));
         EXPECT_FALSE(j.contains("params"));
       }},
      {"--json program /nonexistent/fw.srec", 1,
       [](const json& j) {
         EXPECT_EQ(j.at("result"), 221);
         EXPECT_EQ(j.at("file"), "/nonexistent/fw.srec");
         EXPECT_EQ(j.at("message"), "/nonexistent/fw.srec: no such file");
       }},
      {"--json --board nosuch:thing version", 1,
       [](const json& j) {
         EXPECT_EQ(j.at("error"), "failed");
         EXPECT_NE(j.at("message").get<std::string>().find("nosuch:thing: no such board"), std::string::npos);
       }},
      // Usage errors: ours and CLI11's alike.
      {"--json smbus read-word 0x0D --target zz", 2,
       [](const json& j) {
         EXPECT_EQ(j.at("error"), "usage");
         EXPECT_EQ(j.at("message"), "--target: 'zz' is not a 16-bit number");
       }},
      {"--json smbus read-word", 2,
       [](const json& j) {
         EXPECT_EQ(j.at("error"), "usage");
         EXPECT_EQ(j.at("message"), "CMD is required; see `veltorw smbus read-word --help`");
       }},
      {"--json frobnicate", 2, [](const json& j) { EXPECT_EQ(j.at("error"), "usage"); }},
      {"--json readword", 2,
       [](const json& j) { EXPECT_EQ(j.at("message"), "unknown verb 'readword'; did you mean 'smbus read-word'?"); }},
      {"--json call NoSuchMethod", 2, [](const json& j) { EXPECT_EQ(j.at("error"), "usage"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    const Outcome run = Veltorw(c.args);
    EXPECT_EQ(run.exit, c.exit) << run.err;
    ASSERT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 1) << run.out;
    json j;
    ASSERT_NO_THROW(j = run.Json()) << run.out;
    ASSERT_TRUE(j.is_object());
    c.check(j);
  }
}

// The global options after the verb do what they do before it.
TEST_F(Output, GlobalOptionsAfterTheVerb) {
  struct Case {
    std::string before;
    std::string after;
  } cases[] = {
      {"--json smbus read-word 0x0D", "smbus read-word 0x0D --json"},
      {"-v smbus read-word 0x0D", "smbus read-word -v 0x0D"},
      {"-q version", "version -q"},
      {"--json --board nosuch:thing version", "version --board nosuch:thing --json"},
      {"--json i2c read-block 0x10 2 --device 0x51", "i2c read-block 0x10 2 --json --device 0x51"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.after);
    const Outcome before = Veltorw(c.before);
    const Outcome after = Veltorw(c.after);
    EXPECT_EQ(after.exit, before.exit) << after.err;
    EXPECT_EQ(after.out, before.out);
    EXPECT_EQ(after.err, before.err);
  }
  // After `call` everything is the method's: a --json there is an argument, refused as one, in text.
  const Outcome call = Veltorw("call SetQD5140Name --json 3");
  EXPECT_EQ(call.exit, 2);
  EXPECT_EQ(call.out, "");
  EXPECT_NE(call.err.find("argument 1 (NameDataBlock): '--json' is not a list of bytes"), std::string::npos) << call.err;
  const std::string state = Path("board.json");
  ASSERT_EQ(Veltorw("set-name late --board emu:" + state).exit, 0);
  EXPECT_EQ(Veltorw("name --board emu:" + state).out, "late\n");
}

// A verb's --help describes its arguments and shows its own examples, not the program's.
TEST_F(Output, VerbHelpShowsItsArgumentsAndExamples) {
  struct Case {
    std::string verb;
    std::vector<std::string> shows;
  } cases[] = {
      {"smbus read-word", {"SMBus command code, 0x00..0xFF", "8-bit SMBus address", "veltorw smbus read-word 0x0D"}},
      {"i2c read-block",
       {"Word address in the I2C memory, 0x00..0xFF", "Number of bytes to read, 1..256", "veltorw i2c read-block"}},
      {"gpio read", {"bit n for line n", "veltorw gpio read 0xFF"}},
      {"program", {"veltorw -q program"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.verb);
    const Outcome run = Veltorw(c.verb + " --help");
    EXPECT_EQ(run.exit, 0) << run.err;
    for (const std::string& text : c.shows) EXPECT_NE(run.out.find(text), std::string::npos) << text << "\n" << run.out;
    EXPECT_NE(run.out.find("go before or after the verb"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("Exit status:"), std::string::npos) << "the program's footer:\n" << run.out;
  }
}

}  // namespace
}  // namespace velto::cli::testing
