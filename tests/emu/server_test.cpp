// qd5140-emu as a process, as hosts meet it: one TCP host at a time with the others refused at
// once, idle hosts dropped, half-closes answered, hosts that never read, the end by a signal with
// the state saved, the state saved after each host, and its command line.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "emu/board_state.h"
#include "emu/server.h"
#include "tests/emu/emu_process.h"
#include "tests/support/scratch_dir.h"

namespace velto::testing {
namespace {

namespace fs = std::filesystem;

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;
constexpr int kExitKilled = 128 + SIGKILL;
constexpr uint8_t kRegister = 0x40;

class ServerTest : public ::testing::Test {
 protected:
  std::unique_ptr<EmuProcess> Start(std::vector<std::string> args) {
    return std::make_unique<EmuProcess>(args, dir_ / ("stderr" + std::to_string(++started_)));
  }
  std::string State() const { return (dir_ / "board.json").string(); }
  // The register as the state file keeps it; -1 when the file is missing or bad.
  int SavedRegister() const {
    emu::Board board;
    if (emu::LoadBoardState(board, State()) != emu::LoadStatus::kLoaded) return -1;
    return board.chip().word_registers()[kRegister];
  }

  velto::testing::ScratchDir scratch_;
  const fs::path& dir_ = scratch_.dir();
  int started_ = 0;
};

// Writes the register and reads it back on `fd`: the host is served.
void ExpectServed(int fd, uint16_t value) {
  ASSERT_TRUE(SendAll(fd, WriteWordRequest(kRegister, value)));
  ASSERT_TRUE(SendAll(fd, ReadWordRequest(kRegister, 7)));
  Bytes answer = ReadBytes(fd, kWordAnswerBytes);
  ASSERT_EQ(answer.size(), kWordAnswerBytes);
  EXPECT_EQ(ToHex(Bytes(answer.begin() + 6, answer.begin() + 9)),
            ToHex({kRegister, static_cast<uint8_t>(value & 0xFF), static_cast<uint8_t>(value >> 8)}));
}

TEST_F(ServerTest, ASecondTcpHostIsRefusedAtOnceAndTheFirstRunsOn) {
  auto server = Start({"--listen", "127.0.0.1:0", "--scale", "0"});
  ASSERT_NE(server->port(), 0) << server->first_line();
  int first = ConnectLoopback(server->port());
  ASSERT_GE(first, 0);
  ExpectServed(first, 0x1111);

  for (int i = 0; i < 3; ++i) {
    int second = ConnectLoopback(server->port());
    ASSERT_GE(second, 0);
    std::optional<Bytes> refusal = ReadToEnd(second);
    ASSERT_TRUE(refusal) << "the second host was not closed";
    EXPECT_EQ(std::string(refusal->begin(), refusal->end()), emu::kBoardInUseRefusal);
    ::close(second);
  }
  ExpectServed(first, 0x2222);  // untouched by the others
  ::close(first);

  // Once the first host has gone, the next one is served.
  int next = -1;
  for (int tries = 0; tries < 100; ++tries) {
    next = ConnectLoopback(server->port());
    ASSERT_GE(next, 0);
    if (SendAll(next, VersionRequest()) && ReadBytes(next, kVersionAnswerBytes, 1000).size() == kVersionAnswerBytes) break;
    ::close(next);  // the server had not yet seen the first host go
    next = -1;
  }
  ASSERT_GE(next, 0);
  ::close(next);
  EXPECT_NE(server->Stderr().find("refused a TCP host"), std::string::npos) << server->Stderr();
}

TEST_F(ServerTest, AnIdleHostIsDroppedAndTheNextIsServed) {
  auto server = Start({"--listen", "127.0.0.1:0", "--scale", "0", "--idle-timeout", "0.2", "--state", State()});
  ASSERT_NE(server->port(), 0) << server->first_line();
  int silent = ConnectLoopback(server->port());
  ASSERT_GE(silent, 0);
  ExpectServed(silent, 0x3333);
  EXPECT_TRUE(ReadToEnd(silent)) << "an idle host was kept";
  ::close(silent);
  EXPECT_EQ(SavedRegister(), 0x3333);  // saved when the host was dropped
  int next = ConnectLoopback(server->port());
  ASSERT_GE(next, 0);
  ExpectServed(next, 0x4444);
  ::close(next);
  EXPECT_NE(server->Stderr().find("sent nothing"), std::string::npos) << server->Stderr();
}

// A host that sends its requests and then shuts its side still reads every answer, also when the
// adapter is paced and the answers come after the shutdown.
TEST_F(ServerTest, AHalfClosedHostGetsItsAnswers) {
  for (const char* scale : {"0", "1"}) {
    SCOPED_TRACE(scale);
    auto server = Start({"--listen", "127.0.0.1:0", "--scale", scale});
    ASSERT_NE(server->port(), 0);
    int fd = ConnectLoopback(server->port());
    ASSERT_GE(fd, 0);
    Bytes requests = VersionRequest(1);
    Bytes second = VersionRequest(2);
    requests.insert(requests.end(), second.begin(), second.end());
    ASSERT_TRUE(SendAll(fd, requests));
    ::shutdown(fd, SHUT_WR);
    std::optional<Bytes> answers = ReadToEnd(fd);
    ASSERT_TRUE(answers) << "the server kept the half-closed host";
    EXPECT_EQ(answers->size(), 2 * kVersionAnswerBytes);
    ::close(fd);
  }
}

// A host that writes and never reads: its answers are dropped after a while, the server says so,
// and a signal still ends it with the state saved.
TEST_F(ServerTest, AHostThatNeverReadsNeitherWedgesTheServerNorKeepsItFromEnding) {
  struct Case {
    const char* name;
    bool pty;
  };
  for (const Case& c : {Case{"tcp", false}, Case{"pty", true}}) {
    SCOPED_TRACE(c.name);
    fs::remove(State());
    auto server = c.pty ? Start({"--pty", "--scale", "0", "--state", State()})
                        : Start({"--listen", "127.0.0.1:0", "--scale", "0", "--state", State()});
    int fd = c.pty ? ::open(server->pty_path().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK) : ConnectLoopback(server->port());
    ASSERT_GE(fd, 0) << server->first_line();
    if (!c.pty) {
      // A small window, so that the answers back up soon.
      const int small = 4096;
      ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
      ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    }
    Bytes write = WriteWordRequest(kRegister, 0x5A5A);
    ASSERT_EQ(::write(fd, write.data(), write.size()), static_cast<ssize_t>(write.size()));
    // Requests, and no reads, until the server gives up on the answers (or a guard runs out).
    Bytes request = ReadWordRequest(kRegister);
    const auto start = std::chrono::steady_clock::now();
    while (server->Stderr().find("took no answers") == std::string::npos &&
           std::chrono::steady_clock::now() - start < std::chrono::seconds(30)) {
      while (::write(fd, request.data(), request.size()) > 0) {
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_NE(server->Stderr().find("took no answers"), std::string::npos) << server->Stderr();
    server->Signal(SIGTERM);
    EXPECT_EQ(server->Wait(), kExitOk) << server->Stderr();
    EXPECT_EQ(SavedRegister(), 0x5A5A);
    ::close(fd);
  }
}

TEST_F(ServerTest, TheStateIsSavedAfterEachHostSoAKillLosesNothingReported) {
  auto server = Start({"--listen", "127.0.0.1:0", "--scale", "0", "--state", State()});
  int fd = ConnectLoopback(server->port());
  ASSERT_GE(fd, 0);
  ExpectServed(fd, 0x6B6B);
  ::close(fd);
  // The save follows the host's going; look for it, then kill the server without a chance to save.
  for (int tries = 0; tries < 500 && SavedRegister() != 0x6B6B; ++tries) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  server->Signal(SIGKILL);
  EXPECT_EQ(server->Wait(), kExitKilled);
  EXPECT_EQ(SavedRegister(), 0x6B6B);

  auto again = Start({"--listen", "127.0.0.1:0", "--scale", "0", "--state", State()});
  int back = ConnectLoopback(again->port());
  ASSERT_GE(back, 0);
  ASSERT_TRUE(SendAll(back, ReadWordRequest(kRegister)));
  Bytes answer = ReadBytes(back, kWordAnswerBytes);
  ASSERT_EQ(answer.size(), kWordAnswerBytes);
  EXPECT_EQ(ToHex(Bytes(answer.begin() + 6, answer.begin() + 9)), "40 6B 6B");
  ::close(back);
}

// The user's case: a command over TCP returns, and the server is killed at once. The host's close
// waits for the server's, which comes after the save.
TEST_F(ServerTest, WhatACommandDidIsSavedByTheTimeItReturns) {
  for (const char* scale : {"0", "1"}) {
    for (int round = 0; round < 5; ++round) {
      SCOPED_TRACE(std::string("scale ") + scale + ", round " + std::to_string(round));
      fs::remove(State());
      auto server = Start({"--listen", "127.0.0.1:0", "--scale", scale, "--state", State()});
      ASSERT_NE(server->port(), 0) << server->first_line();
      const int value = 0x7100 + round;
      const Finished write = RunToEnd(VELTORW_BINARY, {"--board", "tcp:127.0.0.1:" + std::to_string(server->port()),
                                                       "smbus", "write-word", "0x40", std::to_string(value)});
      ASSERT_EQ(write.exit, kExitOk) << write.err;
      server->Signal(SIGKILL);
      EXPECT_EQ(server->Wait(), kExitKilled);
      EXPECT_EQ(SavedRegister(), value);
      for (const fs::directory_entry& entry : fs::directory_iterator(dir_)) {
        EXPECT_NE(entry.path().extension(), ".tmp") << "a temporary was left: " << entry.path();
      }
    }
  }
}

// A host that goes in the middle of a packet, by a close or a reset, leaves part of a frame in the
// adapter's input: the next host's first request is its own, not the rest of that frame.
TEST_F(ServerTest, ANewHostDoesNotInheritTheLastHostsCutFrame) {
  struct Case {
    size_t cut;  // bytes of a 12-byte write request the last host sent
    bool reset;
  } cases[] = {{1, false}, {5, false}, {6, false}, {9, false}, {6, true}, {11, true}};
  for (const char* scale : {"0", "1"}) {
    auto server = Start({"--listen", "127.0.0.1:0", "--scale", scale});
    ASSERT_NE(server->port(), 0) << server->first_line();
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string("scale ") + scale + ", cut " + std::to_string(c.cut) + (c.reset ? ", reset" : ""));
      int last = ConnectLoopback(server->port());
      ASSERT_GE(last, 0);
      const Bytes request = WriteWordRequest(kRegister, 0xDEAD);
      ASSERT_TRUE(SendAll(last, Bytes(request.begin(), request.begin() + static_cast<long>(c.cut))));
      if (c.reset) {
        const linger abort{1, 0};
        ::setsockopt(last, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
      }
      ::close(last);
      int next = ConnectLoopback(server->port());
      ASSERT_GE(next, 0);
      ExpectServed(next, static_cast<uint16_t>(0x7200 + c.cut));
      ::close(next);
    }
  }
}

// A caller that stops the server as soon as it knows the port (a script's trap, a test's end).
TEST_F(ServerTest, ASignalAsSoonAsThePortIsKnownStillSaves) {
  for (int signal : {SIGTERM, SIGINT}) {
    fs::remove(State());
    auto server = Start({"--listen", "127.0.0.1:0", "--scale", "0", "--state", State()});
    ASSERT_NE(server->port(), 0);
    server->Signal(signal);
    EXPECT_EQ(server->Wait(), kExitOk) << signal;
    EXPECT_TRUE(fs::exists(State())) << signal;
  }
}

TEST_F(ServerTest, AStateFileHeldByAnotherServerIsInUse) {
  auto first = Start({"--listen", "127.0.0.1:0", "--scale", "0", "--state", State()});
  ASSERT_NE(first->port(), 0);
  auto second = Start({"--listen", "127.0.0.1:0", "--scale", "0", "--state", State(), "--lock-wait", "0.05"});
  EXPECT_EQ(second->Wait(), kExitFailed);
  EXPECT_NE(second->Stderr().find("board in use"), std::string::npos) << second->Stderr();
  EXPECT_NE(second->Stderr().find(State()), std::string::npos) << second->Stderr();
}

TEST_F(ServerTest, ABadStateFileIsRefusedAndKept) {
  std::ofstream(State()) << "{\"gpio\": {\"inputs\": 1e9}}";
  auto server = Start({"--listen", "127.0.0.1:0", "--state", State()});
  EXPECT_EQ(server->Wait(), kExitFailed);
  EXPECT_NE(server->Stderr().find("gpio.inputs"), std::string::npos) << server->Stderr();
  std::ifstream in(State());
  std::string kept((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(kept, "{\"gpio\": {\"inputs\": 1e9}}");
}

TEST_F(ServerTest, ListenAddressesAreCheckedAndAWideOneIsWarnedOf) {
  for (const char* bad : {"127.0.0.1:99999", "127.0.0.1:http", "127.0.0.1:", "127.0.0.1:-1", "nohost", ":5"}) {
    SCOPED_TRACE(bad);
    auto server = Start({"--listen", bad});
    EXPECT_EQ(server->Wait(), kExitUsage);
    EXPECT_NE(server->Stderr().find("--listen"), std::string::npos) << server->Stderr();
  }
  auto v6 = Start({"--listen", "[::1]:0", "--scale", "0"});
  if (v6->first_line().empty()) GTEST_SKIP() << "no IPv6 loopback here: " << v6->Stderr();
  EXPECT_EQ(v6->first_line().rfind("listening on [::1]:", 0), 0u) << v6->first_line();
  EXPECT_NE(v6->port(), 0);
  EXPECT_EQ(v6->Stderr(), "");

  auto wide = Start({"--listen", "0.0.0.0:0", "--scale", "0"});
  EXPECT_NE(wide->port(), 0);
  EXPECT_NE(wide->Stderr().find("no authentication"), std::string::npos) << wide->Stderr();
}

// A second open of the pty is kept out (EBUSY) or, for a process the exclusive mode does not stop
// (root), reported.
TEST_F(ServerTest, ASecondHostOnThePtyIsKeptOutOrReported) {
  auto server = Start({"--pty", "--scale", "0"});
  const std::string path = server->pty_path();
  ASSERT_FALSE(path.empty()) << server->first_line();
  int first = ::open(path.c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(first, 0);
  // The server takes the slave exclusively once it sees the first host; a version exchange shows
  // it has had time to look.
  Bytes version = VersionRequest();
  ASSERT_EQ(::write(first, version.data(), version.size()), static_cast<ssize_t>(version.size()));
  ASSERT_EQ(ReadBytes(first, kVersionAnswerBytes).size(), kVersionAnswerBytes);
  int second = ::open(path.c_str(), O_RDWR | O_NOCTTY);
  if (second < 0) {
    EXPECT_EQ(errno, EBUSY);
  } else {
    for (int tries = 0; tries < 500 && server->Stderr().find("second host") == std::string::npos; ++tries) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_NE(server->Stderr().find("second host"), std::string::npos) << server->Stderr();
    ::close(second);
  }
  ::close(first);
  server->Signal(SIGINT);
  EXPECT_EQ(server->Wait(), kExitOk);
}

}  // namespace
}  // namespace velto::testing
