// The JSON object of each bus verb says which transfer its value came from: the method, the
// command (or word address) and the address in both forms, so objects gathered from a loop
// (jq -s) still tell their registers apart; a file's line is a field of its own.
#include <string>

#include "tests/cli/cli_fixture.h"

namespace velto::cli::testing {
namespace {

using JsonFields = Cli;

TEST_F(JsonFields, EveryBusVerbNamesItsTransfer) {
  struct Case {
    std::string args;
    const char* method;
    int command;      // -1: the verb sends none
    const char* key;  // the address's key, nullptr: the verb has none
    int address;
  };
  const Case cases[] = {
      {"smbus read-word 0x0D", "ReadSMBusWord", 0x0D, "target", 0x16},
      {"smbus read-word 0x0E --target 0x17", "ReadSMBusWord", 0x0E, "target", 0x17},
      {"smbus write-word 0x40 0x1234", "WriteSMBusWord", 0x40, "target", 0x16},
      {"smbus send 0x22", "WriteSMBusCmd", 0x22, "target", 0x16},
      {"smbus read-block 0x40", "ReadSMBusBlock", 0x40, "target", 0x16},
      {"smbus write-block 0x40 1,2,3", "WriteSMBusBlock", 0x40, "target", 0x16},
      {"i2c read-byte 0x10", "I2CReadWrite", 0x10, "device", 0xA0},
      {"i2c write-byte 0x10 0x5a --device 0xA0", "I2CReadWrite", 0x10, "device", 0xA0},
      {"i2c read-block 0x10 2", "I2CReadBlock", 0x10, "device", 0xA0},
      {"i2c write-block 0x10 1,2", "I2CWriteBlock", 0x10, "device", 0xA0},
      {"i2c-smb read 0x20 4", "ReadI2CBlockOnSMB", 0x20, "target", 0x16},
      {"i2c-smb write 0x20 1,2", "WriteI2CBlockOnSMB", 0x20, "target", 0x16},
      {"i2c-smb write-read 0x20 2 1,2", "WriteReadI2CBlockOnSMB", 0x20, "target", 0x16},
      {"i2c-smb read-ncmd 4", "ReadI2CBlockNcmdOnSMB", -1, "target", 0x16},
      {"onewire read HDQ8 0x02", "ReadOneWire", 0x02, nullptr, 0},
      {"gpio read 0xFF", "GPIORead", -1, nullptr, 0},
      // A failure keeps them too.
      {"smbus read-word 0x0D --target 0x55", "ReadSMBusWord", 0x0D, "target", 0x55},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    const Outcome run = Veltorw("--board emu:" + Path("board.json") + " --json " + c.args);
    const json doc = run.Json();
    EXPECT_EQ(doc.at("method"), c.method) << run.out;
    if (c.command < 0) {
      EXPECT_FALSE(doc.contains("command")) << run.out;
    } else {
      EXPECT_EQ(doc.value("command", -1), c.command) << run.out;
    }
    if (c.key != nullptr) {
      EXPECT_EQ(doc.value(c.key, -1), c.address) << run.out;
      EXPECT_EQ(doc.value(std::string(c.key) + "_7bit", -1), c.address >> 1) << run.out;
    }
  }
}

TEST_F(JsonFields, AFileAndItsLineAreFieldsApart) {
  const std::string bad = Path("bad.srec");
  std::ofstream(bad) << "S00600004844521B\nS1130000XX\n";
  for (const std::string verb : {"program ", "compare ", "image ", "call ProgramFromSrec "}) {
    SCOPED_TRACE(verb);
    const Outcome run = Veltorw("--json " + verb + bad);
    EXPECT_EQ(run.exit, 1);
    const json doc = run.Json();
    EXPECT_EQ(doc.at("file"), bad) << run.out;
    EXPECT_EQ(doc.at("line"), 2) << run.out;
    // The text keeps the usual FILE:LINE: form.
    EXPECT_NE(Veltorw(verb + bad).err.find(bad + ":2: result "), std::string::npos);
  }
}

}  // namespace
}  // namespace velto::cli::testing
