// A line of stations on one record: serial numbers from a counter file, SQLite and a real
// PostgreSQL server, handed to four veltorw processes of eight emulated boards at once with faults
// armed on some (the passed boards' numbers distinct and in their data flash, the failed ones
// void); a station killed mid-run; the database stopped mid-line (no board started without a
// number, the finished boards' records spooled and delivered by `log sync`); a destination
// unreachable at start; schema upgrade and refusal; the same query of the three destinations.
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <thread>

#include "cli/output/report.h"
#include "tests/cli/cli_fixture.h"
#include "tests/support/postgres_server.h"

namespace velto::cli::testing {
namespace {

using velto::testing::PostgresServer;

enum class Kind { kFile, kSqlite, kPostgres };

const char* KindName(Kind kind) {
  switch (kind) {
    case Kind::kFile: return "CounterFile";
    case Kind::kSqlite: return "Sqlite";
    case Kind::kPostgres: return "Postgres";
  }
  return "";
}

// The example parameter file's serial is a string field of 8 bytes: "VR-" and four digits.
constexpr char kSetSerial[] = "--set Serial=VR-{serial:04}";
constexpr char kFault[] = "faults=error:0x93@10";  // fails the run early in the data-flash rows

// The data flash of an emulated board's state file holds the text.
bool DataFlashHolds(const std::string& state_file, const std::string& text) {
  const json state = json::parse(Slurp(state_file), nullptr, false);
  if (!state.is_object() || !state.contains("data_flash")) return false;
  std::string hex;
  for (unsigned char c : text) {
    char two[3];
    std::snprintf(two, sizeof two, "%02X", c);
    hex += two;
  }
  return state["data_flash"].get<std::string>().find(hex) != std::string::npos;
}

std::string SerialText(int64_t serial) {
  char text[16];
  std::snprintf(text, sizeof text, "VR-%04lld", static_cast<long long>(serial));
  return text;
}

class Records : public Cli {
 protected:
  static void SetUpTestSuite() {
    if (PostgresServer::BinFolder().empty()) return;
    server_ = new PostgresServer;
    std::string why;
    if (!server_->Start(&why)) {
      ADD_FAILURE() << "the PostgreSQL server did not start: " << why;
      delete server_;
      server_ = nullptr;
    }
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }

  // A fresh source or destination of `kind`; "" (the test skipped) when PostgreSQL is absent.
  std::string Fresh(Kind kind, const std::string& name) {
    switch (kind) {
      case Kind::kFile: return Path(name + ".json");
      case Kind::kSqlite: return "sqlite:" + Path(name + ".db");
      case Kind::kPostgres: {
        if (server_ == nullptr) return "";
        static int databases = 0;
        return server_->NewDatabase(name + "_" + std::to_string(::getpid()) + "_" + std::to_string(++databases));
      }
    }
    return "";
  }
  // Where a source of `kind` logs its runs: the database itself, a JSON-lines file beside a
  // counter file.
  std::string LogFor(Kind kind, const std::string& source) { return kind == Kind::kFile ? Path("line.jsonl") : source; }

  json Serials(const std::string& source) {
    const Outcome o = Veltorw("--json serials '" + source + "'");
    EXPECT_EQ(o.exit, kExitOk) << o.err;
    return o.exit == kExitOk ? o.Json()["allocations"] : json::array();
  }
  json Log(const std::string& source, const std::string& filter = "") {
    const Outcome o = Veltorw("--json log '" + source + "' " + filter);
    EXPECT_EQ(o.exit, kExitOk) << o.err;
    return o.exit == kExitOk ? o.Json() : json::array();
  }

  // Starts veltorw with `args` (a shell command line) in the background; its pid.
  pid_t Start(const std::string& args, const std::string& out, const std::string& err) {
    const std::string command = "exec " + std::string(VELTORW_PATH) + " " + args + " >" + out + " 2>" + err + " </dev/null";
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
      ::_exit(98);
    }
    return pid;
  }
  static int Wait(pid_t pid) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  static PostgresServer* server_;
};

PostgresServer* Records::server_ = nullptr;

class SerialSources : public Records, public ::testing::WithParamInterface<Kind> {
 protected:
  void SetUp() override {
    Records::SetUp();
    if (GetParam() == Kind::kPostgres && server_ == nullptr) {
      GTEST_SKIP() << "PostgreSQL is not installed (Debian package postgresql): its cases are skipped";
    }
  }
};

// 32 runs at once from four processes: every number handed out once, the passed boards' numbers
// in their data flash and used, the failed boards' void, one record per run carrying its number.
TEST_P(SerialSources, FourStationsOfEightBoardsNeverShareANumber) {
  const std::string source = Fresh(GetParam(), "line");
  const std::string log = LogFor(GetParam(), source);
  constexpr int kStations = 4;
  constexpr int kBoards = 8;
  std::map<std::string, bool> faulted;  // board name -> a fault armed
  std::vector<pid_t> stations;
  for (int s = 0; s < kStations; ++s) {
    std::string boards;
    for (int b = 0; b < kBoards; ++b) {
      const bool fault = b % 3 == 2;
      const std::string name = "emu:" + Path("s" + std::to_string(s) + "b" + std::to_string(b) + ".json") +
                               (fault ? std::string("?") + kFault : "");
      faulted[name] = fault;
      boards += "--board '" + name + "' ";
    }
    stations.push_back(Start(boards + "--station st" + std::to_string(s) + " --serials '" + source +
                                 "' --serial-start 1 --log '" + log + "' program " + kFirmware + " --param " + kParam +
                                 " " + kSetSerial,
                             Path("st" + std::to_string(s) + ".out"), Path("st" + std::to_string(s) + ".err")));
  }
  for (int s = 0; s < kStations; ++s) {
    EXPECT_EQ(Wait(stations[s]), kExitFailed) << Slurp(Path("st" + std::to_string(s) + ".err"));
  }
  const json allocations = Serials(source);
  ASSERT_EQ(allocations.size(), size_t{kStations * kBoards}) << allocations.dump();
  std::set<int64_t> numbers;
  std::map<std::string, json> by_run;
  for (const json& a : allocations) {
    SCOPED_TRACE(a.dump());
    EXPECT_TRUE(numbers.insert(a["serial"].get<int64_t>()).second);
    by_run[a["run"]] = a;
    const std::string board = a["board"];
    ASSERT_EQ(faulted.count(board), 1u);
    EXPECT_EQ(a["state"], faulted[board] ? "void" : "used");
    const std::string state_file = board.substr(4, board.find('?') - 4);
    // A failed board may carry its number already (the fault came after the data flash): void all
    // the same.
    if (!faulted[board]) {
      EXPECT_TRUE(DataFlashHolds(state_file, SerialText(a["serial"])));
    }
  }
  // Nothing skipped: 1 to 32.
  EXPECT_EQ(*numbers.begin(), 1);
  EXPECT_EQ(*numbers.rbegin(), kStations * kBoards);
  const json records = Log(log);
  ASSERT_EQ(records.size(), size_t{kStations * kBoards});
  for (const json& r : records) {
    SCOPED_TRACE(r.dump());
    ASSERT_EQ(by_run.count(r["run"]), 1u);
    EXPECT_EQ(r["serial"], by_run[r["run"]]["serial"]);
    EXPECT_EQ(r["board"], by_run[r["run"]]["board"]);
    EXPECT_EQ(r["exit"] == 0, !faulted[r["board"]]);
    EXPECT_EQ(r["station"], by_run[r["run"]]["station"]);
    if (r["exit"] == 0) {
      EXPECT_EQ(r["values"]["Serial"], SerialText(r["serial"]));
      // The parameter file as given, with its own digest: the values set are recorded apart.
      EXPECT_EQ(r["inputs"][1]["file"], kParam);
      EXPECT_TRUE(r["inputs"][1]["sha256"].is_string() && r["inputs"][1]["sha256"].get<std::string>().size() == 64);
    }
  }
}

// A station killed in the middle of its run leaves its number reserved; the next station's start
// voids it, and nothing else changes.
TEST_P(SerialSources, AStationKilledMidRunHasItsNumberVoidedAtTheNextStart) {
  const std::string source = Fresh(GetParam(), "killed");
  const std::string run = " --serials '" + source + "' --serial-start 100 --serial-step 10 program " + kFirmware +
                          " --param " + kParam + " " + kSetSerial;
  ASSERT_EQ(Veltorw("--board emu:" + Path("a.json") + run).exit, kExitOk);
  // In real time, so that the run is still going when it is killed.
  const std::string err = Path("killed.err");
  const pid_t pid = Start("--board 'emu:" + Path("b.json") + "?scale=1' --progress json" + run, Path("killed.out"), err);
  ASSERT_TRUE(WaitForText(err, "\"phase\"")) << Slurp(err);
  ::kill(pid, SIGKILL);
  ASSERT_EQ(Wait(pid), -1);
  const json before = Serials(source);
  ASSERT_EQ(before.size(), 2u);
  EXPECT_EQ(before[1]["state"], "reserved");
  const Outcome next = Veltorw("--board emu:" + Path("c.json") + run);
  ASSERT_EQ(next.exit, kExitOk) << next.err;
  EXPECT_NE(next.err.find("1 stale reservation voided"), std::string::npos) << next.err;
  const json after = Serials(source);
  ASSERT_EQ(after.size(), 3u);
  EXPECT_EQ(after[0], before[0]);  // the first station's number untouched
  EXPECT_EQ(after[1]["serial"], 110);
  EXPECT_EQ(after[1]["state"], "void");
  EXPECT_EQ(after[2]["serial"], 120);
  EXPECT_EQ(after[2]["state"], "used");
  EXPECT_TRUE(DataFlashHolds(Path("c.json"), "VR-0120"));
}

// A source that exists keeps its numbers: a different start or step for it is refused, and a
// source that does not exist needs a start.
TEST_P(SerialSources, SetUpOnceAndThenAsItWasSetUp) {
  const std::string source = Fresh(GetParam(), "setup");
  const std::string program = " program " + kFirmware + " --param " + kParam + " " + kSetSerial;
  const Outcome none = Veltorw("--board emu:" + Path("a.json") + " --serials '" + source + "'" + program);
  EXPECT_EQ(none.exit, kExitFailed);
  EXPECT_NE(none.err.find("--serial-start"), std::string::npos) << none.err;
  EXPECT_FALSE(fs::exists(Path("a.json")));  // the board was not opened
  ASSERT_EQ(Veltorw("--board emu:" + Path("a.json") + " --serials '" + source + "' --serial-start 7" + program).exit,
            kExitOk);
  const Outcome other = Veltorw("--board emu:" + Path("a.json") + " --serials '" + source + "' --serial-start 9" + program);
  EXPECT_EQ(other.exit, kExitFailed);
  EXPECT_NE(other.err.find("already set up from 7"), std::string::npos) << other.err;
  EXPECT_EQ(Serials(source).size(), 1u);
}

class CounterFile : public Records {};

// A counter file that is not one (cut short, edited by hand) is refused and left as it was: it is
// never taken for a new source and started again from the beginning.
TEST_F(CounterFile, ADamagedFileIsRefusedNeverStartedAgain) {
  const std::string allocation =
      R"({"serial":1,"state":"used","board":"emu","station":"s","run":"r","host":"h","pid":1,)"
      R"("reserved":"2027-01-03T00:00:00.000Z","ended":"2027-01-03T00:00:01.000Z"})";
  const std::pair<std::string, std::string> cases[] = {
      {R"({"format":1,"first":1,"next":2,"step":1,"allocations":[)", "not a counter file"},
      {R"({"format":2,"first":1,"next":2,"step":1,"allocations":[]})", "not a counter file"},
      {R"({"format":1,"first":1,"next":"2","step":1,"allocations":[]})", "\"next\" is no integer"},
      {R"({"format":1,"first":1,"next":2,"step":0,"allocations":[]})", "\"step\" must be positive"},
      {R"({"format":1,"first":1,"next":2,"step":1})", "\"allocations\" is no array"},
      {R"({"format":1,"first":1,"next":2,"step":1,"allocations":[)" + allocation.substr(0, allocation.find(",\"run")) +
           "}]}",
       "an allocation lacks a field"},
      {"", "not a counter file"},
  };
  const std::string serials = Path("serials.json");
  for (const auto& [text, says] : cases) {
    std::ofstream(serials, std::ios::binary | std::ios::trunc) << text;
    const Outcome o = Veltorw("--board emu:" + Path("a.json") + " --serials " + serials + " --serial-start 1 program " +
                              kFirmware + " --param " + kParam + " " + kSetSerial);
    EXPECT_EQ(o.exit, kExitFailed) << text;
    EXPECT_NE(o.err.find("serials.json: " + says), std::string::npos) << o.err;
    EXPECT_EQ(Slurp(serials), text);
    EXPECT_FALSE(fs::exists(Path("a.json"))) << text;
  }
}

INSTANTIATE_TEST_SUITE_P(Kinds, SerialSources, ::testing::Values(Kind::kFile, Kind::kSqlite, Kind::kPostgres),
                         [](const auto& info) { return std::string(KindName(info.param)); });

class PostgresLine : public Records {
 protected:
  void SetUp() override {
    Records::SetUp();
    if (server_ == nullptr) GTEST_SKIP() << "PostgreSQL is not installed (Debian package postgresql)";
  }
  void TearDown() override {
    server_->Resume();  // for the tests after, when one stopped it
    Records::TearDown();
  }
};

// The server goes away while the first of four boards is being programmed: that board finishes,
// the boards after it are not started without a number, and every record waits in the spool until
// `log sync` delivers it, the first board's number becoming used.
TEST_F(PostgresLine, TheDatabaseStoppedMidLineLosesNothing) {
  const std::string db = Fresh(Kind::kPostgres, "stopped");
  const std::string spool = Path("spool.jsonl");
  std::string boards = "--board 'emu:" + Path("b1.json") + "?scale=1' ";
  for (int b = 2; b <= 4; ++b) boards += "--board emu:" + Path("b" + std::to_string(b) + ".json") + " ";
  const std::string err = Path("line.err");
  const pid_t pid = Start(boards + "--jobs 1 --progress json --serials '" + db + "' --serial-start 1 --log '" + db +
                              "' --spool " + spool + " program " + kFirmware + " --param " + kParam + " " + kSetSerial,
                          Path("line.out"), err);
  ASSERT_TRUE(WaitForText(err, "\"phase\"")) << Slurp(err);
  server_->Stop();
  EXPECT_EQ(Wait(pid), kExitFailed);
  const std::string said = Slurp(err);
  EXPECT_NE(said.find("the record waits in " + spool), std::string::npos) << said;
  EXPECT_TRUE(DataFlashHolds(Path("b1.json"), "VR-0001"));
  for (int b = 2; b <= 4; ++b) EXPECT_FALSE(fs::exists(Path("b" + std::to_string(b) + ".json"))) << b;
  ASSERT_TRUE(server_->Resume());
  EXPECT_EQ(Log(db).size(), 0u);
  const Outcome sync = Veltorw("--json log sync '" + db + "' --spool " + spool);
  ASSERT_EQ(sync.exit, kExitOk) << sync.err;
  EXPECT_EQ(sync.Json()["delivered"], 5);  // four records and the first board's number
  EXPECT_EQ(sync.Json()["waiting"], 0);
  const json records = Log(db);
  ASSERT_EQ(records.size(), 4u);
  std::map<std::string, json> by_board;
  for (const json& r : records) by_board[r["board"]] = r;
  const json first = by_board.at("emu:" + Path("b1.json") + "?scale=1");
  EXPECT_EQ(first["exit"], 0);
  EXPECT_EQ(first["serial"], 1);
  for (int b = 2; b <= 4; ++b) {
    const json& r = by_board.at("emu:" + Path("b" + std::to_string(b) + ".json"));
    EXPECT_EQ(r["exit"], kExitFailed);
    EXPECT_TRUE(r["serial"].is_null());
    EXPECT_NE(r["meaning"].get<std::string>().find("no serial number"), std::string::npos) << r.dump();
  }
  const json allocations = Serials(db);
  ASSERT_EQ(allocations.size(), 1u);
  EXPECT_EQ(allocations[0]["state"], "used");
  // A second sync finds nothing more.
  EXPECT_EQ(Veltorw("--json log sync '" + db + "' --spool " + spool).Json()["delivered"], 0);
}

// A destination or source that cannot be reached refuses the run before the board is opened; a
// connection's password is never shown.
TEST_F(PostgresLine, UnreachableAtStartRefusesTheRunBeforeAnythingIsSent) {
  const std::string gone = "postgresql://line:s3cret@/line?host=" + Path("nothing-here") + "&port=1";
  const std::string cases[] = {
      "--log '" + gone + "'",
      "--serials '" + gone + "' --serial-start 1",
      "--log sqlite:" + Path("no/such/folder/line.db"),
  };
  for (const std::string& option : cases) {
    for (const std::string& boards : {std::string("--board emu:") + Path("a.json"),
                                      "--board emu:" + Path("a.json") + " --board emu:" + Path("b.json")}) {
      const Outcome o = Veltorw(boards + " " + option + " program " + kFirmware);
      EXPECT_EQ(o.exit, kExitFailed) << option;
      EXPECT_EQ(o.err.find("s3cret"), std::string::npos) << o.err;
      EXPECT_NE(o.err.find(option.find("sqlite") != std::string::npos ? "line.db" : "postgresql://line@/line"),
                std::string::npos)
          << o.err;
      EXPECT_FALSE(fs::exists(Path("a.json"))) << option << "\n" << o.err;
    }
  }
}

// The records of one line, delivered to a file, SQLite and PostgreSQL through the spool, answer
// every query alike.
TEST_F(PostgresLine, EveryDestinationAnswersAQueryAlike) {
  const std::string serials = Path("serials.json");
  const std::string file = Path("line.jsonl");
  std::string boards;
  for (int b = 0; b < 4; ++b) {
    boards += "--board 'emu:" + Path("b" + std::to_string(b) + ".json") + (b == 2 ? std::string("?") + kFault : "") + "' ";
  }
  ASSERT_EQ(Veltorw(boards + "--station east --serials " + serials + " --serial-start 40 --log " + file + " program " +
                    kFirmware + " --param " + kParam + " " + kSetSerial)
                .exit,
            kExitFailed);
  ASSERT_EQ(Veltorw("--board emu:" + Path("b0.json") + " --station west --log " + file + " compare " + kFirmware).exit,
            kExitMismatch);
  const std::vector<std::string> destinations = {file, Fresh(Kind::kSqlite, "query"), Fresh(Kind::kPostgres, "query")};
  for (size_t d = 1; d < destinations.size(); ++d) {
    // A spool that names the destination, as a station that could not reach it leaves one.
    std::ofstream spool(Path("spool" + std::to_string(d)));
    std::istringstream lines(Slurp(file));
    for (std::string line; std::getline(lines, line);) {
      spool << json{{"kind", "record"}, {"to", destinations[d]}, {"record", json::parse(line)}}.dump() << "\n";
    }
    spool.close();
    const Outcome sync = Veltorw("--json log sync --spool " + Path("spool" + std::to_string(d)));
    ASSERT_EQ(sync.exit, kExitOk) << sync.err;
    EXPECT_EQ(sync.Json()["delivered"], 5);
  }
  const std::string firmware = Log(file)[0]["inputs"][0]["sha256"];
  struct Case {
    std::string filter;
    size_t count;
  };
  const Case cases[] = {
      {"", 5},
      {"--failed", 2},
      {"--station west", 1},
      {"--serial 41", 1},
      {"--board emu:" + Path("b0.json"), 2},
      {"--firmware " + firmware, 5},
      {"--firmware " + std::string(64, 'a'), 0},
      {"--since 2000-01-01 --station east", 4},
      {"--since 2999-01-01", 0},
  };
  for (const Case& c : cases) {
    std::vector<std::string> runs;
    for (const std::string& destination : destinations) {
      std::vector<std::string> these;
      for (const json& r : Log(destination, c.filter)) these.push_back(r["run"]);
      std::sort(these.begin(), these.end());  // boards started in the same millisecond come in any order
      EXPECT_EQ(these.size(), c.count) << destination << " " << c.filter;
      if (runs.empty()) runs = these;
      EXPECT_EQ(these, runs) << destination << " " << c.filter;
    }
  }
  // The table shows the serial and the station.
  const Outcome table = Veltorw("log '" + destinations[2] + "' --serial 41");
  EXPECT_NE(table.out.find("41"), std::string::npos) << table.out;
  EXPECT_NE(table.out.find("east"), std::string::npos) << table.out;
}

class Values : public Records {};

// A value that cannot be set is refused before the board is opened, naming the file's line; one
// board or several alike.
TEST_F(Values, RefusedBeforeTheBoardIsOpened) {
  struct Case {
    std::string options;
    std::string says;
    bool serials = true;
  };
  const std::string serials = " --serials " + Path("s.json") + " --serial-start 1";
  const Case cases[] = {
      {"--param " + kParam + " --set 'Cell Count=300'", "firmware.param: 8: 'Cell Count' is type 4"},
      {"--param " + kParam + " --set Serial=VR-ABCDEFG", "firmware.param: 9: 'Serial' is type 136"},
      {"--param " + kParam + " --set Nope=1", "has no parameter 'Nope'"},
      {"--param " + kParam + " --set Serial={serial}", "{serial} needs --serials", false},
      {"--param " + kParam + " --set Serial={bord}", "{bord} is no placeholder"},
      {"--param " + kParam + " --set Serial", "is not NAME=VALUE"},
      {"--set Serial=1", "needs --param"},
  };
  for (const Case& c : cases) {
    for (const std::string& boards : {"--board emu:" + Path("a.json"),
                                      "--board emu:" + Path("a.json") + " --board emu:" + Path("b.json")}) {
      const Outcome o = Veltorw(boards + (c.serials ? serials : "") + " program " + kFirmware + " " + c.options);
      EXPECT_EQ(o.exit, kExitUsage) << c.options;
      EXPECT_NE(o.err.find(c.says), std::string::npos) << o.err;
      EXPECT_FALSE(fs::exists(Path("a.json"))) << c.options;
    }
  }
  // A comparison or a read-back puts no number on a board.
  for (const std::string& verb : {"compare " + kFirmware, std::string("read-flash")}) {
    const Outcome o = Veltorw("--board emu:" + Path("a.json") + serials + " " + verb);
    EXPECT_EQ(o.exit, kExitUsage) << verb;
    EXPECT_NE(o.err.find("only program takes serial numbers"), std::string::npos) << o.err;
  }
  // No number was taken by any of them: the source was not even set up.
  EXPECT_FALSE(fs::exists(Path("s.json")));
}

// A dry run shows each board's values with the number it would get, and takes none.
TEST_F(Values, ADryRunShowsEachBoardsValues) {
  const std::string serials = Path("s.json");
  const std::string boards = "--board emu:" + Path("a.json") + " --board emu:" + Path("b.json");
  const Outcome o = Veltorw(boards + " --serials " + serials + " --serial-start 7 program " + kFirmware + " --param " +
                            kParam + " --set Serial=VR-{serial:04} --set 'Cell Count={n}' --dry-run");
  ASSERT_EQ(o.exit, kExitOk) << o.err;
  EXPECT_NE(o.out.find("a.json: success"), std::string::npos) << o.out;
  EXPECT_NE(o.out.find("set Cell Count=1, Serial=VR-0007"), std::string::npos) << o.out;
  EXPECT_NE(o.out.find("set Cell Count=2, Serial=VR-0008"), std::string::npos) << o.out;
  EXPECT_FALSE(fs::exists(serials));  // not even set up
  ASSERT_EQ(Veltorw("--board emu:" + Path("c.json") + " --serials " + serials + " --serial-start 7 program " + kFirmware +
                    " --param " + kParam + " --set Serial=VR-{serial:04}")
                .exit,
            kExitOk);
  const Outcome one = Veltorw("--board emu:" + Path("a.json") + " --serials " + serials + " program " + kFirmware +
                              " --param " + kParam + " --set Serial=VR-{serial:04} --dry-run");
  ASSERT_EQ(one.exit, kExitOk) << one.err;
  EXPECT_NE(one.out.find("values: Serial=VR-0008"), std::string::npos) << one.out;
  EXPECT_EQ(Serials(serials).size(), 1u);
}

class Schema : public Records {};

// What a station of schema version 1 (serial numbers only) left: its one number.
void MakeVersionOne(const std::string& path, int version_row) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  const std::string sql =
      "CREATE TABLE veltorw_schema (version BIGINT NOT NULL);"
      "INSERT INTO veltorw_schema VALUES (" + std::to_string(version_row) + ");"
      "CREATE TABLE serial_counter (id BIGINT PRIMARY KEY, first_serial BIGINT NOT NULL,"
      " next_serial BIGINT NOT NULL, step BIGINT NOT NULL);"
      "INSERT INTO serial_counter VALUES (1, 500, 501, 1);"
      "CREATE TABLE serials (serial BIGINT PRIMARY KEY, state TEXT NOT NULL, board TEXT NOT NULL,"
      " station TEXT NOT NULL, run_id TEXT NOT NULL, host TEXT NOT NULL, pid BIGINT NOT NULL,"
      " reserved_at TEXT NOT NULL, ended_at TEXT);"
      "INSERT INTO serials VALUES (500, 'used', 'emu', 'old', 'r1', 'h', 1, '2026-01-01T00:00:00.000Z',"
      " '2026-01-01T00:00:01.000Z');";
  ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(db);
}

// The database's tables, by name.
std::string Tables(const std::string& path) {
  sqlite3* db = nullptr;
  std::string names;
  if (sqlite3_open(path.c_str(), &db) == SQLITE_OK) {
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db, "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name", -1, &s, nullptr);
    while (s && sqlite3_step(s) == SQLITE_ROW) {
      names += (names.empty() ? "" : ",") + std::string(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)));
    }
    sqlite3_finalize(s);
  }
  sqlite3_close(db);
  return names;
}

TEST_F(Schema, AnOlderSchemaIsUpgradedAndANewerOneRefused) {
  const std::string old_db = Path("old.db");
  MakeVersionOne(old_db, 1);
  const std::string run = " program " + kFirmware + " --param " + kParam + " " + kSetSerial;
  ASSERT_EQ(Veltorw("--board emu:" + Path("a.json") + " --serials sqlite:" + old_db + " --log sqlite:" + old_db + run).exit,
            kExitOk);
  const json allocations = Serials("sqlite:" + old_db);
  ASSERT_EQ(allocations.size(), 2u);
  EXPECT_EQ(allocations[0]["station"], "old");  // kept through the upgrade
  EXPECT_EQ(allocations[1]["serial"], 501);
  EXPECT_EQ(Log("sqlite:" + old_db).size(), 1u);

  const std::string new_db = Path("new.db");
  MakeVersionOne(new_db, 3);
  const std::string before = Tables(new_db);
  for (const std::string& command : {"log sqlite:" + new_db, "serials sqlite:" + new_db,
                                     "--board emu:" + Path("b.json") + " --serials sqlite:" + new_db + run}) {
    const Outcome o = Veltorw(command);
    EXPECT_EQ(o.exit, kExitFailed) << command;
    EXPECT_NE(o.err.find("schema is version 3, newer than the 2"), std::string::npos) << o.err;
  }
  EXPECT_FALSE(fs::exists(Path("b.json")));
  EXPECT_EQ(Tables(new_db), before);
  EXPECT_EQ(before, "serial_counter,serials,veltorw_schema");
}

}  // namespace
}  // namespace velto::cli::testing
