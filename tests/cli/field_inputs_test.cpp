// Inputs as the field gives them: read-backs of sizes that are no whole rows, parameter files whose
// lines would not be read as written, inputs that can be read only once or change, names that are
// not UTF-8, a board list on standard input, and sizes past what a read-back can name.
#include <sys/stat.h>

#include <vector>

#include "cli/records/sha256.h"
#include "tests/cli/cli_fixture.h"

namespace velto::cli::testing {
namespace {

class FieldInputs : public Cli {
 protected:
  void SetUp() override {
    Cli::SetUp();
    board_ = "--board emu:" + Path("b.json");
    ASSERT_EQ(Veltorw(board_ + " program " + kFirmware).exit, 0);
  }

  std::string board_;
};

TEST_F(FieldInputs, ReadFlashReturnsExactlyTheWordsAskedForPastWholeRows) {
  ASSERT_EQ(Veltorw(board_ + " read-flash --words 512 --instr-out " + Path("all.bin")).exit, 0);
  const std::string all = Slurp(Path("all.bin"));
  ASSERT_EQ(all.size(), 512u * 3);
  ASSERT_NE(all.substr(0, 96), std::string(96, '\0'));
  for (int words : {1, 5, 31, 33, 40, 63, 511}) {
    SCOPED_TRACE(words);
    const std::string out = Path("part.bin");
    const Outcome run = Veltorw(board_ + " read-flash --words " + std::to_string(words) + " --instr-out " + out);
    ASSERT_EQ(run.exit, 0) << run.err;
    EXPECT_EQ(Slurp(out), all.substr(0, static_cast<size_t>(words) * 3));
  }
}

// Parameter files one line of which the control would not read as it is written.
struct ParamCase {
  const char* name;
  std::string line;  // put in front of the example file's first parameter line
  bool refused;
};

TEST_F(FieldInputs, ParameterLinesThatWouldNotReadAsWrittenAreRefusedWithTheirLine) {
  const std::string original = Slurp(kParam);
  // The first line with a double quote is the first parameter line.
  const size_t first = original.rfind('\n', original.find('"')) + 1;
  const int line_number = static_cast<int>(std::count(original.begin(), original.begin() + first, '\n')) + 1;
  const std::string parameter = "\"Long\",\"1\",\"" + std::string(140, 'x') + "\",4\n";
  const ParamCase cases[] = {
      {"a parameter line past 126 characters", parameter, true},
      {"a parameter line holding a NUL", std::string("\"Nul\",\"1\",\"a\0b\",4\n", 19), true},
      {"a comment line of 126 characters: its line feed would end the list", "*" + std::string(125, 'c') + "\n", true},
      {"a long comment line whose rest holds a quote", "*" + std::string(130, 'c') + "\"x\"\n", true},
      {"a long comment line whose rest is plain text", "*" + std::string(200, 'c') + "\n", false},
      {"a parameter line of 126 characters with its line feed", "\"A\",\"1\",\"" + std::string(113, 'x') + "\",4\n",
       false},
  };
  const std::string param = Path("p.param");
  for (const ParamCase& c : cases) {
    std::string text = original;
    text.insert(first, c.line);
    std::ofstream(param, std::ios::binary | std::ios::trunc) << text;
    for (const std::string& verb : {"program " + kFirmware, "image " + kFirmware, "program --dry-run " + kFirmware}) {
      SCOPED_TRACE(std::string(c.name) + ", " + verb);
      fs::remove(Path("trace.txt"));
      const Outcome run = Veltorw("--trace " + Path("trace.txt") + " " + board_ + " " + verb + " --param " + param);
      const std::string named = "veltorw: " + param + ": " + std::to_string(line_number) + ": the line ";
      if (c.refused) {
        EXPECT_EQ(run.exit, 1);
        EXPECT_NE(run.err.find(named), std::string::npos) << run.err;
        EXPECT_EQ(Slurp(Path("trace.txt")), "");  // nothing sent to the board
      } else {
        EXPECT_EQ(run.exit, 0) << run.err;
      }
    }
  }
}

TEST_F(FieldInputs, AnInputIsReadOnceAndTheLogHashesTheBytesProgrammed) {
  const std::string firmware = Slurp(kFirmware);
  const std::string digest = Sha256Hex(firmware);
  const std::string fifo = Path("fw.fifo");
  const std::string log = Path("runs.jsonl");
  // A named pipe gives its bytes once: every later open of it would wait for a writer that is gone.
  for (const std::string verb : {"program", "program --dry-run", "compare"}) {
    SCOPED_TRACE(verb);
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const Outcome run = Veltorw("--log " + log + " " + board_ + " " + verb + " " + fifo,
                                "(cat " + kFirmware + " >" + fifo + " &) ; timeout 20 ");
    fs::remove(fifo);
    EXPECT_EQ(run.exit, 0) << run.err;
  }
  // Standard input: the digest of what was read from it.
  EXPECT_EQ(Veltorw("--log " + log + " " + board_ + " program -", "", kFirmware).exit, 0);
  std::ifstream lines(log);
  int records = 0;
  for (std::string line; std::getline(lines, line); ++records) {
    const json record = json::parse(line);
    ASSERT_EQ(record["inputs"].size(), 1u) << line;
    EXPECT_EQ(record["inputs"][0]["sha256"], digest) << line;
  }
  EXPECT_EQ(records, 4);
}

TEST_F(FieldInputs, NamesThatAreNotUtf8AreReplacedInJsonAndTheFileStillPrograms) {
  const std::string odd = Path("f\xff.srec");
  fs::copy_file(kFirmware, odd);
  for (const std::string json_flag : {"", "--json "}) {
    SCOPED_TRACE(json_flag);
    const Outcome run = Veltorw(json_flag + board_ + " program '" + odd + "'");
    EXPECT_EQ(run.exit, 0) << run.err;
    if (!json_flag.empty()) {
      EXPECT_EQ(run.Json()["result"], 0) << run.out;
    }
  }
  // Several boards, one of them with such a name: every board's line, the totals and the log.
  const std::string log = Path("runs.jsonl");
  const Outcome line = Veltorw("--json --log " + log + " --board emu --board 'emu:" + Path("b\xfe.json") +
                               "' program '" + odd + "'");
  EXPECT_EQ(line.exit, 0) << line.err;
  const json runs = line.Json();
  ASSERT_TRUE(runs.is_array()) << line.out;
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[1]["board"], "emu:" + Path("b\uFFFD.json")) << line.out;
  std::ifstream lines(log);
  int records = 0;
  for (std::string text; std::getline(lines, text); ++records) EXPECT_EQ(json::parse(text)["result"], 0) << text;
  EXPECT_EQ(records, 2);
}

TEST_F(FieldInputs, BoardsFromStandardInput) {
  std::ofstream(Path("boards.txt")) << "# two fresh boards\nemu\n\nemu\n";
  const Outcome run = Veltorw("--boards - program " + kFirmware, "", Path("boards.txt"));
  EXPECT_EQ(run.exit, 0) << run.err;
  EXPECT_NE(run.out.find("2 boards: 2 succeeded"), std::string::npos) << run.out;
  std::ofstream(Path("none.txt")) << "# none today\n";
  const Outcome none = Veltorw("--boards - program " + kFirmware, "", Path("none.txt"));
  EXPECT_EQ(none.exit, 2);
  EXPECT_NE(none.err.find("--boards: standard input names no board"), std::string::npos) << none.err;
}

TEST_F(FieldInputs, AReadBackTooLargeForItsTagsIsRefusedBeforeItsArraysAreMade) {
  // 2147483647 bytes and words would be some 10 GB of arrays.
  for (const std::string sizes : {"- 2147483647 - 0", "- 0 - 2147483647", "- 2112 - 0", "- 0 - 24640"}) {
    SCOPED_TRACE(sizes);
    const Outcome run = Veltorw(board_ + " call ReadFlash 0x4000 0 " + sizes + " 0x17");
    EXPECT_EQ(run.exit, 1);
    EXPECT_NE(run.err.find("result 238"), std::string::npos) << run.err;
  }
  // The largest sizes the tags name still read.
  EXPECT_EQ(Veltorw(board_ + " -q call ReadFlash 0x4000 0 - 2048 - 24576 0x17").exit, 0);
}

}  // namespace
}  // namespace velto::cli::testing
