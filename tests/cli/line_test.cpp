// Runs on several boards at once against real qd5140-emu servers at scale 0: every board
// programmed, a board with a fault armed failing alone and retried, a board that cannot be opened,
// the exit statuses, the end lines, the summary table and the JSON array, the progress lines with
// their board, read-flash's per-board output names, the run log's lines (also from two veltorw
// processes at once) and a log that cannot be written stopping the run before anything is sent.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <thread>

#include "cli/output/report.h"
#include "cli/session/interrupt.h"
#include "tests/cli/cli_fixture.h"
#include "tests/emu/emu_process.h"
#include "tests/support/free_port.h"

namespace velto::cli::testing {
namespace {

using velto::testing::EmuProcess;

// Word 16 of a fresh emulated target and of one programmed with the example firmware.
constexpr char kFreshWord16[] = "0x020110";
constexpr char kProgrammedWord16[] = "0x020120";
constexpr char kDeviceType[] = "0x0202";

std::vector<json> JsonLines(const std::string& text) {
  std::vector<json> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(json::parse(line));
  return lines;
}

using velto::testing::FreePort;

class LineCli : public Cli {
 protected:
  // Starts a server at `scale` (with `faults` armed when given) and returns its board name.
  std::string Server(const std::string& faults = "", const std::string& scale = "0") {
    std::vector<std::string> args = {"--listen", "127.0.0.1:0", "--scale", scale};
    if (!faults.empty()) args.insert(args.end(), {"--faults", faults});
    servers_.push_back(std::make_unique<EmuProcess>(args, Path("emu" + std::to_string(servers_.size()) + ".err")));
    EXPECT_GT(servers_.back()->port(), 0) << servers_.back()->Stderr();
    return "tcp:127.0.0.1:" + std::to_string(servers_.back()->port());
  }
  std::vector<std::string> Servers(int count) {
    std::vector<std::string> boards;
    for (int i = 0; i < count; ++i) boards.push_back(Server());
    return boards;
  }
  static std::string BoardArgs(const std::vector<std::string>& boards) {
    std::string args;
    for (const std::string& b : boards) args += "--board " + b + " ";
    return args;
  }
  // The records of the log, by board, each board's in the order of its tries.
  std::map<std::string, std::vector<json>> LogByBoard(const std::string& log) {
    std::map<std::string, std::vector<json>> by_board;
    for (const json& line : JsonLines(Slurp(log))) by_board[line["board"]].push_back(line);
    return by_board;
  }

  std::vector<std::unique_ptr<EmuProcess>> servers_;
};

// A record's fields for a board that was programmed from the example firmware.
void ExpectProgrammed(const json& r, int try_number) {
  SCOPED_TRACE(r.dump());
  EXPECT_EQ(r["result"], 0);
  EXPECT_EQ(r["exit"], kExitOk);
  EXPECT_EQ(r["meaning"], "success");
  EXPECT_EQ(r["verb"], "program");
  EXPECT_EQ(r["device_type"], kDeviceType);
  EXPECT_EQ(r["word16_after"], kProgrammedWord16);
  EXPECT_EQ(r["try"], try_number);
  ASSERT_EQ(r["inputs"].size(), 2u);
  EXPECT_EQ(r["inputs"][0]["file"], kFirmware);
  EXPECT_EQ(r["inputs"][0]["sha256"].get<std::string>().size(), 64u);
  EXPECT_EQ(r["inputs"][1]["file"], kParam);
  EXPECT_LE(r["start"].get<std::string>(), r["end"].get<std::string>());
  EXPECT_FALSE(r["host"].get<std::string>().empty());
}

TEST_F(LineCli, EveryBoardIsProgrammedAndRecorded) {
  const auto boards = Servers(3);
  const std::string log = Path("line.jsonl");
  const Outcome o = Veltorw(BoardArgs(boards) + "--json --log " + log + " program " + kFirmware + " --param " + kParam);
  ASSERT_EQ(o.exit, kExitOk) << o.err;
  const json array = o.Json();
  ASSERT_EQ(array.size(), boards.size());
  for (size_t i = 0; i < boards.size(); ++i) {
    EXPECT_EQ(array[i]["board"], boards[i]);
    EXPECT_EQ(array[i]["n"], i + 1);
    EXPECT_EQ(array[i]["word16_before"], kFreshWord16);
    ExpectProgrammed(array[i], 1);
  }
  const auto by_board = LogByBoard(log);
  ASSERT_EQ(by_board.size(), boards.size());
  for (const std::string& b : boards) {
    ASSERT_EQ(by_board.at(b).size(), 1u) << b;
    ExpectProgrammed(by_board.at(b)[0], 1);
  }
}

// One board's runs are recorded as well: a comparison that finds the fresh board different (exit
// 3), a programming run, a comparison the same, and a run refused for its file, each a line.
TEST_F(LineCli, OneBoardsRunsAreRecordedToo) {
  const std::string board = Server();
  const std::string log = Path("one.jsonl");
  struct Case {
    std::string args;
    int exit;
    int result;
    const char* before;
  };
  const Case cases[] = {
      {"compare " + kFirmware, kExitMismatch, 11, kFreshWord16},
      {"program " + kFirmware + " --param " + kParam, kExitOk, 0, kFreshWord16},
      {"compare " + kFirmware + " --param " + kParam, kExitOk, 0, kProgrammedWord16},
      {"compare " + kParam, kExitFailed, -1, kProgrammedWord16},  // no S-record file
  };
  for (const Case& c : cases) {
    const Outcome o = Veltorw("--board " + board + " --log " + log + " " + c.args);
    EXPECT_EQ(o.exit, c.exit) << c.args << o.err;
  }
  const auto lines = JsonLines(Slurp(log));
  ASSERT_EQ(lines.size(), std::size(cases));
  for (size_t i = 0; i < lines.size(); ++i) {
    SCOPED_TRACE(lines[i].dump());
    EXPECT_EQ(lines[i]["board"], board);
    EXPECT_EQ(lines[i]["exit"], cases[i].exit);
    EXPECT_EQ(lines[i]["try"], 1);
    if (cases[i].result >= 0) {
      EXPECT_EQ(lines[i]["result"], cases[i].result);
      EXPECT_EQ(lines[i]["word16_before"], cases[i].before);
    } else {
      EXPECT_FALSE(lines[i]["meaning"].get<std::string>().empty());
    }
  }
  ExpectProgrammed(lines[1], 1);
  EXPECT_EQ(lines[2]["verb"], "compare");
}

// The third answer of the programming run replaced by an adapter error: that board fails, the
// others do not notice; with --retries its second try (the fault fired once) succeeds.
TEST_F(LineCli, AFaultedBoardFailsAloneAndIsRetried) {
  struct Case {
    const char* retries;
    int exit;
    size_t faulted_tries;
  };
  for (const Case c : {Case{"0", kExitFailed, 1}, Case{"2", kExitOk, 2}}) {
    SCOPED_TRACE(c.retries);
    servers_.clear();
    const auto good = Servers(2);
    const std::string faulted = Server("error:0x93@10");
    const std::string log = Path(std::string("retries") + c.retries + ".jsonl");
    const Outcome o = Veltorw(BoardArgs({good[0], faulted, good[1]}) + "--retries " + c.retries + " --log " + log +
                              " program " + kFirmware + " --param " + kParam);
    EXPECT_EQ(o.exit, c.exit) << o.out << o.err;
    EXPECT_NE(o.err.find("veltorw: " + faulted + ": "), std::string::npos) << o.err;
    EXPECT_NE(o.err.find("result 772"), std::string::npos) << o.err;
    const auto by_board = LogByBoard(log);
    for (const std::string& b : good) {
      ASSERT_EQ(by_board.at(b).size(), 1u);
      ExpectProgrammed(by_board.at(b)[0], 1);
    }
    const std::vector<json>& tries = by_board.at(faulted);
    ASSERT_EQ(tries.size(), c.faulted_tries);
    EXPECT_EQ(tries[0]["exit"], kExitFailed);
    EXPECT_EQ(tries[0]["result"], 772);
    EXPECT_EQ(tries[0]["try"], 1);
    if (c.faulted_tries > 1) ExpectProgrammed(tries[1], 2);
    // The end lines on stdout, one per board, and the totals.
    EXPECT_NE(o.out.find(faulted + ": result " + (c.exit == kExitOk ? "0" : "772")), std::string::npos) << o.out;
    EXPECT_NE(o.out.find(c.exit == kExitOk ? "3 boards: 3 succeeded, 0 failed" : "3 boards: 2 succeeded, 1 failed"),
              std::string::npos)
        << o.out;
  }
}

TEST_F(LineCli, ABoardThatCannotBeOpenedFailsAloneAndIsRecorded) {
  const auto good = Servers(2);
  const std::string closed = "tcp:127.0.0.1:" + std::to_string(FreePort());
  const std::string log = Path("line.jsonl");
  const Outcome o =
      Veltorw(BoardArgs({good[0], closed, good[1]}) + "--json --retries 1 --log " + log + " program " + kFirmware);
  EXPECT_EQ(o.exit, kExitFailed) << o.err;
  const json array = o.Json();
  ASSERT_EQ(array.size(), 3u);
  EXPECT_EQ(array[0]["exit"], kExitOk);
  EXPECT_EQ(array[2]["exit"], kExitOk);
  const json& failed = array[1];
  EXPECT_EQ(failed["board"], closed);
  EXPECT_EQ(failed["exit"], kExitFailed);
  EXPECT_TRUE(failed["result"].is_null());
  EXPECT_TRUE(failed["device_type"].is_null());
  EXPECT_NE(failed["meaning"].get<std::string>().find("cannot connect"), std::string::npos) << failed.dump();
  EXPECT_EQ(failed["try"], 2);
  const auto by_board = LogByBoard(log);
  ASSERT_EQ(by_board.at(closed).size(), 2u);  // each try recorded
  EXPECT_EQ(by_board.at(closed)[1]["meaning"], failed["meaning"]);
}

// 0 when every board succeeded, 3 when the only failures are differences, 1 otherwise.
TEST_F(LineCli, TheExitStatusSaysTheWorstOutcome) {
  const auto programmed = Servers(2);
  ASSERT_EQ(Veltorw(BoardArgs(programmed) + "program " + kFirmware).exit, kExitOk);
  const std::string fresh = Server();
  const std::string closed = "tcp:127.0.0.1:" + std::to_string(FreePort());
  struct Case {
    std::vector<std::string> boards;
    int exit;
    const char* totals;
  };
  const Case cases[] = {
      {programmed, kExitOk, "2 boards: 2 succeeded, 0 failed"},
      {{programmed[0], fresh, programmed[1]}, kExitMismatch, "3 boards: 2 succeeded, 1 different, 0 failed"},
      {{fresh, closed, programmed[0]}, kExitFailed, "3 boards: 1 succeeded, 1 different, 1 failed"},
  };
  for (const Case& c : cases) {
    const Outcome o = Veltorw(BoardArgs(c.boards) + "compare " + kFirmware);
    EXPECT_EQ(o.exit, c.exit) << o.out << o.err;
    EXPECT_NE(o.out.find(c.totals), std::string::npos) << o.out;
  }
}

// With the view forced: the board lines redrawn in place on stderr, then the summary table.
TEST_F(LineCli, TheViewEndsInASummaryTable) {
  const auto boards = Servers(2);
  const std::string boards_file = Path("boards.txt");
  std::ofstream(boards_file) << "# the line's adapters\n" << boards[0] << "\n\n  " << boards[1] << "  \n";
  const Outcome o = Veltorw("--boards " + boards_file + " --progress bar program " + kFirmware);
  ASSERT_EQ(o.exit, kExitOk) << o.err;
  EXPECT_NE(o.err.find("\x1b[2A"), std::string::npos);  // back over the two lines
  std::istringstream table(o.out);
  std::string header;
  std::getline(table, header);
  for (const char* column : {"BOARD", "RESULT", "TIME", "DEVICE", "WORD 16 BEFORE", "WORD 16 AFTER", "TRIES"}) {
    EXPECT_NE(header.find(column), std::string::npos) << column;
  }
  for (const std::string& b : boards) {
    std::string row;
    std::getline(table, row);
    EXPECT_EQ(row.rfind(b + " ", 0), 0u) << row;
    for (const std::string cell : {"result 0: success", kDeviceType, kFreshWord16, kProgrammedWord16}) {
      EXPECT_NE(row.find(cell), std::string::npos) << row;
    }
  }
}

TEST_F(LineCli, ProgressJsonLinesCarryTheirBoard) {
  const auto boards = Servers(2);
  const Outcome o = Veltorw(BoardArgs(boards) + "--progress json program " + kFirmware);
  ASSERT_EQ(o.exit, kExitOk) << o.err;
  std::set<std::string> seen;
  for (const json& line : JsonLines(o.err)) {
    ASSERT_TRUE(line.contains("board")) << line.dump();
    const size_t n = line["n"];
    ASSERT_TRUE(n == 1 || n == 2) << line.dump();
    EXPECT_EQ(line["board"], boards[n - 1]);
    seen.insert(line["board"]);
  }
  EXPECT_EQ(seen.size(), boards.size());
}

TEST_F(LineCli, ReadFlashWritesAFilePerBoard) {
  const auto boards = Servers(2);
  ASSERT_EQ(Veltorw(BoardArgs({boards[0]}) + "program " + kFirmware).exit, kExitOk);
  const Outcome o = Veltorw(BoardArgs(boards) + "--jobs 1 read-flash --words 64 --srec " + Path("back-{n}.srec") +
                            " --data-out " + Path("{board}.bin"));
  ASSERT_EQ(o.exit, kExitOk) << o.err;
  const std::string first = Slurp(Path("back-1.srec"));
  const std::string second = Slurp(Path("back-2.srec"));
  EXPECT_FALSE(first.empty());
  EXPECT_FALSE(second.empty());
  EXPECT_NE(first, second);  // the programmed board and the fresh one
  EXPECT_TRUE(fs::exists(Path("tcp_127.0.0.1_" + std::to_string(servers_[1]->port()) + ".bin")));
}

// Command lines that cannot run on several boards, and inputs no board could read, are refused
// once, before any board is touched.
TEST_F(LineCli, CommandLinesThatCannotRunOnSeveralBoardsAreRefused) {
  const std::string two = "--board emu --board emu:" + Path("b.json") + " ";
  const std::pair<std::string, const char*> cases[] = {
      {two + "version", "only program, compare and read-flash"},
      {two + "read-flash --srec " + Path("back.srec"), "needs {board} or {n}"},
      {two + "program -", "cannot be - (standard input)"},
      {two + "--trace " + Path("t.trace") + " compare " + kFirmware, "needs {board} or {n}"},
      {"--board emu:" + Path("x/y.json") + " --board emu:" + Path("x_y.json") + " read-flash --srec " +
           Path("rb-{board}.srec"),
       "gives one file"},
      {"--boards " + Path("none.txt") + " program " + kFirmware, "none.txt"},
      {"--log " + Path("l.jsonl") + " version", "only program, compare and read-flash are recorded"},
      {two + "program " + Path("none.srec") + " --param " + kParam, "none.srec: no such file"},
      {two + "compare " + kFirmware + " --param " + dir_.string(), "is a directory, not a file"},
  };
  for (const auto& [args, message] : cases) {
    const Outcome o = Veltorw(args);
    EXPECT_NE(o.exit, kExitOk) << args;
    EXPECT_NE(o.err.find(message), std::string::npos) << args << "\n" << o.err;
    EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << o.err;  // once, not once per board
    EXPECT_FALSE(fs::exists(Path("b.json"))) << args;
  }
}

// A log that cannot be opened for appending (a directory, a missing folder, a FIFO) stops the run
// before the first packet: no trace.
TEST_F(LineCli, ALogThatCannotBeWrittenFailsBeforeAnythingIsSent) {
  const auto boards = Servers(2);
  fs::create_directory(Path("dir"));
  ASSERT_EQ(::mkfifo(Path("fifo").c_str(), 0600), 0);  // no reader: refused, not waited on
  for (const std::string& log : {Path("dir"), Path("missing/line.jsonl"), Path("fifo")}) {
    for (const std::string& board_args : {BoardArgs({boards[0]}), BoardArgs(boards)}) {
      const Outcome o = Veltorw(board_args + "--trace " + Path("t-{n}.trace") + " --log " + log + " program " + kFirmware);
      EXPECT_EQ(o.exit, kExitFailed) << board_args;
      EXPECT_NE(o.err.find(log), std::string::npos) << o.err;
      EXPECT_TRUE(o.out.empty()) << o.out;
    }
  }
  for (const auto& entry : fs::directory_iterator(dir_)) EXPECT_NE(entry.path().extension(), ".trace") << entry.path();
}

// Eight boards at once in each of two veltorw processes, one log: every line whole and parseable,
// one per board.
TEST_F(LineCli, TwoProcessesOfEightBoardsShareOneLog) {
  const auto first = Servers(8);
  const auto second = Servers(8);
  const std::string log = Path("shared.jsonl");
  const std::string program = std::string(" --log ") + log + " program " + kFirmware + " --param " + kParam;
  const std::string command = "(" + std::string(VELTORW_PATH) + " " + BoardArgs(first) + program + " >" +
                              Path("a.out") + " 2>&1 & " + VELTORW_PATH + " " + BoardArgs(second) + program + " >" +
                              Path("b.out") + " 2>&1; wait $!)";
  ASSERT_EQ(std::system(command.c_str()), 0) << Slurp(Path("a.out")) << Slurp(Path("b.out"));
  ASSERT_EQ(std::system((VELTORW_PATH + std::string(" ") + BoardArgs(first) + program + " >/dev/null").c_str()), 0);
  const std::string text = Slurp(log);
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(text.back(), '\n');
  std::map<std::string, int> lines_per_board;
  for (const json& line : JsonLines(text)) {  // throws on a torn line
    ExpectProgrammed(line, 1);
    ++lines_per_board[line["board"]];
  }
  ASSERT_EQ(lines_per_board.size(), 16u);
  for (const std::string& b : first) EXPECT_EQ(lines_per_board[b], 2) << b;
  for (const std::string& b : second) EXPECT_EQ(lines_per_board[b], 1) << b;
}

// A parent killed outright leaves its boards' runs to finish: each child goes on without the pipes
// its progress went to, and its board ends programmed.
TEST_F(LineCli, BoardsFinishTheirRunsWhenTheParentIsKilled) {
  const std::vector<std::string> boards = {Server("", "1"), Server("", "1")};
  const std::string err = Path("run.err");
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (!std::freopen(err.c_str(), "w", stderr) || !std::freopen("/dev/null", "w", stdout)) ::_exit(99);
    ::execl(VELTORW_PATH, VELTORW_PATH, "--board", boards[0].c_str(), "--board", boards[1].c_str(), "--progress",
            "json", "program", kFirmware.c_str(), static_cast<char*>(nullptr));
    ::_exit(98);
  }
  ASSERT_GT(pid, 0);
  // Killed only once every board's run has begun: a parent killed before it started a board
  // leaves that board untouched, which is not what this test is about.
  const auto every_board_started = [&] {
    const std::string text = Slurp(err);
    for (size_t n = 1; n <= boards.size(); ++n)
      if (text.find("\"n\":" + std::to_string(n) + ",\"phase\"") == std::string::npos) return false;
    return true;
  };
  bool started = false;
  for (int i = 0; i < 3000 && !started; ++i) {
    started = every_board_started();
    if (!started) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_TRUE(started) << Slurp(err);
  ::kill(pid, SIGKILL);
  ASSERT_EQ(::waitpid(pid, nullptr, 0), pid);
  // Each server takes one host at a time: a board still held by its child answers "in use".
  for (const std::string& b : boards) {
    Outcome o{};
    for (int i = 0; i < 2000; ++i) {
      o = Veltorw("--board " + b + " compare " + kFirmware);
      if (o.err.find("in use") == std::string::npos) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(o.exit, kExitOk) << b << "\n" << o.err;
  }
}

// Ctrl-C during the instruction rows of boards served in real time: each board's run
// is cancelled as its own, a board still waiting for its turn is not started, and the summary and
// the log still tell every board.
TEST_F(LineCli, CtrlCCancelsEveryRunningBoardAndTheSummaryStillPrints) {
  // A whole image (every instruction row), so that the runs are still sending when Ctrl-C comes.
  const std::string image = Path("full.srec");
  ASSERT_EQ(Veltorw("--board emu:" + Path("fresh.json") + " read-flash --srec " + image).exit, kExitOk);
  std::vector<std::string> boards;
  for (int i = 0; i < 3; ++i) boards.push_back(Server("", "1"));
  const std::string err = Path("run.err");
  const std::string out = Path("run.out");
  const std::string log = Path("line.jsonl");
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (!std::freopen(err.c_str(), "w", stderr) || !std::freopen(out.c_str(), "w", stdout)) ::_exit(99);
    ::execl(VELTORW_PATH, VELTORW_PATH, "--board", boards[0].c_str(), "--board", boards[1].c_str(), "--board",
            boards[2].c_str(), "--jobs", "2", "--progress", "json", "--log", log.c_str(), "program", image.c_str(),
            static_cast<char*>(nullptr));
    ::_exit(98);
  }
  ASSERT_GT(pid, 0);
  ASSERT_EQ(InterruptWhen(pid, err, "\"instruction rows\""), kExitInterrupted) << Slurp(err);
  const std::string text = Slurp(out);
  EXPECT_NE(text.find(boards[0] + ": result 34"), std::string::npos) << text;
  EXPECT_NE(text.find(boards[1] + ": result 34"), std::string::npos) << text;
  EXPECT_NE(text.find("3 boards: 0 succeeded, 3 failed"), std::string::npos) << text;
  const auto by_board = LogByBoard(log);
  ASSERT_EQ(by_board.size(), 2u);  // the third never ran
  for (int i = 0; i < 2; ++i) EXPECT_EQ(by_board.at(boards[i])[0]["result"], 34);
}

}  // namespace
}  // namespace velto::cli::testing
