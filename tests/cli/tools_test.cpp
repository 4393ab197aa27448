// The tools users reach for: i2c and smbus dump, I2C transfers longer than a packet, "-" for
// standard input and output, read-flash --srec in address order, the boards list, the serial
// line speed and the shell completion script.
#include <unistd.h>

#include <iostream>
#include <regex>
#include <vector>

#include "cli/output/report.h"
#include "tests/cli/cli_fixture.h"

namespace velto::cli::testing {
namespace {

// The binary under test: VELTO_TEST_VELTORW runs these cases against another build of it.
std::string Binary() {
  const char* other = std::getenv("VELTO_TEST_VELTORW");
  return other && *other ? other : VELTORW_PATH;
}

std::string Quoted(const std::string& text) { return "'" + text + "'"; }

// "x:000102..." for the bytes first, first+1, ... (count of them, wrapping at 256).
std::string CountingBytes(int first, int count) {
  std::string text = "x:";
  char two[3];
  for (int i = 0; i < count; ++i) {
    std::snprintf(two, sizeof two, "%02x", (first + i) & 0xFF);
    text += two;
  }
  return text;
}

class Tools : public Cli {
 protected:
  void SetUp() override {
    Cli::SetUp();
    board_ = "--board emu:" + Path("board.json");
  }

  // A shell command line in the test's folder; $V is veltorw, $B the --board option of the test's
  // emulated board (its state kept between runs).
  Outcome Shell(const std::string& line) {
    const std::string out = Path("stdout");
    const std::string err = Path("stderr");
    const std::string script = Path("run.sh");
    std::ofstream(script) << "cd " << Quoted(dir_.string()) << " || exit 99\nV=" << Quoted(Binary()) << "\nB="
                          << Quoted(board_) << "\n{ " << line << "\n} >" << Quoted(out) << " 2>" << Quoted(err) << "\n";
    const int status = std::system(("bash " + Quoted(script)).c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, Slurp(out), Slurp(err)};
  }

  std::string board_;
};

TEST_F(Tools, BlockTransfersLongerThanAPacketRoundTrip) {
  struct Case {
    int addr;
    int len;
  };
  // The whole memory, a packet and one byte more, and a transfer that wraps past 0xFF.
  const Case cases[] = {{0, 256}, {0x10, 99}, {0xF0, 40}};
  for (const Case& c : cases) {
    SCOPED_TRACE("addr " + std::to_string(c.addr) + " len " + std::to_string(c.len));
    const std::string bytes = CountingBytes(c.addr + 7, c.len);
    Outcome w = Shell("$V $B i2c write-block " + std::to_string(c.addr) + " " + bytes);
    ASSERT_EQ(w.exit, 0) << w.err;
    Outcome r = Shell("$V $B --json i2c read-block " + std::to_string(c.addr) + " " + std::to_string(c.len));
    ASSERT_EQ(r.exit, 0) << r.err;
    const json doc = r.Json();
    ASSERT_EQ(doc["bytes"].size(), static_cast<size_t>(c.len));
    for (int i = 0; i < c.len; ++i) EXPECT_EQ(doc["bytes"][i], (c.addr + 7 + i) & 0xFF) << "byte " << i;
  }
}

TEST_F(Tools, LengthsAndAddressesOutOfRangeAreRefusedBeforeAnythingIsSent) {
  const std::string trace = Path("trace");
  const char* lines[] = {
      "i2c read-block 0 0",
      "i2c read-block 0 -1",
      "i2c read-block 0 257",
      "i2c read-block 256 1",
      "i2c write-block 0 -",
      "i2c dump --len 0",
      "i2c dump --start 0xF0 --len 17",
      "i2c dump 0x100",
      "smbus dump --first 5 --last 4",
      "smbus dump --last 0x100",
  };
  for (const char* line : lines) {
    SCOPED_TRACE(line);
    Outcome o = Shell("$V $B --trace " + trace + " " + line);
    EXPECT_EQ(o.exit, kExitUsage) << o.out << o.err;
    EXPECT_FALSE(fs::exists(trace)) << "the board was opened";
  }
  Outcome o = Shell("$V $B i2c write-block 0 " + CountingBytes(0, 257));
  EXPECT_EQ(o.exit, kExitUsage);
  EXPECT_NE(o.err.find("257 bytes"), std::string::npos) << o.err;
}

TEST_F(Tools, I2cDumpShowsTheMemoryAsI2cdumpDoes) {
  ASSERT_EQ(Shell("$V $B i2c write-block 0x1e x:000000ff41427e7f0a00").exit, 0);
  Outcome o = Shell("$V $B i2c dump --start 0x1e --len 10");
  ASSERT_EQ(o.exit, 0) << o.err;
  // The cells outside --start and --len stay blank; 0x00 and 0xFF show as '.', 0x7F and 0x0A as '?'.
  const std::string blank3 = "   ";
  std::string cells14, cells8;
  for (int i = 0; i < 14; ++i) cells14 += blank3;
  for (int i = 0; i < 8; ++i) cells8 += blank3;
  EXPECT_EQ(o.out,
            "     0  1  2  3  4  5  6  7  8  9  a  b  c  d  e  f    0123456789abcdef\n"
            "10:" + cells14 + " 00 00    " + std::string(14, ' ') + "..\n"
            "20: 00 ff 41 42 7e 7f 0a 00" + cells8 + "    ..AB~??." + std::string(8, ' ') + "\n");

  // -o writes the raw bytes and nothing else; - is standard output.
  ASSERT_EQ(Shell("$V $B i2c dump -o raw.bin").exit, 0);
  const std::string raw = Slurp(Path("raw.bin"));
  ASSERT_EQ(raw.size(), 256u);
  EXPECT_EQ(raw.substr(0x20, 7), std::string("\x00\xff\x41\x42\x7e\x7f\x0a", 7));
  Outcome piped = Shell("$V $B i2c dump --start 0x21 --len 4 -o -");
  EXPECT_EQ(piped.exit, 0) << piped.err;
  EXPECT_EQ(piped.out, std::string("\xff\x41\x42\x7e", 4));
}

TEST_F(Tools, SmbusDumpPrintsOneWordRegisterALine) {
  Outcome o = Shell("$V $B smbus dump --first 0x0c --last 0x0f");
  ASSERT_EQ(o.exit, 0) << o.err;
  EXPECT_TRUE(std::regex_match(o.out, std::regex("0x0c: 0x[0-9a-f]{4}\n0x0d: 0x0032\n0x0e: 0x[0-9a-f]{4}\n0x0f: 0x[0-9a-f]{4}\n")))
      << o.out;
  Outcome one = Shell("$V $B smbus read-word 0x0d");
  EXPECT_EQ(one.out, "0x0032\n") << "the dump's word is the one read-word reads: " << one.out;
}

TEST_F(Tools, DashReadsStandardInputAndWritesStandardOutput) {
  struct Case {
    const char* line;
    int exit;
    const char* out_has;  // in stdout, "" for nothing to look for
  };
  const std::string fw = Quoted(kFirmware);
  const Case cases[] = {
      {"cat FW | $V $B program -", kExitOk, "success"},
      {"cat FW | $V $B compare -", kExitOk, "success"},
      {"$V $B compare - < FW", kExitOk, "success"},
      {"cat FW | $V image - | grep -c instr_byte_count", kExitOk, "1"},
      {"cat FW | $V scramble - - | $V unscramble - - | cmp - FW", kExitOk, ""},
      {"cat FW | $V image - --data-out - | wc -c", kExitOk, "2048"},
      {"$V $B read-flash --data-out - | wc -c", kExitOk, "2048"},
      {"$V $B read-flash --instr-out - | wc -c", kExitOk, "73728"},
      {"cat FW | $V image - --instr-out - | wc -c", kExitOk, "2048"},
      {": | $V $B blast -", kExitOk, ""},  // an empty script plays nothing and succeeds, quietly
      {"$V $B read-flash --data-out d.bin --instr-out i.bin >/dev/null && "
       "cat d.bin | $V $B program-flash --data - --instr i.bin", kExitOk, "success"},
      {"$V $B read-flash --data-out - --srec -", kExitUsage, ""},
      {"cat FW | $V $B compare - --param -", kExitUsage, ""},
  };
  for (const Case& c : cases) {
    std::string line = c.line;
    for (size_t at; (at = line.find("FW")) != std::string::npos;) line.replace(at, 2, fw);
    SCOPED_TRACE(line);
    Outcome o = Shell(line);
    EXPECT_EQ(o.exit, c.exit) << o.out << o.err;
    EXPECT_NE(o.out.find(c.out_has), std::string::npos) << o.out << o.err;
  }
  // The report of a verb whose data takes stdout goes to stderr, so the data stays whole.
  Outcome o = Shell("cat " + fw + " | $V scramble - - > s.bin");
  EXPECT_EQ(o.exit, 0) << o.err;
  EXPECT_NE(o.err.find("standard output"), std::string::npos) << o.err;
  EXPECT_FALSE(fs::exists(Path("-"))) << "a file named - was written";
}

TEST_F(Tools, ReadFlashWritesItsRecordsInAscendingAddressOrder) {
  ASSERT_EQ(Shell("$V $B program " + Quoted(kFirmware)).exit, 0);
  Outcome o = Shell("$V $B read-flash --srec - > piped.srec && $V $B read-flash --srec named.srec");
  ASSERT_EQ(o.exit, 0) << o.err;
  uint32_t last = 0;
  std::istringstream lines(Slurp(Path("piped.srec")));
  size_t records = 0;
  for (std::string line; std::getline(lines, line);) {
    if (!line.starts_with("S3")) continue;
    const uint32_t address = static_cast<uint32_t>(std::stoul(line.substr(4, 8), nullptr, 16));
    EXPECT_GE(address, last) << line;
    last = address;
    ++records;
  }
  EXPECT_GT(records, 0u);
  // srecord's own tools read it without a warning and find it the same as the file written by name.
  Outcome info = Shell("srec_info piped.srec && srec_cmp piped.srec named.srec && "
                       "srec_cat piped.srec -o /dev/null");
  EXPECT_EQ(info.exit, 0) << info.err;
  EXPECT_EQ(info.err, "");
  // And it programs back: the target compares equal to it.
  Outcome back = Shell("$V $B compare piped.srec");
  EXPECT_EQ(back.exit, 0) << back.out << back.err;
}

TEST_F(Tools, BoardsListsTheKnownNamesAndTheSerialAdaptersMarkingTheSelectedOne) {
  // A device folder with a by-id name for ttyUSB0 (listed once, by that name) and a ttyACM1.
  const fs::path dev = Path("dev");
  fs::create_directories(dev / "serial" / "by-id");
  for (const char* tty : {"ttyUSB0", "ttyACM1", "ttyS0"}) std::ofstream(dev / tty).put('\n');
  fs::create_symlink("../../ttyUSB0", dev / "serial" / "by-id" / "usb-Velto_QD5140-if00");
  const std::string by_id = "serial:" + (dev / "serial" / "by-id" / "usb-Velto_QD5140-if00").string();
  const std::string acm = "serial:" + (dev / "ttyACM1").string();
  struct Case {
    const char* boards;    // VELTO_BOARDS
    const char* selected;  // VELTO_BOARD
    const char* flags;
    std::string out;
  };
  const Case cases[] = {
      {"", "", "", "emu *\n" + by_id + "\n" + acm + "\n"},
      {"tcp:127.0.0.1:5140,emu,serial:/dev/ttyS3", "tcp:127.0.0.1:5140", "",
       "emu\ntcp:127.0.0.1:5140 *\nserial:/dev/ttyS3\n" + by_id + "\n" + acm + "\n"},
      {",,tcp:h:1,,tcp:h:1", "", "-q", "emu\ntcp:h:1\n" + by_id + "\n" + acm + "\n"},
      {"", "emu:other.json", "", "emu\n" + by_id + "\n" + acm + "\nemu:other.json *\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.boards) + " / " + c.selected);
    Outcome o = Shell("VELTO_DEV_DIR=" + Quoted(dev.string()) + " VELTO_BOARDS=" + Quoted(c.boards) +
                      " VELTO_BOARD=" + Quoted(c.selected) + " $V " + c.flags + " boards");
    EXPECT_EQ(o.exit, 0) << o.err;
    EXPECT_EQ(o.out, c.out);
  }
  Outcome j = Shell("VELTO_DEV_DIR=" + Quoted(Path("none")) + " VELTO_BOARDS=tcp:h:1 VELTO_BOARD=tcp:h:1 $V --json boards");
  EXPECT_EQ(j.Json()["boards"], json::parse(R"([{"name":"emu","selected":false},{"name":"tcp:h:1","selected":true}])"));
}

TEST_F(Tools, VeltoBoardIsTheDefaultAndBoardOverridesIt) {
  ASSERT_EQ(Shell("$V $B i2c write-block 0 x:5a").exit, 0);
  Outcome from_env = Shell("VELTO_BOARD=emu:board.json $V i2c read-byte 0");
  EXPECT_EQ(from_env.out, "0x5a\n") << from_env.out << from_env.err;
  Outcome overridden = Shell("VELTO_BOARD=tcp:127.0.0.1:1 $V $B i2c read-byte 0");
  EXPECT_EQ(overridden.exit, 0) << overridden.err;
}

TEST_F(Tools, SerialBaudIsCheckedAndSetOnTheLine) {
  struct Case {
    const char* options;
    const char* err_has;
  };
  const Case refused[] = {
      {"?baud=12345", "bad baud: '12345' (one of 1200, 2400,"},
      {"?baud=", "bad baud: ''"},
      {"?baud=9600x", "bad baud: '9600x'"},
      {"?speed=9600", "unknown option for a serial board: speed"},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.options);
    Outcome o = Shell("$V --board " + Quoted(std::string("serial:/dev/ttyUSB9") + c.options) + " version");
    EXPECT_EQ(o.exit, kExitFailed);
    EXPECT_NE(o.err.find(c.err_has), std::string::npos) << o.err;
  }
  // An emulated adapter on a pseudo-terminal: the speed asked for is the line's afterwards.
  Outcome o = Shell(
      "$(dirname $V)/../emu/qd5140-emu --pty --scale 0 > emu.out & pid=$!; "
      "for i in $(seq 100); do grep -q '^pty' emu.out && break; sleep 0.05; done; pty=$(awk '/^pty/{print $2}' emu.out); "
      "$V --board \"serial:$pty?baud=4800\" version && stty -F $pty speed; "
      "$V --board \"serial:$pty?baud=115200\" version && stty -F $pty speed; kill $pid");
  EXPECT_EQ(o.exit, 0) << o.err;
  EXPECT_NE(o.out.find("\n4800\n"), std::string::npos) << o.out;
  EXPECT_NE(o.out.find("\n115200\n"), std::string::npos) << o.out;
}

TEST_F(Tools, BashAndZshCompletionCompleteVerbsOptionsMethodsAndBoards) {
  struct Case {
    const char* words;  // after veltorw; the last is the one completed
    const char* reply;
  };
  const Case cases[] = {
      {"sm", "smbus"},
      {"smbus d", "dump"},
      {"i2c dump --s", "--start --serials --serial-start --serial-step --station --spool --strict"},
      {"call ReadSMB", "ReadSMBusWord ReadSMBusBlock"},
      {"--json call GetQD5140V", "GetQD5140Version"},
      {"--board tcp", "tcp:h:1"},
  };
  // zsh runs the script through its bash-completion layer with the words as a zsh array, and
  // matches the reply against the word itself, as compadd does.
  const bool have_zsh = Shell("command -v zsh").exit == 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.words);
    const std::string words = c.words;
    const size_t last_space = words.rfind(' ');
    const std::string args = Quoted(words.substr(0, last_space == std::string::npos ? 0 : last_space)) + " " +
                             Quoted(words.substr(last_space == std::string::npos ? 0 : last_space + 1));
    Outcome o = Shell("VELTO_BOARDS=tcp:h:1 bash -c 'source <(\"$0\" completion bash) && COMP_WORDS=(\"$0\" $1 \"$2\") && "
                      "COMP_CWORD=$(( ${#COMP_WORDS[@]} - 1 )) && _veltorw && echo \"${COMPREPLY[*]}\"' \"$V\" " + args);
    EXPECT_EQ(o.exit, 0) << o.err;
    EXPECT_EQ(o.out, std::string(c.reply) + "\n");
    if (!have_zsh) continue;
    Outcome z = Shell("VELTO_BOARDS=tcp:h:1 zsh -c 'autoload -U compinit && compinit -u -D && source <(\"$0\" completion zsh) && "
                      "COMP_WORDS=(\"$0\" ${=1} \"$2\") && COMP_CWORD=$(( ${#COMP_WORDS} - 1 )) && _veltorw && "
                      "print -r -- ${(M)COMPREPLY:#$2*}' \"$V\" " + args);
    EXPECT_EQ(z.exit, 0) << z.err;
    EXPECT_EQ(z.out, std::string(c.reply) + "\n") << "zsh";
  }
  if (!have_zsh) std::cout << "zsh is not installed: its completion was not run\n";
  Outcome zsh = Shell("$V completion zsh | head -3");
  EXPECT_NE(zsh.out.find("#compdef veltorw"), std::string::npos);
  EXPECT_EQ(Shell("$V completion fish").exit, kExitUsage);
}

}  // namespace
}  // namespace velto::cli::testing
