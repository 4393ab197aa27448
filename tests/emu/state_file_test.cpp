// The state file held for a session: bad paths and documents are refused with the file left as it
// was, and the lock keeps processes on one file from losing each other's updates.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include <gtest/gtest.h>

#include "emu/board_state.h"
#include "emu/state_file.h"
#include "tests/support/child.h"
#include "tests/support/scratch_dir.h"

namespace velto::emu {
namespace {

namespace fs = std::filesystem;

// The tests open a StateFile with a Board, then check the result, the message and what is left on
// disk. Open takes the path, a lock wait in milliseconds, the board to load into and an optional
// error string; Save follows a successful Open, and Close lets another process in. Work that needs
// a second process or another user runs in a child, whose exit code carries the result back: 0 for
// success, another number for what failed. LoadBoardState reads a saved file without going through
// a StateFile.
constexpr int kNoWait = 0;
// The first of a run of registers: eight processes use 0x40 to 0x47, one each.
constexpr uint8_t kFirstRegister = 0x40;

class StateFileTest : public ::testing::Test {
 protected:
  std::string Path(const std::string& name) const { return scratch_.Path(name); }

  velto::testing::ScratchDir scratch_;
  // A reference into scratch_, which must stay declared before it because members are initialized
  // in declaration order.
  const fs::path& dir_ = scratch_.dir();
};

TEST_F(StateFileTest, PathsThatCannotBeAStateFileAreRefusedAndLeftAlone) {
  std::ofstream(Path("regular")) << "{}";
  fs::create_directory(Path("folder"));
  fs::create_symlink(Path("regular"), Path("link"));
  // A link to itself, which can never be resolved to a file.
  fs::create_symlink(Path("loop"), Path("loop"));
  // A plain blocking open of a pipe for reading waits for a writer, so a check made only after
  // such an open would hang here.
  ASSERT_EQ(::mkfifo(Path("fifo").c_str(), 0600), 0);
  std::ofstream(Path("huge")) << std::string(kMaxStateBytes + 1, ' ');
  // 70000 does not fit a 16-bit register, whose largest value is 65535.
  std::ofstream(Path("bad")) << R"({"word_registers": {"8": 70000}})";
  struct Case {
    std::string path;
    const char* says;  // in the message, beside the path
  };
  // The last path has no folder to hold a lock file, so its message is about the lock and not the
  // document.
  const Case cases[] = {
      {Path("folder"), "a directory"},
      {"/dev/zero", "a device"},
      {Path("link"), "symbolic link"},
      {Path("loop"), "symbolic link"},
      {Path("fifo"), "a pipe"},
      {Path("regular") + "/inner", "not a file"},  // a path through a file
      {Path("huge"), "larger than"},
      {Path("bad"), "word_registers.8"},
      {Path("missing-folder") + "/board.json", "lock"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    // symlink_status looks at the link itself; following the looping link would throw.
    const bool existed = fs::exists(fs::symlink_status(c.path));
    // Only regular files are read for the comparison, since reading the pipe could block and
    // /dev/zero has no end.
    const std::string before = existed && fs::is_regular_file(fs::symlink_status(c.path)) ? velto::testing::FileText(c.path) : "";
    StateFile state;
    Board board;
    // A marker value: a refused Open must leave the caller's board as it was.
    board.version = 0x1234;
    std::string error;
    EXPECT_EQ(state.Open(c.path, kNoWait, board, &error), StateOpen::kBad);
    EXPECT_FALSE(state.is_open());
    EXPECT_NE(error.find(c.path), std::string::npos) << error;
    EXPECT_NE(error.find(c.says), std::string::npos) << error;
    EXPECT_EQ(board.version, 0x1234);
    // A refusal neither creates a file at a missing path nor removes what was there.
    EXPECT_EQ(fs::exists(fs::symlink_status(c.path)), existed);
    if (!before.empty()) {
      EXPECT_EQ(velto::testing::FileText(c.path), before);
    }
  }
  EXPECT_FALSE(fs::exists("/dev/zero.lock"));  // no lock file beside something that is no state file
}

// As a user the file's mode keeps out (root reads any file, so the check runs as nobody).
TEST_F(StateFileTest, AnUnreadableFileIsRefusedNotReplaced) {
  const std::string path = Path("board.json");
  std::ofstream(path) << "{}";
  ::chmod(path.c_str(), 0);
  ::chmod(dir_.c_str(), 0777);
  // The change of user happens in a child, so this process keeps its own rights for the cleanup
  // and the final read.
  const int code = velto::testing::InChild([&] {
    // The group goes first, because a process that has given up root can no longer change it. Exit
    // code 3 tells the parent to skip the test.
    if (::getuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) return 3;
    StateFile state;
    Board board;
    std::string error;
    const StateOpen opened = state.Open(path, kNoWait, board, &error);
    // The message is checked as well, so that a refusal for another reason, such as the lock, does
    // not pass.
    return opened == StateOpen::kBad && error.find("cannot open") != std::string::npos ? 0 : 1;
  });
  if (code == 3) GTEST_SKIP() << "cannot become another user here";
  EXPECT_EQ(code, 0);
  ::chmod(path.c_str(), 0600);
  EXPECT_EQ(velto::testing::FileText(path), "{}");
}

TEST_F(StateFileTest, AFileHeldByAnotherProcessIsInUseAfterTheWait) {
  const std::string path = Path("board.json");
  StateFile held;
  Board board;
  ASSERT_EQ(held.Open(path, kNoWait, board, nullptr), StateOpen::kOpened);
  const int code = velto::testing::InChild([&] {
    StateFile state;
    Board other;
    std::string error;
    // The parent holds the file throughout, so the 50 ms run out and the result is kInUse rather
    // than kBad.
    const StateOpen opened = state.Open(path, 50, other, &error);
    return opened == StateOpen::kInUse && error.find("board in use") != std::string::npos ? 0 : 1;
  });
  EXPECT_EQ(code, 0);
  held.Close();
  // held still exists here, so this shows that Close itself gives up the lock, without waiting for
  // the object or the process to end.
  EXPECT_EQ(velto::testing::InChild([&] {
              StateFile state;
              Board other;
              return state.Open(path, kNoWait, other, nullptr) == StateOpen::kOpened ? 0 : 1;
            }),
            0);
}

// Each process writes its own register and saves; every update survives.
TEST_F(StateFileTest, ProcessesOnOneFileKeepEveryUpdate) {
  const std::string path = Path("board.json");
  constexpr int kProcesses = 8;
  std::vector<pid_t> children;
  for (int i = 0; i < kProcesses; ++i) {
    // All the children are started before the first is waited for, so they can compete for the
    // lock.
    children.push_back(velto::testing::StartChild([&] {
      StateFile state;
      Board board;
      // The board is loaded under the lock, so it already has the registers of those that saved
      // earlier, and Save writes them back with this one. A load before the lock could miss them
      // and wipe them out.
      if (state.Open(path, kStateLockWaitMs, board, nullptr) != StateOpen::kOpened) return 1;
      board.chip().word_registers()[kFirstRegister + i] = static_cast<uint16_t>(0x100 + i);
      return state.Save(board, nullptr) ? 0 : 2;
    }));
  }
  for (pid_t pid : children) EXPECT_EQ(velto::testing::ExitCodeOf(pid), 0);
  Board board;
  ASSERT_EQ(LoadBoardState(board, path), LoadStatus::kLoaded);
  // The child with i = 3, for example, must have left 0x103 in register 0x43.
  for (int i = 0; i < kProcesses; ++i) EXPECT_EQ(board.chip().word_registers()[kFirstRegister + i], 0x100 + i) << i;
}

TEST_F(StateFileTest, ASaveReplacesTheFileAndLeavesNoTemporary) {
  const std::string path = Path("board.json");
  StateFile state;
  Board board;
  // Nothing has been saved at this path yet; a missing file counts as opened, not as bad.
  ASSERT_EQ(state.Open(path, kNoWait, board, nullptr), StateOpen::kOpened);
  board.version = 0x0456;
  ASSERT_TRUE(state.Save(board, nullptr));
  state.Close();
  for (const auto& entry : fs::directory_iterator(dir_)) {
    const std::string name = entry.path().filename().string();
    // The lock file may remain after Close; any other name would be a leftover of the save.
    EXPECT_TRUE(name == "board.json" || name == "board.json.lock") << name;
  }
  Board loaded;
  ASSERT_EQ(LoadBoardState(loaded, path), LoadStatus::kLoaded);
  EXPECT_EQ(loaded.version, 0x0456);
}

}  // namespace
}  // namespace velto::emu
