// veltorw and qd5140-emu on emulated i2c-dev nodes, as a user runs them: the board list, a word
// through both address bytes, the NACK hint with both address forms, a program refused on an
// SMBus-only bus with the bus's words, and qd5140-emu serving a bus over TCP.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <string>

#include "target/target_commands.h"
#include "tests/cli/cli_fixture.h"
#include "tests/support/emulated_i2c_node.h"

namespace velto::testing {
namespace {

using cli::testing::Cli;
using cli::testing::Outcome;
using cli::testing::Slurp;
using cli::testing::WaitForText;

constexpr int kExitFailed = 1;
constexpr double kDelayScale = 0.01;

class I2cCli : public Cli {
 protected:
  // Call this first in each test: node_ is null until then, and Board() dereferences it.
  void Start(NodeOptions options) {
    node_ = std::make_unique<EmulatedI2cNode>(std::move(options));
    ASSERT_TRUE(node_->ok()) << node_->error();
  }
  // The quotes keep the board name one argument on the command line that Veltorw is given.
  std::string Board() const { return "'" + node_->board() + "'"; }

  std::unique_ptr<EmulatedI2cNode> node_;
};

TEST_F(I2cCli, BoardsListsTheBusWithWhatItCarries) {
  Start({.bus = 5, .adapter_name = "bench controller"});
  const Outcome o = Veltorw("boards");
  ASSERT_EQ(o.exit, 0) << o.err;
  // The match stops inside the parenthesis, so the rest of the description may change without
  // breaking the test.
  EXPECT_NE(o.out.find("i2c:5  bench controller (plain I2C"), std::string::npos) << o.out;
  EXPECT_NE(o.out.find("carries long blocks"), std::string::npos) << o.out;
}

TEST_F(I2cCli, BothAddressBytesReadTheSameWordAndANackNamesBothForms) {
  Start({.bus = 5, .mode = emu::ChipMode::kNormal, .delay_scale = kDelayScale});
  // Both bytes name one device, since the lowest bit is dropped: 0x16 >> 1 and 0x17 >> 1 are both
  // 0x0B. The word read, 0x0ed8, is 3800.
  for (const char* target : {"0x16", "0x17"}) {
    const Outcome o = Veltorw("--board " + Board() + " smbus read-word 0x09 --target " + target);
    EXPECT_EQ(o.exit, 0) << o.err;
    EXPECT_EQ(o.out, "0x0ed8\n") << target;
  }
  // No device sits at 0x30, which is 0x30 >> 1 = 0x18 in 7-bit form; the message must give both,
  // and the bus node too.
  const Outcome nack = Veltorw("--board " + Board() + " smbus read-word 0x09 --target 0x30");
  EXPECT_EQ(nack.exit, kExitFailed);
  EXPECT_NE(nack.err.find("result 772"), std::string::npos) << nack.err;
  EXPECT_NE(nack.err.find("0x30 (7-bit 0x18)"), std::string::npos) << nack.err;
  EXPECT_NE(nack.err.find("veltorw: bus: /dev/i2c-5"), std::string::npos) << nack.err;
}

TEST_F(I2cCli, ProgramOnAnSmbusOnlyBusIsRefusedBeforeAnyErase) {
  Start({.bus = 6, .functions = kSmbusOnlyFunctions, .mode = emu::ChipMode::kFlash, .delay_scale = kDelayScale});
  // A known pattern goes in first, so that an erase would show when word 0 is read back at the
  // end.
  node_->chip().instr_flash().fill(0x2AAAAA);
  const Outcome o = Veltorw("--board " + Board() + " --trace " + Path("trace") + " program " + cli::testing::kFirmware);
  EXPECT_EQ(o.exit, kExitFailed);
  EXPECT_NE(o.err.find("result 97"), std::string::npos) << o.err;
  EXPECT_NE(o.err.find("SMBus blocks of at most 32 bytes"), std::string::npos) << o.err;
  EXPECT_NE(o.err.find("refused before anything is erased"), std::string::npos) << o.err;
  // The erase went out in the trace and came back refused; the chip kept its flash.
  EXPECT_NE(Slurp(Path("trace")).find("put AA 04"), std::string::npos);
  // The trace shows what the host sent and the node's transfers show what reached the bus, so the
  // erase must appear in the first and be absent here.
  for (const NodeTransfer& t : node_->transfers()) EXPECT_NE(t.command, target::EraseInstrFlash) << t.text;
  // Reading rows back needs 96-byte blocks too.
  for (const std::string& verb : {"read-flash --srec " + Path("back.srec"), "compare " + cli::testing::kFirmware}) {
    const Outcome read = Veltorw("--board " + Board() + " " + verb);
    EXPECT_EQ(read.exit, kExitFailed) << verb;
    EXPECT_NE(read.err.find("result 97"), std::string::npos) << verb << ": " << read.err;
  }
  // The chip is shared with the emulated node, so its flash is read under the node's mutex.
  std::lock_guard<std::mutex> lock(node_->mutex());
  EXPECT_EQ(node_->chip().instr_flash()[0], 0x2AAAAAu);
}

// The emulator runs as a child process that reaches the chip through the bus node, while veltorw
// talks to it over TCP.
TEST_F(I2cCli, TheEmulatorServesARealBusOverTcp) {
  Start({.bus = 5, .mode = emu::ChipMode::kNormal, .delay_scale = kDelayScale});
  const std::string out = Path("emu.out");
  const pid_t pid = ::fork();
  if (pid == 0) {
    // No shell quotes here, unlike Board(): execl hands the argument over exactly as it stands.
    const std::string bus = "--bus=" + node_->board();
    // Output goes to a file so that the parent can wait for the listening line and read the port
    // from it.
    freopen(out.c_str(), "w", stdout);
    ::execl(QD5140_EMU_PATH, QD5140_EMU_PATH, bus.c_str(), "--listen", "127.0.0.1:0", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ASSERT_TRUE(WaitForText(out, "listening on 127.0.0.1:")) << Slurp(out);
  const std::string text = Slurp(out);
  const std::string port = text.substr(text.find(':') + 1, text.find('\n') - text.find(':') - 1);
  const Outcome o = Veltorw("--board tcp:127.0.0.1:" + port + " smbus read-word 0x09");
  ::kill(pid, SIGTERM);
  int status = 0;
  ::waitpid(pid, &status, 0);
  EXPECT_EQ(o.exit, 0) << o.err;
  EXPECT_EQ(o.out, "0x0ed8\n");
  // The emulator has to exit by itself with 0 on SIGTERM; a child killed by the signal fails
  // WIFEXITED.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace
}  // namespace velto::testing
