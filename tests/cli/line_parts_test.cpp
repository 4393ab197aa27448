// The pieces of a run on several boards and of the run log: SHA-256 against sha256sum, the
// children's command lines, the boards file, and `veltorw log` choosing and showing records.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

#include "cli/line/line_args.h"
#include "cli/line/line_values.h"
#include "cli/records/serial_source.h"
#include "cli/output/report.h"
#include "cli/records/sha256.h"
#include "tests/cli/cli_fixture.h"

namespace velto::cli::testing {
namespace {

// What sha256sum says of `path`.
std::string Sha256sum(const std::string& path) {
  // The deleter closes the pipe on both return paths and is not called for a null pointer. The
  // quotes let the path hold spaces, but not a single quote.
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(("sha256sum '" + path + "'").c_str(), "r"), ::pclose);
  // Holds 64 hex digits and the null; %64s stops at the blank before the file name.
  char digest[65] = "";
  if (!pipe || std::fscanf(pipe.get(), "%64s", digest) != 1) return "";
  return digest;
}

class Sha256 : public Cli {};

TEST_F(Sha256, AgreesWithSha256sum) {
  // The example files, and lengths about the block and padding boundaries.
  std::vector<std::string> files = {kFirmware, kParam, kCopy};
  // SHA-256 works on 64-byte blocks and its padding needs at least 9 bytes. 55 bytes therefore
  // still fit one block while 56 need a second; 119 and 120 are the same step from two blocks to
  // three.
  for (size_t size : {0, 1, 3, 55, 56, 57, 63, 64, 65, 119, 120, 128, 1000}) {
    std::string bytes;
    // The cast keeps the low 8 bits, so the longer inputs also hold a zero byte: at i = 73 the
    // value is 512. Hashing that stopped at a null would show up here.
    for (size_t i = 0; i < size; ++i) bytes.push_back(static_cast<char>(i * 7 + 1));
    files.push_back(Path("bytes" + std::to_string(size)));
    std::ofstream(files.back(), std::ios::binary) << bytes;
  }
  for (const std::string& f : files) {
    const std::string expected = Sha256sum(f);
    // Sha256sum returns an empty text when the tool cannot be run, and this stops the test with
    // the file's name.
    ASSERT_EQ(expected.size(), 64u) << f;
    EXPECT_EQ(Sha256Hex(Slurp(f)), expected) << f;
  }
}

TEST(LineArgs, EachChildGetsTheCommandLessTheParentsOwnOptions) {
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> rest;  // after the child's own options
  };
  const Case cases[] = {
      {{"--board", "a", "--board=b", "--jobs", "2", "--retries=1", "program", "fw.srec"}, {"program", "fw.srec"}},
      {{"--json", "--progress", "bar", "--log", "l.jsonl", "compare", "fw.srec", "--param", "p"},
       {"compare", "fw.srec", "--param", "p"}},
      {{"--boards", "list.txt", "read-flash", "--srec", "back-{n}.srec", "--data-out", "{board}.bin"},
       {"read-flash", "--srec", "back-3.srec", "--data-out", "tcp_127.0.0.1_5001.bin"}},
      {{"-v", "--trace", "t-{n}.trace", "program", "--", "--json"}, {"-v", "--trace", "t-3.trace", "program", "--", "--json"}},
      // The values to set are the child's to fill: it knows its serial number too.
      {{"--serials", "s.json", "program", "fw.srec", "--set", "SN={board}-{n}", "--set=X={serial}"},
       {"--serials", "s.json", "program", "fw.srec", "--set", "SN={board}-{n}", "--set=X={serial}"}},
  };
  for (const Case& c : cases) {
    const auto child = ChildArguments(c.args, "tcp:127.0.0.1:5001", 3, 2);
    std::vector<std::string> expected = {"--board", "tcp:127.0.0.1:5001", "--progress", "json", "--outcome-fd", "3",
                                         "--try", "2", "--line-n", "3"};
    expected.insert(expected.end(), c.rest.begin(), c.rest.end());
    EXPECT_EQ(child, expected);
  }
}

TEST(LineValues, PlaceholdersAreFilledForTheBoardsRun) {
  const RunPlaces places{int64_t{42}, "tcp:127.0.0.1:5001", 3, "2027-01-03", "st-2"};
  struct Case {
    std::string text;
    std::optional<std::string> filled;  // nullopt: refused
  };
  const Case cases[] = {
      {"VR-{serial}", "VR-42"},
      {"{serial:06}", "000042"},
      {"{serial:01}", "42"},
      {"{board}/{n}/{date}/{station}", "tcp:127.0.0.1:5001/3/2027-01-03/st-2"},
      {"no places, {braces", "no places, {braces"},
      {"{serial:6}", std::nullopt},   // a width is written with its zero
      {"{serial:021}", std::nullopt},
      {"{serial:0x}", std::nullopt},
      {"{serail}", std::nullopt},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_EQ(FillPlaces(c.text, places, &error), c.filled) << c.text;
    if (!c.filled) {
      EXPECT_FALSE(error.empty()) << c.text;
    }
  }
  RunPlaces without = places;
  without.serial.reset();
  std::string error;
  EXPECT_EQ(FillPlaces("{serial}", without, &error), std::nullopt);
  EXPECT_NE(error.find("--serials"), std::string::npos) << error;
}

TEST(LineValues, AConnectionsPasswordIsNeverShown) {
  const std::pair<std::string, std::string> cases[] = {
      {"postgresql://line:s3cret@db.example:5432/line", "postgresql://line@db.example:5432/line"},
      {"postgres://line:s3cret@db/line?sslmode=require&password=s3cret", "postgres://line@db/line?sslmode=require"},
      {"postgresql://db/line?password=s3cret", "postgresql://db/line"},
      {"postgresql:///line?host=/run/pg&port=5433", "postgresql:///line?host=/run/pg&port=5433"},
      {"sqlite:/srv/line.db", "sqlite:/srv/line.db"},
  };
  for (const auto& [source, shown] : cases) EXPECT_EQ(ShownSource(source), shown) << source;
}

TEST(LineArgs, BoardNamesBecomeFileNamePieces) {
  EXPECT_EQ(BoardFileName("tcp:127.0.0.1:5001"), "tcp_127.0.0.1_5001");
  // Each colon, slash, question mark and equals sign turns into one underscore, so ":/" gives two.
  // Dots stay.
  EXPECT_EQ(BoardFileName("serial:/dev/ttyUSB0?baud=9600"), "serial__dev_ttyUSB0_baud_9600");
  EXPECT_EQ(FillBoard("{board}-{n}-{n}.srec", "emu", 12), "emu-12-12.srec");
  EXPECT_TRUE(NamesEachBoard("back-{n}.srec"));
  // An unknown placeholder does not count: every board would write to the same file.
  EXPECT_FALSE(NamesEachBoard("back-{x}.srec"));
}

TEST(LineArgs, OutputsThatWouldGiveTwoBoardsOneFileAreFound) {
  struct Case {
    std::vector<std::string> outputs;
    std::vector<std::string> boards;
    std::string clash;  // a part of the reason; "" for none
  };
  const Case cases[] = {
      {{"rb-{board}.srec"}, {"emu:x/y.json", "emu:x_y.json"}, "one file, rb-emu_x_y.json.srec, to the boards"},
      {{"rb-{n}.srec"}, {"emu:x/y.json", "emu:x_y.json"}, ""},
      {{"{board}.bin"}, {"tcp:127.0.0.1:5001", "tcp:127.0.0.1:5002"}, ""},
      {{"{board}.bin"}, {"emu", "emu"}, "to the boards emu and emu"},
      {{"out/{n}.bin", "out//{n}.bin"}, {"a", "b"}, "the outputs 'out/{n}.bin' and 'out//{n}.bin' give"},
      {{"back.srec"}, {"a", "b"}, "needs {board} or {n}"},
  };
  for (const Case& c : cases) {
    const auto clash = OutputsClash(c.outputs, c.boards);
    if (c.clash.empty()) {
      EXPECT_FALSE(clash) << *clash;
    } else {
      ASSERT_TRUE(clash) << c.clash;
      EXPECT_NE(clash->find(c.clash), std::string::npos) << *clash;
    }
  }
}

class BoardsFile : public Cli {};

TEST_F(BoardsFile, OneNameALineWithoutCommentsOrBlanks) {
  const std::string path = Path("boards.txt");
  // Covers a comment, blanks and a tab around names, a carriage return before the newline, an
  // empty line, and a last line without a newline.
  std::ofstream(path) << "# station 3\n tcp:127.0.0.1:5001 \r\n\n\tserial:/dev/ttyUSB0\n#emu\nemu";
  std::string error;
  const auto boards = ReadBoardsFile(path, &error);
  ASSERT_TRUE(boards) << error;
  EXPECT_EQ(*boards, (std::vector<std::string>{"tcp:127.0.0.1:5001", "serial:/dev/ttyUSB0", "emu"}));
  // A missing file gives an empty result and puts its name into `error`.
  EXPECT_FALSE(ReadBoardsFile(Path("none.txt"), &error));
  EXPECT_NE(error.find("none.txt"), std::string::npos) << error;
}

using DescriptorLimit = Cli;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

// veltorw run under a descriptor limit, with only the standard descriptors below it (whatever the
// test runner left open is closed first) and the shell's own redirections made before it.
std::string UnderLimit(int descriptors) {
  return "sh -c 'exec 3>&- 4>&- 5>&- 6>&- 7>&- 8>&- 9>&-; ulimit -n " + std::to_string(descriptors) +
         " && exec \"$0\" \"$@\"' ";
}

// Under a low `ulimit -n` the line runs as many boards at once as the limit lets it hold pipes
// for, and every board succeeds; a process that has run out of descriptors says so.
TEST_F(DescriptorLimit, ALowLimitSlowsTheLineDownAndRunningOutIsNamed) {
  const std::string list = Path("boards.txt");
  {
    std::ofstream boards(list);
    for (int n = 1; n <= 12; ++n) boards << "emu:" << Path("b" + std::to_string(n) + ".json") << "\n";
  }
  const Outcome line = Veltorw("--boards " + list + " read-flash --words 64 --data-out " + Path("{n}.bin"), UnderLimit(24));
  EXPECT_EQ(line.exit, kExitOk) << line.err;
  EXPECT_NE(line.out.find("12 boards: 12 succeeded, 0 failed"), std::string::npos) << line.out;
  EXPECT_NE(line.err.find("boards at once: the limit of open files"), std::string::npos) << line.err;

  std::vector<std::pair<int, std::string>> out_of_descriptors = {
      {10, "--board emu:" + Path("x.json") + " --board emu:" + Path("y.json") + " read-flash --words 64 "
                         "--data-out " + Path("{n}.bin")},
  };
  // Room for the board's lock file, none for the state file itself; too few for a sanitizer's own
  // runtime, which opens files as it checks.
  if (!kSanitized) out_of_descriptors.push_back({4, "--board emu:" + Path("z.json") + " version"});
  for (const auto& [limit, args] : out_of_descriptors) {
    const Outcome o = Veltorw(args, UnderLimit(limit));
    EXPECT_EQ(o.exit, kExitFailed) << limit << args;
    EXPECT_NE(o.err.find("Too many open files"), std::string::npos) << limit << args << "\n" << o.err;
  }
}

class LogVerb : public Cli {
 protected:
  void SetUp() override {
    Cli::SetUp();
    // Builds one log line. Any exit other than 0 gets result 772 and its meaning, so `exit` alone
    // decides whether the record counts as failed.
    auto record = [](const char* start, const char* board, int exit, int try_number) {
      return json{{"start", start}, {"end", start}, {"host", "station"}, {"board", board}, {"verb", "program"},
                  {"inputs", json::array({{{"file", "fw.srec"}, {"sha256", std::string(64, 'a')}}})},
                  {"device_type", "0x0202"}, {"word16_before", "0x020110"}, {"word16_after", "0x020120"},
                  {"result", exit == 0 ? 0 : 772}, {"meaning", exit == 0 ? "success" : "adapter error"},
                  {"exit", exit}, {"duration_s", 1.5}, {"try", try_number}}
          .dump();
    };
    std::ofstream(Path("line.jsonl")) << record("2026-12-24T23:59:59.999Z", "tcp:h:1", 0, 1) << "\n"
                                      << record("2026-12-25T08:00:00.000Z", "tcp:h:2", 1, 1) << "\n"
                                      << "{\"board\": \"torn" << "\n"
                                      << record("2026-12-25T08:00:01.000Z", "tcp:h:2", 0, 2) << "\n";
  }
  // Returns "board#try" for each chosen record, since the try number is what tells the two records
  // of tcp:h:2 apart.
  std::vector<std::string> BoardsAndTries(const std::string& args) {
    const Outcome o = Veltorw("--json log " + Path("line.jsonl") + " " + args);
    EXPECT_EQ(o.exit, kExitOk) << o.err;
    // The torn line is reported by its number and skipped, whatever the filter, and the verb still
    // succeeds.
    EXPECT_NE(o.err.find("line.jsonl: 3: not a run record"), std::string::npos) << o.err;
    std::vector<std::string> chosen;
    for (const json& r : o.Json()) chosen.push_back(r["board"].get<std::string>() + "#" + std::to_string(r["try"].get<int>()));
    return chosen;
  }
};

TEST_F(LogVerb, ChoosesBySinceBoardAndFailure) {
  // A shortened time means the start of its day or minute, and a record exactly at that time is
  // included: T08:00 keeps the one at 08:00:00.000, while 08:00:00.5 drops it. Filters given
  // together must all match, so the last case is empty.
  const std::pair<std::string, std::vector<std::string>> cases[] = {
      {"", {"tcp:h:1#1", "tcp:h:2#1", "tcp:h:2#2"}},
      {"--since 2026-12-25", {"tcp:h:2#1", "tcp:h:2#2"}},
      {"--since 2026-12-25T08:00:00.5Z", {"tcp:h:2#2"}},
      {"--since 2026-12-25T08:00", {"tcp:h:2#1", "tcp:h:2#2"}},
      {"--board tcp:h:1", {"tcp:h:1#1"}},
      {"--failed", {"tcp:h:2#1"}},
      {"--failed --board tcp:h:1", {}},
  };
  for (const auto& [args, expected] : cases) EXPECT_EQ(BoardsAndTries(args), expected) << args;
}

TEST_F(LogVerb, PrintsATableAndRefusesABadTime) {
  const Outcome o = Veltorw("log " + Path("line.jsonl") + " --board tcp:h:2");
  ASSERT_EQ(o.exit, kExitOk) << o.err;
  std::istringstream lines(o.out);
  std::string header, first, second, extra;
  std::getline(lines, header);
  std::getline(lines, first);
  std::getline(lines, second);
  EXPECT_FALSE(std::getline(lines, extra));
  EXPECT_EQ(header.rfind("START", 0), 0u) << header;
  for (const char* cell : {"tcp:h:2", "program", "result 772: adapter error", "1.5 s", "0x0202", "0x020110", "0x020120",
                           "station", "fw.srec@aaaaaaaaaaaa"}) {
    EXPECT_NE(first.find(cell), std::string::npos) << cell << "\n" << first;
  }
  EXPECT_NE(second.find("result 0: success"), std::string::npos) << second;

  for (const char* bad : {"yesterday", "2026-12-25T9:00", "25.12.2026", "2026-13-45", "2026-02-29", "2026-12-25T24:00",
                          "2026-12-25T09:60", "2026-12-25T09:30:60"}) {
    const Outcome refused = Veltorw("log " + Path("line.jsonl") + " --since " + bad);
    EXPECT_EQ(refused.exit, kExitUsage) << bad;
    EXPECT_NE(refused.err.find("--since"), std::string::npos) << refused.err;
  }
  EXPECT_EQ(Veltorw("log " + Path("none.jsonl")).exit, kExitFailed);
  EXPECT_EQ(Veltorw("log " + Path("line.jsonl") + " --since 2028-02-29T23:59:59").exit, kExitOk);
}

// A log is outside input: its text never reaches the terminal as control characters, and a line
// whose fields have the wrong type or range is no record, never a success.
TEST_F(LogVerb, EscapesControlCharactersAndJudgesEachFieldsType) {
  const json good = json::parse(Slurp(Path("line.jsonl")).substr(0, Slurp(Path("line.jsonl")).find('\n')));
  auto with = [&good](const char* key, const json& value) {
    json record = good;
    record[key] = value;
    return record.dump();
  };
  std::ofstream(Path("hostile.jsonl")) << with("board", "tcp:h:9\x1b[2J\rSPOOF\xc2\x9b") << "\n"
                                       << with("result", "x") << "\n"
                                       << with("result", -1) << "\n"
                                       << with("exit", -1) << "\n"
                                       << with("exit", 1.5) << "\n"
                                       << with("result", 70000) << "\n"
                                       << with("device_type", 514) << "\n"
                                       << with("word16_before", "0x12345678901") << "\n"
                                       << with("inputs", "fw.srec") << "\n"
                                       << with("duration_s", -1) << "\n";
  const Outcome table = Veltorw("log " + Path("hostile.jsonl"));
  ASSERT_EQ(table.exit, kExitOk) << table.err;
  EXPECT_EQ(table.out.find('\x1b'), std::string::npos) << table.out;
  EXPECT_EQ(table.out.find('\r'), std::string::npos) << table.out;
  EXPECT_EQ(table.out.find("\xc2\x9b"), std::string::npos) << table.out;
  EXPECT_NE(table.out.find("tcp:h:9\\x1B[2J\\x0DSPOOF\\u009B"), std::string::npos) << table.out;
  for (int line = 2; line <= 10; ++line) {
    EXPECT_NE(table.err.find("hostile.jsonl: " + std::to_string(line) + ": not a run record"), std::string::npos)
        << line << "\n" << table.err;
  }
  const Outcome doc = Veltorw("--json log " + Path("hostile.jsonl"));
  ASSERT_EQ(doc.exit, kExitOk) << doc.err;
  EXPECT_EQ(doc.Json().size(), 1u) << doc.out;
}

}  // namespace
}  // namespace velto::cli::testing
