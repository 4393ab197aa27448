// The same exchange over the three transports: in process, TCP to a served board, and a
// pseudo-terminal opened as a serial line.
#include <atomic>
#include <thread>

#include "tests/driver/emu_session.h"

#include "emu/server.h"

namespace velto::testing {
namespace {

// Version, a word write and read-back, a tagged block read, and an error answer.
void RunExchange(const std::string& name) {
  SCOPED_TRACE(name);
  ASSERT_EQ(::OpenDevice(name.c_str()), VELTOUSB_OK);
  std::optional<Answer> version = Exchange(link::cmd::kVersion, 0, {}, 2000);
  ASSERT_TRUE(version);
  EXPECT_EQ(version->kind, 0xC0);
  EXPECT_EQ(ToHex(version->payload), "03 00 07");

  Bytes write = Request(link::cmd::kSmbWriteWord, 0, {0x16, 0x40, 0x34, 0x12});
  ASSERT_EQ(Put(write), 12);
  std::optional<Answer> word = Exchange(link::cmd::kSmbReadWord, 0x0102, {0x16, 0x40}, 2000);
  ASSERT_TRUE(word);
  EXPECT_EQ(word->tag, 0x0102);
  EXPECT_EQ(ToHex(word->payload), "40 34 12");

  std::optional<Answer> row = Exchange(link::cmd::kSmbReadBlock, 0x1200, {0x17, 0x02}, 2000);
  ASSERT_TRUE(row);
  EXPECT_EQ(row->payload.size(), 99u);
  EXPECT_EQ(row->tag, 0x1200);

  std::optional<Answer> refused = Exchange(link::cmd::kSmbReadWord, 0, {0x30, 0x00}, 2000);
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->kind, 'F');
  EXPECT_EQ(::CloseDevice(), VELTOUSB_OK);
}

class ServedBoard {
 public:
  explicit ServedBoard(double scale = 0.0) : server_(board_, {.scale = scale}) {}
  ~ServedBoard() {
    stop_.store(true);
    if (thread_.joinable()) thread_.join();
  }
  emu::Server& server() { return server_; }
  void Start() {
    thread_ = std::thread([this] { server_.Run(stop_); });
  }

 private:
  emu::Board board_;
  emu::Server server_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

TEST(DriverTransports, InProcess) { RunExchange("emu?scale=0"); }

TEST(DriverTransports, Tcp) {
  ServedBoard served;
  std::string error;
  ASSERT_TRUE(served.server().ListenTcp("127.0.0.1", 0, &error)) << error;
  ASSERT_NE(served.server().tcp_port(), 0);
  served.Start();
  RunExchange("tcp:127.0.0.1:" + std::to_string(served.server().tcp_port()));
  // The server takes the next host after the first has gone.
  RunExchange("tcp:127.0.0.1:" + std::to_string(served.server().tcp_port()));
}

// A paced board answers from its worker thread, which must wake the server's loop to send.
TEST(DriverTransports, TcpToAPacedBoard) {
  ServedBoard served(1.0);
  std::string error;
  ASSERT_TRUE(served.server().ListenTcp("127.0.0.1", 0, &error)) << error;
  served.Start();
  RunExchange("tcp:127.0.0.1:" + std::to_string(served.server().tcp_port()));
}

TEST(DriverTransports, PseudoTerminal) {
  ServedBoard served;
  std::string error;
  ASSERT_TRUE(served.server().OpenPty(&error)) << error;
  served.Start();
  RunExchange("serial:" + served.server().pty_path());
}

}  // namespace
}  // namespace velto::testing
