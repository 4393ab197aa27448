// Boards that cannot be used or that go away mid-run: veltorw says why and exits 1, never dies by
// a signal.
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "emu/server.h"
#include "tests/cli/cli_fixture.h"
#include "tests/support/loopback.h"

namespace velto::cli::testing {
namespace {

using BoardFailures = Cli;

TEST_F(BoardFailures, AStateFileThatCannotBeOneIsNamedWithItsReason) {
  fs::create_directory(Path("dir"));
  std::ofstream(Path("bad.json")) << R"({"format": 1, "gpio": {"inputs": 1e9}})";
  const struct {
    std::string path;
    std::string reason;
  } cases[] = {
      {Path("dir"), "is a directory, not a state file"},
      {"/dev/zero", "is a device, not a state file"},
      {Path("bad.json"), "gpio.inputs: expected a whole number"},
  };
  for (const auto& c : cases) {
    const Outcome run = Veltorw("--board emu:" + c.path + " version");
    EXPECT_EQ(run.exit, 1) << c.path;
    EXPECT_NE(run.err.find(c.path + ": " + c.reason), std::string::npos) << run.err;
  }
  EXPECT_EQ(Slurp(Path("bad.json")), R"({"format": 1, "gpio": {"inputs": 1e9}})");  // kept as it was
}

// An emulated board served over TCP through a relay that dies (a reset, as a killed server's
// kernel sends) once the host has sent `cut_after` bytes: in the middle of a streamed run.
class DyingServer {
 public:
  explicit DyingServer(size_t cut_after) : server_(board_, {.scale = 0}, {.log = [](const std::string&) {}}) {
    std::string error;
    EXPECT_TRUE(server_.ListenTcp("127.0.0.1", 0, &error)) << error;
    serving_ = std::thread([this] { server_.Run(stop_); });
    listener_ = velto::testing::ListenLoopback(port_);
    relay_ = std::thread([this, cut_after] { Relay(cut_after); });
  }
  ~DyingServer() {
    relay_.join();
    stop_ = true;
    serving_.join();
    ::close(listener_);
  }
  std::string Board() const { return "tcp:127.0.0.1:" + std::to_string(port_); }

 private:
  void Relay(size_t cut_after) {
    const int host = ::accept(listener_, nullptr, nullptr);
    const int board = velto::testing::ConnectLoopback(server_.tcp_port());
    size_t from_host = 0;
    uint8_t bytes[4096];
    while (from_host < cut_after) {
      pollfd fds[2] = {{host, POLLIN, 0}, {board, POLLIN, 0}};
      if (::poll(fds, 2, 5000) <= 0) break;
      if (fds[0].revents) {
        const ssize_t n = ::read(host, bytes, sizeof bytes);
        if (n <= 0) break;
        from_host += static_cast<size_t>(n);
        ::send(board, bytes, static_cast<size_t>(n), MSG_NOSIGNAL);
      }
      if (fds[1].revents) {
        const ssize_t n = ::read(board, bytes, sizeof bytes);
        if (n <= 0) break;
        ::send(host, bytes, static_cast<size_t>(n), MSG_NOSIGNAL);
      }
    }
    const linger reset{1, 0};
    ::setsockopt(host, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    ::close(host);
    ::close(board);
  }

  emu::Board board_;
  emu::Server server_;
  std::atomic<bool> stop_{false};
  std::thread serving_;
  int listener_ = -1;
  int port_ = 0;
  std::thread relay_;
};

TEST_F(BoardFailures, AServerThatDiesMidRunEndsTheRunWithItsResult) {
  DyingServer server(1500);  // past the loader's reads, among the instruction rows
  const Outcome run = Veltorw("-q --board " + server.Board() + " program " + kFirmware);
  EXPECT_EQ(run.exit, 1) << run.err;  // a death by SIGPIPE shows as 141
  EXPECT_NE(run.err.find("firmware.srec: result "), std::string::npos) << run.err;
}

}  // namespace
}  // namespace velto::cli::testing
