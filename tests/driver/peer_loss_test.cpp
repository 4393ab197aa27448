// A peer that goes away or is held by another host: the library reports it, it never kills the
// host program or lets two hosts share a line.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <poll.h>

#include <atomic>
#include <thread>

#include "driver/install.h"
#include "driver/transport.h"
#include "emu/server.h"
#include "link/result_codes.h"
#include "link/transaction.h"
#include "tests/driver/emu_session.h"
#include "tests/support/loopback.h"

namespace velto::testing {
namespace {

enum class Vanish { kAtOnce, kAfterFirstBytes };

// A TCP peer that takes one connection and closes it, at once or after the first bytes, as a
// server that dies does.
class VanishingPeer {
 public:
  explicit VanishingPeer(Vanish when) {
    listener_ = ListenLoopback(port_);
    EXPECT_GE(listener_, 0) << "cannot listen on loopback";
    thread_ = std::thread([this, when] {
      int host = ::accept(listener_, nullptr, nullptr);
      uint8_t byte = 0;
      if (when == Vanish::kAfterFirstBytes && host >= 0) [[maybe_unused]] ssize_t n = ::read(host, &byte, 1);
      if (host >= 0) ::close(host);
    });
  }
  ~VanishingPeer() {
    WaitGone();
    ::close(listener_);
  }
  std::string BoardName() const { return "tcp:127.0.0.1:" + std::to_string(port_); }
  void WaitGone() {
    if (thread_.joinable()) thread_.join();
  }

 private:
  int listener_ = -1;
  int port_ = 0;
  std::thread thread_;
};

// A TCP peer that answers the first request with a flood of one byte, up to `limit` bytes, and
// stops when the host closes.
class FloodingPeer {
 public:
  FloodingPeer(uint8_t flood, size_t limit) {
    listener_ = ListenLoopback(port_);
    EXPECT_GE(listener_, 0) << "cannot listen on loopback";
    thread_ = std::thread([this, flood, limit] {
      int host = ::accept(listener_, nullptr, nullptr);
      uint8_t request[64];
      if (host < 0 || ::read(host, request, sizeof request) <= 0) return;
      const Bytes chunk(4096, flood);
      size_t sent = 0;
      while (sent < limit && !HostClosed(host)) {
        const ssize_t n = ::send(host, chunk.data(), chunk.size(), MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += static_cast<size_t>(n);
      }
      sent_all_ = sent >= limit;
      ::close(host);
    });
  }
  ~FloodingPeer() {
    if (thread_.joinable()) thread_.join();
    ::close(listener_);
  }
  std::string BoardName() const { return "tcp:127.0.0.1:" + std::to_string(port_); }
  bool SentAll() {
    if (thread_.joinable()) thread_.join();
    return sent_all_;
  }

 private:
  static bool HostClosed(int host) {
    pollfd p{host, POLLIN, 0};
    uint8_t byte = 0;
    return ::poll(&p, 1, 0) > 0 && ::recv(host, &byte, 1, MSG_DONTWAIT) <= 0;
  }

  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> sent_all_{false};
  std::thread thread_;
};

// Start bytes that announce frames too long to be answers, or bytes that are no frame at all:
// either way the transaction ends with "no answer" within its budget, long before the flood.
TEST(PeerLoss, APeerThatKeepsSendingDoesNotHoldATransaction) {
  constexpr size_t kFloodLimit = 256u << 20;
  driver::InstallAsDefault();
  for (uint8_t flood : {uint8_t{0xAA}, uint8_t{0x00}}) {
    SCOPED_TRACE(int(flood));
    FloodingPeer peer(flood, kFloodLimit);
    ASSERT_EQ(link::CurrentDriver().OpenDevice(peer.BoardName().c_str()), VELTOUSB_OK);
    link::ReceiveBuffer answer{};
    const Bytes payload = {0x16, 0x0D};
    EXPECT_EQ(link::RequestAnswer(link::cmd::kSmbReadWord, payload, link::answer::kWord, answer, link::Drain::kNo),
              link::rc::kNoAnswer);
    link::CurrentDriver().CloseDevice();
    EXPECT_FALSE(peer.SentAll());
  }
}

// An end before anything was asked is a server that went away, not one that serves another host.
TEST(PeerLoss, AServerThatClosesAtOnceIsNoBoard) {
  VanishingPeer peer(Vanish::kAtOnce);
  EXPECT_EQ(::OpenDevice(peer.BoardName().c_str()), VELTOUSB_CANNOT_CONNECT);
}

TEST(PeerLoss, PutsToAServerThatWentAwayFailWithoutASignal) {
  VanishingPeer peer(Vanish::kAfterFirstBytes);
  ASSERT_EQ(::OpenDevice(peer.BoardName().c_str()), VELTOUSB_OK);
  const Bytes request = Request(link::cmd::kSmbReadWord, 1, {0x16, 0x09});
  ASSERT_EQ(Put(request), static_cast<int>(request.size()));
  peer.WaitGone();
  // The next puts may still land in the socket's buffer; once the reset arrives a put must come
  // back short (a default SIGPIPE would end this test program here).
  int last = 0;
  for (int i = 0; i < 1000 && (last = Put(request)) == static_cast<int>(request.size()); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_LT(last, static_cast<int>(request.size()));
  uint8_t byte = 0;
  ::SetTimeout(0, 50);
  EXPECT_EQ(::GetPacket(0, 1, &byte), -1);
  EXPECT_EQ(::CloseDevice(), VELTOUSB_OK);
}

TEST(PeerLoss, ASerialLineServesOneHostAtATime) {
  emu::Board board;
  emu::Server server(board, {.scale = 0});
  std::string error;
  ASSERT_TRUE(server.OpenPty(&error)) << error;
  std::atomic<bool> stop{false};
  std::thread serving([&] { server.Run(stop); });

  int result = -1;
  std::string reason;
  std::unique_ptr<driver::Transport> first = driver::OpenSerialTransport(server.pty_path(), result, reason);
  ASSERT_TRUE(first) << result;
  std::unique_ptr<driver::Transport> second = driver::OpenSerialTransport(server.pty_path(), result, reason);
  EXPECT_FALSE(second);
  EXPECT_EQ(result, VELTOUSB_IN_USE);
  first->Close();
  std::unique_ptr<driver::Transport> third = driver::OpenSerialTransport(server.pty_path(), result, reason);
  EXPECT_TRUE(third) << result;  // the first host's close lets the next one in

  stop = true;
  serving.join();
}

}  // namespace
}  // namespace velto::testing
