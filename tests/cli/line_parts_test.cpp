// The pieces of a run on several boards and of the run log: SHA-256 against sha256sum, the
// children's command lines, the boards file, and `veltorw log` choosing and showing records.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

#include "cli/line_args.h"
#include "cli/line_values.h"
#include "cli/serial_source.h"
#include "cli/report.h"
#include "cli/sha256.h"
#include "tests/cli/cli_fixture.h"

namespace velto::cli::testing {
namespace {

// What sha256sum says of `path`.
std::string Sha256sum(const std::string& path) {
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(("sha256sum '" + path + "'").c_str(), "r"), ::pclose);
  char digest[65] = "";
  if (!pipe || std::fscanf(pipe.get(), "%64s", digest) != 1) return "";
  return digest;
}

class Sha256 : public Cli {};

TEST_F(Sha256, AgreesWithSha256sum) {
  // The example files, and lengths about the block and padding boundaries.
  std::vector<std::string> files = {kFirmware, kParam, kCopy};
  for (size_t size : {0, 1, 3, 55, 56, 57, 63, 64, 65, 119, 120, 128, 1000}) {
    std::string bytes;
    for (size_t i = 0; i < size; ++i) bytes.push_back(static_cast<char>(i * 7 + 1));
    files.push_back(Path("bytes" + std::to_string(size)));
    std::ofstream(files.back(), std::ios::binary) << bytes;
  }
  for (const std::string& f : files) {
    const std::string expected = Sha256sum(f);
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
  EXPECT_EQ(BoardFileName("serial:/dev/ttyUSB0?baud=9600"), "serial__dev_ttyUSB0_baud_9600");
  EXPECT_EQ(FillBoard("{board}-{n}-{n}.srec", "emu", 12), "emu-12-12.srec");
  EXPECT_TRUE(NamesEachBoard("back-{n}.srec"));
  EXPECT_FALSE(NamesEachBoard("back-{x}.srec"));
}

class BoardsFile : public Cli {};

TEST_F(BoardsFile, OneNameALineWithoutCommentsOrBlanks) {
  const std::string path = Path("boards.txt");
  std::ofstream(path) << "# station 3\n tcp:127.0.0.1:5001 \r\n\n\tserial:/dev/ttyUSB0\n#emu\nemu";
  std::string error;
  const auto boards = ReadBoardsFile(path, &error);
  ASSERT_TRUE(boards) << error;
  EXPECT_EQ(*boards, (std::vector<std::string>{"tcp:127.0.0.1:5001", "serial:/dev/ttyUSB0", "emu"}));
  EXPECT_FALSE(ReadBoardsFile(Path("none.txt"), &error));
  EXPECT_NE(error.find("none.txt"), std::string::npos) << error;
}

class LogVerb : public Cli {
 protected:
  void SetUp() override {
    Cli::SetUp();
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
  std::vector<std::string> BoardsAndTries(const std::string& args) {
    const Outcome o = Veltorw("--json log " + Path("line.jsonl") + " " + args);
    EXPECT_EQ(o.exit, kExitOk) << o.err;
    EXPECT_NE(o.err.find("line.jsonl: 3: not a run record"), std::string::npos) << o.err;
    std::vector<std::string> chosen;
    for (const json& r : o.Json()) chosen.push_back(r["board"].get<std::string>() + "#" + std::to_string(r["try"].get<int>()));
    return chosen;
  }
};

TEST_F(LogVerb, ChoosesBySinceBoardAndFailure) {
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

  for (const char* bad : {"yesterday", "2026-12-25T9:00", "25.12.2026"}) {
    const Outcome refused = Veltorw("log " + Path("line.jsonl") + " --since " + bad);
    EXPECT_EQ(refused.exit, kExitUsage) << bad;
    EXPECT_NE(refused.err.find("--since"), std::string::npos) << refused.err;
  }
  EXPECT_EQ(Veltorw("log " + Path("none.jsonl")).exit, kExitFailed);
}

}  // namespace
}  // namespace velto::cli::testing
