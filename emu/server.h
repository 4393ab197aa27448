// Serving an emulated board to another process: over TCP (one client at a time, TCP_NODELAY, one
// write per answer packet) and over a pseudo-terminal in raw mode.
#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "emu/board.h"
#include "emu/port.h"

namespace velto::emu {

class Server {
 public:
  Server(Board& board, PortOptions options);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Listens on host:port; port 0 lets the system choose (see tcp_port). False with a reason.
  bool ListenTcp(const std::string& host, int port, std::string* error);
  int tcp_port() const { return tcp_port_; }
  // Opens a pseudo-terminal whose slave side a host opens as serial:PATH. False with a reason.
  bool OpenPty(std::string* error);
  const std::string& pty_path() const { return pty_path_; }

  // Serves until `stop` is set (looked at at least every 20 ms). Between packets it sleeps until a
  // host writes, the paced adapter answers or a held answer falls due.
  void Run(const std::atomic<bool>& stop);
  EmulatedPort& port() { return *port_; }

 private:
  void Pump(int from_fd, int& reply_fd);
  void SendReady(int fd);

  int wake_fd_ = -1;  // an eventfd the port's worker signals when answers are ready
  std::unique_ptr<EmulatedPort> port_;
  int listen_fd_ = -1;
  int client_fd_ = -1;
  int pty_master_ = -1;
  int pty_slave_ = -1;  // held open so the master never sees a hang-up between host sessions
  int tcp_port_ = 0;
  std::string pty_path_;
};

}  // namespace velto::emu
