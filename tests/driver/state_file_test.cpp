// The emu:PATH state file through the C ABI: paths and documents that cannot be a board's state
// are refused at open and left as they were; processes on one file wait for each other and keep
// every update a CloseDevice reported; one that waits too long is told the board is in use.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "tests/driver/emu_session.h"

#include "driver/emu_transport.h"
#include "emu/board_state.h"
#include "tests/support/child.h"
#include "tests/support/scratch_dir.h"

namespace velto::testing {
namespace {

namespace fs = std::filesystem;

constexpr uint8_t kFirstRegister = 0x40;

class EmuStateFile : public ::testing::Test {
 protected:
  void TearDown() override { ::CloseDevice(); }
  std::string Path(const std::string& name) const { return scratch_.Path(name); }

  velto::testing::ScratchDir scratch_;
  const fs::path& dir_ = scratch_.dir();
};

// Opens the board in a child process, writes one register, closes: the open's result, else the
// close's.
pid_t WriteRegisterInChild(const std::string& name, uint8_t reg, uint16_t value) {
  return StartChild([&] {
    int opened = ::OpenDevice(name.c_str());
    if (opened != VELTOUSB_OK) return opened;
    Put(Request(link::cmd::kSmbWriteWord, 0, {0x16, reg, static_cast<uint8_t>(value & 0xFF), static_cast<uint8_t>(value >> 8)}));
    return ::CloseDevice();
  });
}

TEST_F(EmuStateFile, WhatCannotBeAStateFileIsRefusedAtOpenAndKept) {
  const std::string big(emu::kMaxStateBytes + 1, ' ');
  struct Case {
    const char* name;
    std::function<void(const std::string&)> make;  // nothing: the path is used as it is
  };
  const Case cases[] = {
      {"folder", [](const std::string& p) { fs::create_directory(p); }},
      {"/dev/zero", nullptr},
      {"/dev/null", nullptr},
      {"link", [&](const std::string& p) {
         std::ofstream(Path("target")) << "{}";
         fs::create_symlink(Path("target"), p);
       }},
      {"fifo", [](const std::string& p) { ::mkfifo(p.c_str(), 0600); }},
      {"huge", [&](const std::string& p) { std::ofstream(p) << big; }},
      {"wraps", [](const std::string& p) { std::ofstream(p) << R"({"word_registers": {"8": 70000}})"; }},
      {"fraction", [](const std::string& p) { std::ofstream(p) << R"({"gpio": {"inputs": 1e9}})"; }},
      {"row-key", [](const std::string& p) { std::ofstream(p) << R"({"instruction_rows": {"5xyz": ""}})"; }},
      {"not-json", [](const std::string& p) { std::ofstream(p) << "{ not json"; }},
  };
  for (const Case& c : cases) {
    const std::string path = c.make ? Path(c.name) : c.name;
    SCOPED_TRACE(path);
    if (c.make) c.make(path);
    const bool regular = fs::is_regular_file(fs::symlink_status(path));
    const std::string before = regular ? FileText(path) : "";
    EXPECT_EQ(::OpenDevice(("emu:" + path + "?scale=0").c_str()), VELTOUSB_BAD_STATE_FILE);
    EXPECT_EQ(::CloseDevice(), VELTOUSB_NOT_OPEN);
    if (regular) {
      EXPECT_EQ(FileText(path), before);
    }
  }
  EXPECT_FALSE(fs::exists("/dev/zero.lock"));
  EXPECT_FALSE(fs::exists("/dev/null.lock"));
}

// Root reads any file, so the unreadable file is opened as nobody.
TEST_F(EmuStateFile, AnUnreadableFileIsRefusedNotReplaced) {
  const std::string path = Path("board.json");
  std::ofstream(path) << "{}";
  ::chmod(path.c_str(), 0);
  ::chmod(dir_.c_str(), 0777);
  const int code = InChild([&] {
    if (::getuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) return 100;
    const int opened = ::OpenDevice(("emu:" + path + "?scale=0").c_str());
    ::CloseDevice();
    return opened;
  });
  if (code == 100) GTEST_SKIP() << "cannot become another user here";
  EXPECT_EQ(code, VELTOUSB_BAD_STATE_FILE);
  ::chmod(path.c_str(), 0600);
  EXPECT_EQ(FileText(path), "{}");
}

// Eight processes at once on one file, each writing its own register: every one survives.
TEST_F(EmuStateFile, ProcessesOnOneFileKeepEveryReportedUpdate) {
  const std::string name = "emu:" + Path("board.json") + "?scale=0";
  constexpr int kProcesses = 8;
  std::vector<pid_t> children;
  for (int i = 0; i < kProcesses; ++i) {
    children.push_back(WriteRegisterInChild(name, static_cast<uint8_t>(kFirstRegister + i), static_cast<uint16_t>(0x100 + i)));
  }
  for (pid_t pid : children) EXPECT_EQ(ExitCodeOf(pid), VELTOUSB_OK);
  emu::Board board;
  ASSERT_EQ(emu::LoadBoardState(board, Path("board.json")), emu::LoadStatus::kLoaded);
  for (int i = 0; i < kProcesses; ++i) EXPECT_EQ(board.chip().word_registers()[kFirstRegister + i], 0x100 + i) << i;
}

TEST_F(EmuStateFile, AnotherProcessWaitsThenIsToldTheBoardIsInUse) {
  const std::string path = Path("board.json");
  ASSERT_EQ(::OpenDevice(("emu:" + path + "?scale=0").c_str()), VELTOUSB_OK);
  EXPECT_EQ(InChild([&] {
              driver::EmuSettings settings;
              settings.state_path = path;
              settings.scale = 0;
              settings.lock_wait_ms = 50;
              int result = VELTOUSB_OK;
              auto transport = driver::OpenEmuTransport(settings, result);
              return transport ? 0 : result;
            }),
            VELTOUSB_IN_USE);
  EXPECT_EQ(::CloseDevice(), VELTOUSB_OK);
  // Let go: the next process gets the board.
  EXPECT_EQ(ExitCodeOf(WriteRegisterInChild("emu:" + path + "?scale=0", kFirstRegister, 1)), VELTOUSB_OK);
}

// Erased, saved and loaded: still erased, not the fresh board's firmware.
TEST_F(EmuStateFile, AnErasedFlashComesBackErased) {
  const std::string name = "emu:" + Path("board.json") + "?scale=0";
  ASSERT_EQ(::OpenDevice(name.c_str()), VELTOUSB_OK);
  driver::OpenEmulatedBoard()->chip().EraseAll();
  ASSERT_EQ(::CloseDevice(), VELTOUSB_OK);
  ASSERT_EQ(::OpenDevice(name.c_str()), VELTOUSB_OK);
  EXPECT_EQ(driver::OpenEmulatedBoard()->chip().instr_flash()[emu::kVersionWordIndex], 0x3FFFFFu);
}

// A paced board works off what it was given before the host closed it, as the adapter does with
// the bytes in its buffer: the last write of a session (a cancelled run's erase) is not lost.
TEST_F(EmuStateFile, WhatWasPutBeforeTheCloseIsCarriedOut) {
  const std::string name = "emu:" + Path("board.json") + "?scale=1";
  ASSERT_EQ(::OpenDevice(name.c_str()), VELTOUSB_OK);
  // A 25 ms delay ahead of the write keeps the write queued when the close comes.
  Put(Request(link::cmd::kDelay, 0, {250}));
  Put(Request(link::cmd::kSmbWriteWord, 0, {0x16, kFirstRegister, 0x34, 0x12}));
  ASSERT_EQ(::CloseDevice(), VELTOUSB_OK);
  ASSERT_EQ(::OpenDevice(("emu:" + Path("board.json") + "?scale=0").c_str()), VELTOUSB_OK);
  EXPECT_EQ(driver::OpenEmulatedBoard()->chip().word_registers()[kFirstRegister], 0x1234);
}

}  // namespace
}  // namespace velto::testing
