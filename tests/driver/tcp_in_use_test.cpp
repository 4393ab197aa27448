// A TCP host that comes while the adapter server serves another is told at open: board in use;
// the host being served runs on, and the next host gets the board once it has gone.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "tests/driver/emu_session.h"
#include "tests/support/loopback.h"

#include "driver/bus_info.h"
#include "driver/server_refusal.h"
#include "emu/server.h"

namespace velto::testing {
namespace {

// One version exchange on a raw connection: the server has taken this host in.
bool Served(int fd) {
  Bytes request = Request(link::cmd::kVersion, 0, {});
  if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) return false;
  uint8_t answer[11];
  size_t got = 0;
  while (got < sizeof answer) {
    ssize_t n = ::read(fd, answer + got, sizeof answer - got);
    if (n <= 0) return false;
    got += static_cast<size_t>(n);
  }
  return answer[link::kOffsetCommand] == 0xC0;
}

// An instant emulated board served over TCP on its own thread, whose loop a test may stop and start
// again (a server that gets no time), and a first host it serves.
class DriverTcpInUse : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(server_.ListenTcp("127.0.0.1", 0, &error)) << error;
    Resume();
    first_ = ConnectLoopback(server_.tcp_port());
    ASSERT_GE(first_, 0);
    ASSERT_TRUE(Served(first_));
  }
  void TearDown() override {
    ::CloseDevice();
    if (first_ >= 0) ::close(first_);
    Stall();
  }
  void Stall() {
    stop_.store(true);
    if (loop_.joinable()) loop_.join();
  }
  void Resume() {
    stop_.store(false);
    loop_ = std::thread([this] { server_.Run(stop_); });
  }
  std::string Name() const { return "tcp:127.0.0.1:" + std::to_string(server_.tcp_port()); }
  void CloseFirst() {
    ::close(first_);
    first_ = -1;
  }

  emu::Board board_;
  emu::Server server_{board_, {.scale = 0}, {.log = [](const std::string&) {}}};
  std::atomic<bool> stop_{false};
  std::thread loop_;
  int first_ = -1;
};

TEST_F(DriverTcpInUse, ASecondHostIsToldAtOpen) {
  const std::string name = Name();
  const int first = first_;
  EXPECT_EQ(::OpenDevice(name.c_str()), VELTOUSB_IN_USE);
  EXPECT_TRUE(Served(first));  // untouched
  CloseFirst();

  // The next host comes at once, as the next command of a script does, before the server may have
  // read the first one's end: it waits for the board, it is not refused. And so on, host by host.
  for (int host = 0; host < 20; ++host) {
    ASSERT_EQ(::OpenDevice(name.c_str()), VELTOUSB_OK) << "host " << host;
    std::optional<Answer> version = Exchange(link::cmd::kVersion, 0, {}, 2000);
    ASSERT_TRUE(version) << "host " << host;
    EXPECT_EQ(version->kind, 0xC0);
    EXPECT_EQ(::CloseDevice(), VELTOUSB_OK);
  }
  EXPECT_EQ(server_.hosts_refused(), 1u);
}

// A server that gets no time for a while (a loaded machine) refuses a newcomer only after the open
// has stopped looking: the host's first transfer fails, and the driver says the board is in use
// rather than leave it at "no answer".
TEST_F(DriverTcpInUse, ARefusalAfterTheOpenIsStillSaid) {
  Stall();  // connections wait in the server's backlog
  ASSERT_EQ(::OpenDevice(Name().c_str()), VELTOUSB_OK);
  Resume();
  EXPECT_FALSE(Exchange(link::cmd::kVersion, 0, {}, 2000));
  EXPECT_EQ(driver::TakeBusMessage(), driver::kLateRefusalMessage);
  EXPECT_EQ(server_.hosts_refused(), 1u);
  EXPECT_TRUE(Served(first_));  // untouched
}

}  // namespace
}  // namespace velto::testing
