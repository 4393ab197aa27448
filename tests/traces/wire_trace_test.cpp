// Golden wire traces: the exact bytes the host puts to the adapter and gets back, compared with
// the traces checked in under tests/traces/golden, so that a change meant to keep behaviour (a
// move of files, a rework of a layer) is proved to keep every byte on the wire. Each run drives
// the built veltorw against the emulated board at scale 0 (fresh, so the device type and every
// register start the same) with the driver's packet trace: a programming run of the example
// firmware with its parameter and copy files, a read-back of the programmed board, and one call
// of every method of the dispatch table but AboutBox (it shows a box and sends nothing).
//
// A trace is compared in one fixed arrangement: its put lines in their order, then its got lines
// in theirs. The streamed runs put from the caller's thread while the driver frames answers on
// the emulator's side, so where a got line falls between the puts is scheduling, not behaviour;
// within each direction every line and byte is the behaviour and is compared as it is.
//
// Regenerate the golden traces (after a change that is meant to alter the wire) with
//     VELTO_REGENERATE_TRACES=1 ctest --test-dir build -R WireTrace
// and review the diff of tests/traces/golden before committing it.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "control/dispatch_table.h"
#include "link/packet.h"
#include "link/wire.h"
#include "tests/cli/cli_fixture.h"

namespace velto::cli::testing {
namespace {

const std::string kGoldenDir = VELTO_GOLDEN_TRACE_DIR;

bool Regenerating() {
  const char* value = std::getenv("VELTO_REGENERATE_TRACES");
  return value && *value && std::string(value) != "0";
}

// The trace with its put lines first, then its got lines (then any other line), each in order.
std::string PutsThenGots(const std::string& trace) {
  std::string sections[3];
  std::istringstream lines(trace);
  for (std::string line; std::getline(lines, line);) {
    const int section = line.starts_with("put ") ? 0 : line.starts_with("got ") ? 1 : 2;
    sections[section] += line + '\n';
  }
  return sections[0] + sections[1] + sections[2];
}

// The first line where two traces differ, for a message that points at it.
std::string FirstDifference(const std::string& want, const std::string& got) {
  std::istringstream a(want), b(got);
  std::string line_a, line_b;
  for (int line = 1;; ++line) {
    const bool more_a = static_cast<bool>(std::getline(a, line_a));
    const bool more_b = static_cast<bool>(std::getline(b, line_b));
    if (!more_a && !more_b) return "no line differs (line ends?)";
    if (!more_a || !more_b || line_a != line_b) {
      return "line " + std::to_string(line) + ": golden '" + (more_a ? line_a : "<end>") + "', now '" +
             (more_b ? line_b : "<end>") + "'";
    }
  }
}

class WireTrace : public Cli {
 protected:
  // Runs veltorw with the trace on and compares the trace with golden/<name>.trace (or writes it).
  void ExpectGolden(const std::string& name, const std::string& args, int want_exit) {
    const std::string trace = Path(name + ".trace");
    const Outcome run = Veltorw("--trace " + trace + " " + args);
    EXPECT_EQ(run.exit, want_exit) << run.out << run.err;
    const std::string got = PutsThenGots(Slurp(trace));  // empty for a method that sends nothing
    const fs::path golden = fs::path(kGoldenDir) / (name + ".trace");
    if (Regenerating()) {
      std::ofstream(golden, std::ios::binary) << got;
      return;
    }
    ASSERT_TRUE(fs::exists(golden)) << golden << " is missing; regenerate (see the top of this file)";
    const std::string want = Slurp(golden);
    EXPECT_TRUE(want == got) << name << ": " << FirstDifference(want, got);
  }

  std::string StateBoard() const { return "--board 'emu:" + Path("board.json") + "?scale=0'"; }
  static std::string FlashFiles() { return kFirmware + " --param " + kParam + " --copy " + kCopy; }
};

TEST_F(WireTrace, ProgramsTheExampleFirmwareWithItsFiles) {
  ExpectGolden("program", StateBoard() + " program " + FlashFiles(), 0);
}

TEST_F(WireTrace, ReadsBackTheProgrammedBoard) {
  ASSERT_EQ(Veltorw(StateBoard() + " program " + FlashFiles()).exit, 0);
  ExpectGolden("read_back", StateBoard() + " read-flash --srec " + Path("back.srec"), 0);
}

// A packet script of a played delay and a skipped word read, for BlastPackets.
std::string WriteBlastScript(const std::string& path) {
  std::vector<uint8_t> script;
  uint8_t packet[link::kMaxTaggedPacket];
  const uint8_t delay_units = 5;
  link::BuildPacket(packet, link::cmd::kDelay, 1, &delay_units);
  script.insert(script.end(), packet, packet + link::kPacketOverhead + 1);
  const uint8_t read_word[] = {0x16, 0x0D};
  link::BuildPacket(packet, link::cmd::kSmbReadWord, 2, read_word);
  script.insert(script.end(), packet, packet + link::kPacketOverhead + 2);
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(script.data()), script.size());
  return path;
}

struct CallCase {
  const char* method;
  std::string args;
  int exit;
};

std::vector<CallCase> CallCases(const std::string& blast_script) {
  return {
      {"WriteSMBusWord", "0x40 0x1234 0x16", 0},
      {"ReadSMBusWord", "0x0D - 0x16", 0},
      {"WriteSMBusBlock", "0x40 x:010203 3 0x16", 0},
      {"ReadSMBusBlock", "0x40 - - 0x16", 0},
      {"OpenDevice", "'emu?scale=0'", 0},
      {"CloseDevice", "", 0},
      {"GetFreeBoards", "10 - -", 0},
      {"GetAllBoards", "10 - -", 0},
      {"PutPacket", "11 x:AA0100000002160D035500 -", 0},
      {"GetPacket", "10 ref:size:10 -", 0},
      {"WriteSMBusCmd", "0x22 0x16", 0},
      {"I2CReadWrite", "vb_I2C_EE_RD_BYTE 0xA0 0x10 -", 0},
      {"CheckForError", "", 0},
      {"WriteOneWire", "vb_HDQ8 0x02 0x12", 0},
      {"ReadOneWire", "HDQ8 0x02 -", 0},
      {"WriteReadI2CBlockOnSMB", "0x20 2 2 x:0102 - 0x16", 0},
      {"ReadI2CBlockOnSMB", "0x20 - 4 0x16", 0},
      {"WriteI2CBlockOnSMB", "0x20 x:0102 2 0x16", 0},
      {"ReadI2CBlockNcmdOnSMB", "- 4 0x16", 0},
      {"ProgramFromSrec", kFirmware, 0},
      {"ProgramFromSrecWithCfg", kFirmware + " " + kParam + " " + kCopy, 0},
      {"CompareSrecWithCfg", kFirmware + " - -", 3},  // a fresh board holds other firmware
      {"Delay", "10", 0},
      {"I2CReadBlock", "0x10 - 4 0xA0", 0},
      {"I2CWriteBlock", "0x10 x:01020304 4 0xA0", 0},
      {"GetQD5140Version", "- -", 0},
      {"BlastPackets", blast_script, 0},
      {"ProgramFlash", "0x4000 0 size:2048 2048 64 size:32 32 0x17", 0},
      {"ReadFlash", "0x4000 0 - 64 - 32 0x17", 0},
      {"GPIOWrite", "0xFF 0x0F", 0},
      {"GPIORead", "0xFF -", 0},
      {"GPIOMask", "0xF0", 0},
      {"MassEraseOption", "1", 0},
      {"GetQD5140Name", "- -", 0},
      {"SetQD5140Name", "x:414243 3", 0},
      {"ConfigureTarget", "-1 -1 -1 -1 -1 -1 -1 -1 -1 -1 -1 -1", 0},
  };
}

TEST_F(WireTrace, CallsEveryMethodOfTheDispatchTable) {
  const std::string script = WriteBlastScript(Path("script.pkt"));
  std::set<int> dispids = {control::kDispIdAboutBox};
  for (const CallCase& c : CallCases(script)) {
    SCOPED_TRACE(c.method);
    ExpectGolden(std::string("call_") + c.method,
                 "--board 'emu?scale=0' call " + std::string(c.method) + " " + c.args, c.exit);
    const control::MethodInfo* m = control::FindMethodByName(c.method);
    ASSERT_NE(m, nullptr);
    dispids.insert(m->dispid);
  }
  EXPECT_EQ(dispids.size(), control::DispatchTable().size()) << "a method of the table has no traced call";
}

}  // namespace
}  // namespace velto::cli::testing
