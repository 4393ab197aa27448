// Inputs and outputs of the verbs that are no plain files: one table of bad paths (a directory, a
// device, a named pipe with a writer, a missing or an unreadable file) across every verb that takes
// a file, inputs past the largest size of their format, outputs through a link or onto a full
// device, the termination record and the image's verdict.
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <vector>

#include "tests/cli/cli_fixture.h"
#include "tests/files/file_fixtures.h"

namespace velto::cli::testing {
namespace {

// A verb that takes a file: `{}` in its arguments stands for the path under test.
struct FileVerb {
  const char* name;
  std::string args;
  std::string code;  // "result N" printed for an unreadable file, "" when the verb has no code
  std::string good;  // a file the verb takes, for the pipe row
  int good_exit;
};

// A kind of path: how to make it, what the message says of it, and whether the verb goes on.
struct PathKind {
  const char* name;
  std::function<std::string(const FileVerb&)> make;
  std::string says;  // "" for the pipe, which is read as a stream
  bool root_skips = false;
};

std::string Substitute(std::string args, const std::string& path) {
  return args.replace(args.find("{}"), 2, path);
}

class InputPaths : public Cli {
 protected:
  void SetUp() override {
    Cli::SetUp();
    const std::string board = "--board emu:" + Path("src.json");
    ASSERT_EQ(Veltorw(board + " program " + kFirmware).exit, 0);
    ASSERT_EQ(Veltorw(board + " read-flash --words 512 --data-out " + Path("d.bin") + " --instr-out " + Path("i.bin")).exit, 0);
    ASSERT_EQ(Veltorw("scramble " + kFirmware + " " + Path("fw.qz")).exit, 0);
    std::ofstream(Path("empty.pkt")).close();
    fs::create_directory(Path("folder"));
  }

  std::vector<FileVerb> Verbs() const {
    const std::string out = Path("out.srec");
    return {
        {"program", "program {}", "result 221", kFirmware, 0},
        {"compare", "compare {}", "result 221", kFirmware, 3},
        {"image", "image {}", "result 221", kFirmware, 0},
        {"program --param", "program " + kFirmware + " --param {}", "result 227", kParam, 0},
        {"program --copy", "program " + kFirmware + " --copy {}", "result 227", kCopy, 0},
        {"image --param", "image " + kFirmware + " --param {}", "result 227", kParam, 0},
        {"blast", "blast {}", "result 100", Path("empty.pkt"), 0},
        {"call BlastPackets", "call BlastPackets {}", "result 100", Path("empty.pkt"), 0},
        {"scramble", "scramble {} " + out, "", kFirmware, 0},
        {"unscramble", "unscramble {} " + out, "", Path("fw.qz"), 0},
        {"program-flash --data", "program-flash --data {} --instr " + Path("i.bin"), "", Path("d.bin"), 0},
        {"program-flash --instr", "program-flash --data " + Path("d.bin") + " --instr {}", "", Path("i.bin"), 0},
    };
  }

  std::vector<PathKind> Kinds() {
    return {
        {"directory", [this](const FileVerb&) { return Path("folder"); }, "is a directory, not a file"},
        {"/dev/zero", [](const FileVerb&) { return std::string("/dev/zero"); }, "is a device, not a file"},
        {"/dev/null", [](const FileVerb&) { return std::string("/dev/null"); }, "is a device, not a file"},
        {"missing", [this](const FileVerb&) { return Path("missing"); }, "no such file"},
        {"unreadable",
         [this](const FileVerb& v) {
           fs::copy_file(v.good, Path("unreadable"), fs::copy_options::overwrite_existing);
           fs::permissions(Path("unreadable"), fs::perms::none);
           return Path("unreadable");
         },
         "cannot open: Permission denied", /*root_skips=*/true},
        {"named pipe with a writer",
         [this](const FileVerb&) {
           fs::remove(Path("pipe"));
           EXPECT_EQ(::mkfifo(Path("pipe").c_str(), 0600), 0);
           return Path("pipe");
         },
         ""},
    };
  }
};

TEST_F(InputPaths, EveryFileInputRefusesWhatIsNoFileAndReadsAPipe) {
  for (const PathKind& kind : Kinds()) {
    if (kind.root_skips && ::geteuid() == 0) continue;  // root reads a file of mode 000
    for (const FileVerb& verb : Verbs()) {
      SCOPED_TRACE(std::string(verb.name) + " on " + kind.name);
      const std::string path = kind.make(verb);
      const std::string trace = Path("trace.txt");
      fs::remove(trace);
      const bool pipe = kind.says.empty();
      // The writer gives up after a while if the verb never opens the pipe.
      const std::string writer = pipe ? "timeout 20 sh -c 'cat " + verb.good + " > " + path + "' & " : "";
      const Outcome run =
          Veltorw("--trace " + trace + " " + Substitute(verb.args, path), writer);  // a fresh board each run
      if (pipe) {
        EXPECT_EQ(run.exit, verb.good_exit) << run.err;
        continue;
      }
      EXPECT_EQ(run.exit, 1) << run.out << run.err;
      EXPECT_NE(run.err.find("veltorw: " + path + ": " + kind.says), std::string::npos) << run.err;
      if (!verb.code.empty()) {
        EXPECT_NE(run.err.find(path + ": " + verb.code + ": "), std::string::npos) << run.err;
      }
      // Nothing reached the board: no erase of a target for a file that was never read.
      EXPECT_EQ(Slurp(trace), "");
    }
  }
}

TEST_F(InputPaths, InputsPastTheLargestSizeOfTheirFormatAreRefused) {
  const auto sized = [this](const std::string& name, size_t bytes) {
    std::ofstream(Path(name), std::ios::binary) << std::string(bytes, '\x11');
    return Path(name);
  };
  struct Case {
    std::string args;
    std::string says;
  } cases[] = {
      {"program-flash --data " + sized("d.big", 2049) + " --instr " + Path("i.bin"), "larger than the 2048 bytes"},
      {"program-flash --data " + Path("d.bin") + " --instr " + sized("i.big", 0x18001), "larger than the 98304 bytes"},
      {"scramble " + sized("s.big", 4 * 1024 * 1024 + 1) + " " + Path("o"), "larger than the 4194304 bytes"},
      {"unscramble " + Path("s.big") + " " + Path("o"), "larger than the 4194304 bytes"},
      {"program " + Path("s.big"), "larger than the 4194304 bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    const Outcome run = Veltorw(c.args);
    EXPECT_EQ(run.exit, 1);
    EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
  }
  EXPECT_FALSE(fs::exists(Path("o")));
}

TEST_F(InputPaths, OutputsNeverFollowALinkNorReplaceADevice) {
  const std::string victim = Path("victim");
  std::ofstream(victim) << "keep me";
  fs::create_symlink(victim, Path("out.srec.part"));  // the scrambler's old temporary name
  ASSERT_EQ(Veltorw("scramble " + kFirmware + " " + Path("out.srec")).exit, 0);
  EXPECT_EQ(Slurp(victim), "keep me");

  fs::create_symlink(victim, Path("link"));
  const std::string full = files::testing::FullDevice(dir_.string());
  const std::string board = "--board emu:" + Path("board.json") + " ";
  for (const std::string& verb : {"scramble " + kFirmware + " {}", board + "read-flash --words 64 --srec {}",
                                 board + "read-flash --words 64 --data-out {}", "image " + kFirmware + " --instr-out {}"}) {
    SCOPED_TRACE(verb);
    Outcome run = Veltorw(Substitute(verb, Path("link")));
    EXPECT_EQ(run.exit, 1);
    EXPECT_NE(run.err.find(Path("link") + ": is a symbolic link"), std::string::npos) << run.err;
    EXPECT_EQ(Slurp(victim), "keep me");
    run = Veltorw(Substitute(verb, full));
    EXPECT_EQ(run.exit, 1);
    EXPECT_NE(run.err.find(full + ": cannot write: No space left on device"), std::string::npos) << run.err;
    EXPECT_EQ(fs::status(full).type(), fs::file_type::character);
  }
  for (const auto& entry : fs::directory_iterator(dir_)) EXPECT_NE(entry.path().extension(), ".tmp") << entry.path();
}

// S-record files that are no whole image, judged before the board is touched by every verb that
// takes one: what is said, the exit status, and whether anything reached the board.
struct ImageCase {
  const char* name;
  std::function<std::string(std::string)> make;  // the file's text from the example firmware's
  std::string flags;
  std::string says;  // on stderr, after "veltorw: FILE"
  bool loads;        // the verb goes on to its run (exit 0, or 3 for compare on a fresh board)
};

TEST_F(InputPaths, ImagesThatAreNotWholeAreRefusedBeforeTheBoardIsTouched) {
  auto cut = [](std::string text) { return text.erase(text.rfind("S7")); };
  const ImageCase cases[] = {
      {"cut short", cut, "", ": no termination record: the file may be cut short (--allow-unterminated accepts it)", false},
      {"cut short, strict", cut, "--strict", ": no termination record", false},
      {"cut short, allowed", cut, "--allow-unterminated",
       ": no termination record: the file may be cut short (accepted with --allow-unterminated)", true},
      {"empty", [](std::string) { return std::string(); }, "--allow-unterminated", ": holds no data record", false},
      {"header alone", [](std::string t) { return t.substr(0, t.find('\n') + 1); }, "--allow-unterminated",
       ": holds no data record", false},
      {"termination alone", [](std::string) { return std::string("S70500000000FA\n"); }, "", ": holds no data record",
       false},
      {"termination with a bad checksum", [](std::string t) { return t.replace(t.rfind("FA"), 2, "FB"); }, "",
       ":75: result 224: an S-record checksum does not match", false},
      {"whole", [](std::string t) { return t; }, "", "", true},
  };
  const std::string board = "--board emu";  // fresh at every run: compare finds other firmware
  const std::string file = Path("image.srec");
  for (const ImageCase& c : cases) {
    std::ofstream(file, std::ios::trunc) << c.make(Slurp(kFirmware));
    for (const std::string verb : {"program", "program --dry-run", "compare", "image"}) {
      SCOPED_TRACE(std::string(c.name) + ", " + verb);
      fs::remove(Path("trace.txt"));
      const Outcome run = Veltorw(c.flags + " --trace " + Path("trace.txt") + " " + board + " " + verb + " " + file);
      const int loaded_exit = verb == "compare" ? 3 : 0;
      EXPECT_EQ(run.exit, c.loads ? loaded_exit : 1) << run.err;
      if (c.says.empty()) {
        EXPECT_EQ(run.err.find("termination"), std::string::npos) << run.err;
        EXPECT_EQ(run.err.find("data record"), std::string::npos) << run.err;
      } else {
        EXPECT_NE(run.err.find("veltorw: " + file + c.says), std::string::npos) << run.err;
      }
      if (!c.loads) {
        EXPECT_EQ(Slurp(Path("trace.txt")), "");  // nothing sent to the board
      }
    }
  }
}

TEST_F(InputPaths, ImageJudgesRepeatedAddressesAsProgrammingDoes) {
  // srec_cat lays the same 2048 instruction bytes out 49 times over: 100,352 bytes counted,
  // more than the 0x18000-byte buffer, all at addresses that fit it.
  ASSERT_EQ(std::system(("srec_cat " + kFirmware + " -exclude 0 0x100000 -o " + Path("one.srec") +
                         " -address-length=4 >/dev/null 2>&1").c_str()),
            0);
  std::string once = Slurp(Path("one.srec"));
  std::string records;
  for (size_t at = 0; (at = once.find("S3", at)) != std::string::npos; at += 2) {
    records += once.substr(at, once.find('\n', at) + 1 - at);
  }
  std::string repeated;
  for (int i = 0; i < 49; ++i) repeated += records;
  std::ofstream(Path("repeated.srec")) << repeated << "S70500000000FA\n";
  for (const std::string verb : {"image", "program"}) {
    SCOPED_TRACE(verb);
    const Outcome run = Veltorw(verb + " " + Path("repeated.srec"));
    EXPECT_EQ(run.exit, 1);
    EXPECT_NE(run.err.find(Path("repeated.srec") + ": result 237: "), std::string::npos) << run.err;
  }
}

}  // namespace
}  // namespace velto::cli::testing
