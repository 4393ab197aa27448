// Errors that say what to do: file errors with the system's reason under the file that failed,
// S-record and configuration errors with their line, board errors with their reason, a
// comparison's difference with where and what, and arguments the adapter cannot carry refused
// with their range before anything reaches the board.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/cli/cli_fixture.h"
#include "tests/support/loopback.h"

namespace velto::cli::testing {
namespace {

using Errors = Cli;

// Entry n holds file line n + 1. A final newline adds no empty last entry, so "a\nb\n" and "a\nb"
// both give two lines; blank lines in between are kept, so counted line numbers stay true.
std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < text.size()) {
    const size_t end = text.find('\n', at);
    lines.push_back(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return lines;
}

// Ends the last line with a newline too, even where the text that was split had none.
std::string JoinLines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

// Sets byte `index` of the record's data (after its count and address) to `value` and makes its
// checksum right again: a good record that says something else.
std::string WithDataByte(const std::string& record, int address_bytes, int index, unsigned value) {
  std::vector<unsigned> bytes;
  // Starts after the two type characters. bytes[0] is then the count, followed by the address, the
  // data and, last, the checksum. A lone trailing character such as a carriage return has no
  // partner and is left out.
  for (size_t i = 2; i + 1 < record.size(); i += 2) bytes.push_back(std::stoul(record.substr(i, 2), nullptr, 16));
  // The 1 skips the count byte: with a 4-byte address, data byte 11 is bytes[16].
  bytes[static_cast<size_t>(1 + address_bytes + index)] = value;
  unsigned sum = 0;
  for (size_t i = 0; i + 1 < bytes.size(); ++i) sum += bytes[i];
  // An S-record checksum is the ones' complement of the low byte of the sum over count, address
  // and data, hence the loop stops before the old checksum. For S70500000000FA the sum is 0x05 and
  // the checksum 0xFA.
  bytes.back() = ~sum & 0xFF;
  std::string text = record.substr(0, 2);
  // Room for two digits and the terminating null, so `value` must not exceed 0xFF: 0x100 would be
  // cut to "10".
  char two[3];
  for (unsigned b : bytes) {
    std::snprintf(two, sizeof two, "%02X", b);
    text += two;
  }
  return text;
}

TEST_F(Errors, SrecordErrorsNameTheLine) {
  std::vector<std::string> lines = SplitLines(Slurp(kFirmware));
  ASSERT_GT(lines.size(), 6u);
  // In an S3 record the type, count and address take 12 characters, so index 14 is the first digit
  // of the second data byte.
  char& digit = lines[5][14];  // a data digit of line 6: its checksum no longer holds
  // The new character is still a hex digit and differs from the old one whatever that was, so the
  // record parses and only its checksum is wrong.
  digit = digit == '0' ? '1' : '0';
  const std::string bad = Path("bad.srec");
  // The temporary stream closes at the end of this statement, so the file is complete before the
  // tool opens it.
  std::ofstream(bad) << JoinLines(lines);
  for (const std::string verb : {"program ", "compare ", "image ", "call ProgramFromSrec "}) {
    SCOPED_TRACE(verb);
    const Outcome run = Veltorw(verb + bad);
    EXPECT_EQ(run.exit, 1);
    EXPECT_NE(run.err.find("veltorw: " + bad + ":6: result 224: "), std::string::npos) << run.err;
  }
  for (const std::string verb : {"program ", "image "}) {
    const Outcome json_run = Veltorw("--json " + verb + bad);
    EXPECT_EQ(json_run.exit, 1);
    EXPECT_EQ(json_run.Json().at("line"), 6) << json_run.out;
  }
}

// A dump of an address where no device answers: every cell XX, one line naming the method and
// the address in both forms, exit 1; the cells that were read stay as they are.
TEST_F(Errors, DumpsShowUnreadableCellsAndNameTheTransferOnce) {
  struct Case {
    std::string args;
    std::string out;  // a piece of stdout
    std::string err;  // the whole of stderr
  } cases[] = {
      {"smbus dump --target 0x55 --first 0x0c --last 0x0d", "0x0c: XXXX\n0x0d: XXXX\n",
       "veltorw: smbus dump: ReadSMBusWord: no device acknowledged at 0x55 (7-bit 0x2a, read bit set) "
       "(2 of 2 unreadable, shown as XX); addresses are 8-bit, the read/write bit included: if 0x55 is a 7-bit "
       "address, its 8-bit form is 0xaa; 0x55 has the read bit set: its write form is 0x54\n"},
      {"i2c dump 0xA2 --len 3", "00: XX XX XX                                           XXX",
       "veltorw: i2c dump: I2CReadBlock: no device acknowledged at 0xa2 (7-bit 0x51) (3 of 3 unreadable, shown as XX); "
       "no other form of 0xa2 is likely: check the device's power, wiring and address pins\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    const Outcome run = Veltorw(c.args);
    EXPECT_EQ(run.exit, 1);
    EXPECT_NE(run.out.find(c.out), std::string::npos) << run.out;
    EXPECT_EQ(run.err, c.err);
  }
  // Lost answers in the middle: the packets read show, the lost one is XX.
  const Outcome partial = Veltorw("i2c dump --len 200", "VELTO_EMU_FAULTS='drop@2' ");
  EXPECT_EQ(partial.exit, 1);
  EXPECT_NE(partial.out.find("00: ff ff"), std::string::npos) << partial.out;
  EXPECT_NE(partial.out.find("60: ff ff XX XX"), std::string::npos) << partial.out;
  EXPECT_NE(partial.err.find("(98 of 200 unreadable, shown as XX)"), std::string::npos) << partial.err;
  const json doc = Veltorw("--json smbus dump --target 0x55 --first 0 --last 0").Json();
  EXPECT_EQ(doc.at("registers")[0].at("result"), 772);
  EXPECT_EQ(doc.at("target_7bit"), 0x2a);
}

TEST_F(Errors, ConfigurationFileErrorsAreReportedUnderTheirOwnName) {
  const std::string param_text = Slurp(kParam);
  const std::string copy_text = Slurp(kCopy);
  std::string wrong_device = param_text;
  // The two texts have the same length, so nothing else in the file moves. If the example file no
  // longer held this text, replace() would throw on npos and the test would fail instead of
  // running with an unchanged file.
  wrong_device.replace(wrong_device.find("Device = 0x0002"), 15, "Device = 0x0009");
  std::string overflow = param_text;
  for (int i = 0; i < 30; ++i) overflow += "\"S\",\"x\",\"\",227\n";  // 99 bytes each: the 21st runs past
  std::string other_format = copy_text;
  other_format.replace(other_format.find("1.00"), 4, "2.00");
  std::string far_copy = copy_text;
  // 0x0900 is 2304, more than the 2048 bytes of the data flash.
  far_copy.replace(far_copy.find("Num = 0x0010"), 12, "Num = 0x0900");
  // Counted before the extra lines were added, so the 21st of them is line param_lines + 21. This
  // holds only while the example file ends with a newline; otherwise the first extra line would
  // join its last one.
  const int param_lines = static_cast<int>(SplitLines(param_text).size());
  // The copy error is expected on the file's last line, so this count is used without an offset.
  const int copy_lines = static_cast<int>(SplitLines(copy_text).size());
  struct Case {
    const char* name;
    const char* option;
    std::string text;  // "" for a file that is not there
    std::string expected;  // after the file's path
  };
  const Case cases[] = {
      {"missing parameter file", "--param", "", ": no such file"},
      {"missing copy file", "--copy", "", ": no such file"},
      {"parameter file of another device", "--param", wrong_device, ": result 236: "},
      {"parameter past the data flash", "--param", overflow, ":" + std::to_string(param_lines + 21) + ": result 229: "},
      {"copy file of another format", "--copy", other_format, ":3: result 230: "},
      {"copy past the data flash", "--copy", far_copy, ":" + std::to_string(copy_lines) + ": result 229: "},
  };
  // The single quotes keep the shell from taking the ? as a file pattern. Naming a state file lets
  // later runs find what an earlier one programmed.
  const std::string board = "--board 'emu:" + Path("board.json") + "?scale=0' ";
  ASSERT_EQ(Veltorw(board + "-q program " + kFirmware).exit, 0);  // word 16 for the copy file
  for (const Case& c : cases) {
    const std::string file = Path(std::string("config") + (std::string(c.option) == "--param" ? ".param" : ".copy"));
    // Cases share two paths, so the previous case's file has to go: a missing-file case writes
    // nothing and would otherwise read the old one.
    fs::remove(file);
    if (!c.text.empty()) std::ofstream(file) << c.text;
    for (const std::string verb : {"program ", "compare "}) {
      SCOPED_TRACE(std::string(c.name) + ", " + verb);
      const Outcome run = Veltorw(board + verb + kFirmware + " " + c.option + " " + file);
      EXPECT_EQ(run.exit, 1);
      // `expected` follows the path directly, with a line number where one line is at fault and
      // without one where the whole file is.
      EXPECT_NE(run.err.find("veltorw: " + file + c.expected), std::string::npos) << run.err;
      EXPECT_EQ(run.err.find(kFirmware), std::string::npos) << run.err;  // never under the firmware's name
    }
  }
}

TEST_F(Errors, AFileThatCannotBeReadGivesTheSystemsReason) {
  // Root reads any file: as root the tool runs as nobody, where setpriv can drop to it.
  std::string as_user;
  // Root passes the permission check, so a file of mode 000 would open and no error would appear.
  if (::geteuid() == 0) {
    if (std::system("command -v setpriv >/dev/null 2>&1") != 0) GTEST_SKIP() << "root reads any file";
    as_user = "setpriv --reuid=65534 --regid=65534 --clear-groups ";
    // The other user must be able to enter the test directory; otherwise the refusal could come
    // from the directory and not from the locked file.
    fs::permissions(dir_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
  }
  const std::string locked = Path("locked.srec");
  fs::copy_file(kFirmware, locked);
  // Takes the owner's rights too, since without root the tool runs as the user who owns the copy.
  fs::permissions(locked, fs::perms::none);
  // In the last case the firmware is readable, so the message must name the parameter file.
  for (const std::string& args : {"program " + locked, "image " + locked, "program " + kFirmware + " --param " + locked}) {
    SCOPED_TRACE(args);
    const Outcome run = Veltorw(args, as_user);
    EXPECT_EQ(run.exit, 1);
    EXPECT_NE(run.err.find("veltorw: " + locked + ": cannot open: Permission denied"), std::string::npos) << run.err;
  }
}

TEST_F(Errors, BoardErrorsGiveTheReason) {
  int port = 0;
  // Listening first yields a port number that was free a moment ago; closing the socket then
  // leaves that port without a listener.
  const int fd = velto::testing::ListenLoopback(port);
  ASSERT_GE(fd, 0);
  ::close(fd);  // nothing listens there now: the connection is refused
  const std::string refused = "tcp:127.0.0.1:" + std::to_string(port);
  struct Case {
    std::string board;
    // Only the start of the message is compared. For the unknown host it ends before the
    // resolver's own words, which differ between systems; names under .invalid are reserved and
    // never resolve.
    std::string reason;
  } cases[] = {
      {refused, "cannot connect: Connection refused"},
      {"tcp:no-such-host.invalid:5000", "cannot find host 'no-such-host.invalid': "},
      {"serial:" + Path("no-such-tty"), "cannot open: No such file or directory"},
      {"nosuch:thing", "no such board"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.board);
    const Outcome run = Veltorw("--board " + c.board + " version");
    EXPECT_EQ(run.exit, 1);
    EXPECT_NE(run.err.find("veltorw: " + c.board + ": " + c.reason), std::string::npos) << run.err;
  }
}

TEST_F(Errors, CompareSaysWhereTheTargetDiffers) {
  const std::string board = "--board 'emu:" + Path("board.json") + "?scale=0' ";
  ASSERT_EQ(Veltorw(board + "-q program " + kFirmware).exit, 0);
  std::vector<std::string> lines = SplitLines(Slurp(kFirmware));
  // The record of instruction words 0 .. 7, from 0x100000.
  const auto first = std::find_if(lines.begin(), lines.end(), [](const std::string& l) { return l.starts_with("S32500100000"); });
  ASSERT_NE(first, lines.end());
  std::string& record = *first;
  // Word 2's low byte (slot byte 3 of the third 4-byte slot) becomes 0x7E.
  const unsigned old_low = std::stoul(record.substr(12 + 2 * 11, 2), nullptr, 16);
  const unsigned old_mid = std::stoul(record.substr(12 + 2 * 10, 2), nullptr, 16);
  const unsigned old_high = std::stoul(record.substr(12 + 2 * 9, 2), nullptr, 16) & 0x3F;
  ASSERT_NE(old_low, 0x7Eu);
  record = WithDataByte(record, 4, 11, 0x7E);
  const std::string changed = Path("changed.srec");
  std::ofstream(changed) << JoinLines(lines);
  char expected[128];
  std::snprintf(expected, sizeof expected, "instruction word 2 at 0x100008 differs: image 0x%06X, target 0x%06X",
                old_high << 16 | old_mid << 8 | 0x7E, old_high << 16 | old_mid << 8 | old_low);

  const Outcome run = Veltorw(board + "compare " + changed);
  EXPECT_EQ(run.exit, 3);
  EXPECT_NE(run.err.find("veltorw: " + changed + ": " + expected), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("1 instruction word of "), std::string::npos) << run.err;
  EXPECT_NE(run.err.find(" and 0 data-flash bytes of "), std::string::npos) << run.err;
  // 11 has two meanings; a comparison that found a difference says only its own.
  EXPECT_NE(run.err.find(": result 11: the target differs from the image\n"), std::string::npos) << run.err;
  EXPECT_EQ(run.err.find("thread"), std::string::npos) << run.err;

  const Outcome same = Veltorw(board + "compare " + kFirmware);
  EXPECT_EQ(same.exit, 0) << same.err;
  EXPECT_EQ(same.err.find("differ"), std::string::npos) << same.err;

  const Outcome json_run = Veltorw(board + "--json compare " + changed);
  EXPECT_EQ(json_run.exit, 3);
  EXPECT_EQ(json_run.err, "");
  const json difference = json_run.Json().at("difference");
  EXPECT_EQ(difference.at("differing_words"), 1);
  EXPECT_EQ(difference.at("differing_bytes"), 0);
  EXPECT_EQ(difference.at("first_word").at("index"), 2);
  EXPECT_EQ(difference.at("first_word").at("address"), 0x100008);
  EXPECT_EQ(difference.at("first_word").at("target"), old_high << 16 | old_mid << 8 | old_low);
  EXPECT_FALSE(difference.contains("first_byte"));
}

TEST_F(Errors, ArgumentsTheAdapterCannotCarryAreRefusedBeforeAnythingIsSent) {
  // 198 hex digits are 99 bytes, one more than a block write takes.
  const std::string too_many = "x:" + std::string(2 * 99, '0');
  struct Case {
    std::string args;
    // Searched for anywhere in the error text, so some cases leave out the verb in front.
    std::string message;
  } cases[] = {
      {"smbus read-word 0x100", "smbus read-word: CMD '0x100' is outside 0 .. 0xFF"},
      {"smbus read-word -1", "CMD '-1' is outside 0 .. 0xFF"},
      {"smbus read-word 0x0D --target 0x116", "--target '0x116' is outside 0 .. 0xFF"},
      {"i2c read-byte 0x100", "i2c read-byte: ADDR '0x100' is outside 0 .. 0xFF"},
      {"i2c read-block 0 0", "LEN '0' is outside 1 .. 256"},
      {"i2c read-block 0 -5", "LEN '-5' is outside 1 .. 256"},
      {"i2c-smb read 0x10 256", "i2c-smb read: LEN '256' is outside 1 .. 255"},
      {"i2c-smb read-ncmd 0", "LEN '0' is outside 1 .. 255"},
      {"smbus write-block 0x10 " + too_many, "smbus write-block: BYTES holds 99 bytes, not 1 .. 98"},
      {"smbus write-block 0x10 ''", "BYTES holds 0 bytes, not 1 .. 98"},
      {"gpio write 0x01 0x100", "gpio write: DATA '0x100' is outside 0 .. 0xFF"},
      {"onewire read HDQ16 0x1FF", "onewire read: CMD '0x1FF' is outside 0 .. 0xFF"},
      {"read-flash --target 0x117", "read-flash: --target '0x117' is outside 0 .. 0xFF"},
      {"read-flash --words 24577", "read-flash: --words '24577' is outside 0 .. 24576"},
      {"read-flash --words -5", "--words '-5' is outside 0 .. 24576"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    const std::string trace = Path("trace.txt");
    // A trace left by the case before would look like a packet sent by this one.
    fs::remove(trace);
    const Outcome run = Veltorw("--trace " + trace + " " + c.args);
    // Exit 2 stands for wrong usage, as against 1 for a run that failed.
    EXPECT_EQ(run.exit, 2);
    EXPECT_NE(run.err.find("veltorw: "), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    EXPECT_FALSE(fs::exists(trace) && fs::file_size(trace) > 0) << Slurp(trace);  // the board never saw a packet
  }
  // The same verbs in range reach the board (so the trace above would have shown a packet).
  const std::string trace = Path("trace.txt");
  fs::remove(trace);
  // 0xFF is the highest value both arguments accept. The command still fails with exit 1, but only
  // after a packet has gone out.
  ASSERT_EQ(Veltorw("--trace " + trace + " smbus read-word 0xFF --target 0xFF").exit, 1);
  EXPECT_GT(fs::file_size(trace), 0u);
}

}  // namespace
}  // namespace velto::cli::testing
