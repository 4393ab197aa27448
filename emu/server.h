// Serving an emulated board to another process: over TCP (one host at a time, TCP_NODELAY, one
// write per answer packet) and, on POSIX, over a pseudo-terminal in raw mode and a USB HID gadget
// node (the stream in 64-byte reports, docs/usb.md). The rules (who is
// served, bounded writes, half-close, idle time-out, the save after a host leaves) are written
// once in server.cpp; the system's calls are server_io.h's, one form per platform. The loop never
// blocks on a host: a host that does not read has its answers dropped after a while, a second TCP
// host is refused at once, and a stop is seen within kStopLookMs whatever the hosts do.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "emu/board.h"
#include "emu/port.h"
#include "emu/server_io.h"
#include "link/usb_report.h"

namespace velto::emu {

// What a TCP host that arrives while another holds the board reads before the server closes it.
inline constexpr char kBoardInUseRefusal[] = "qd5140-emu: board in use\n";
// How long answers wait for a host that reads nothing before they are dropped.
inline constexpr int kWriteStallMs = 2000;

struct ServerOptions {
  int idle_timeout_ms = 0;             // > 0: a TCP host that sends nothing this long is dropped
  int write_stall_ms = kWriteStallMs;  // answers a host has not taken in this long are dropped
  // Called on the loop's thread whenever a host has gone (closed, dropped, idle), to save state.
  std::function<void()> on_host_gone = nullptr;
  // Where the server says what it did to a host (refused, dropped); stderr when null.
  std::function<void(const std::string&)> log = nullptr;
  // A descriptor that becomes readable when the server must stop (the stop signals), or -1.
  int stop_fd = -1;
};

class Server {
 public:
  Server(adapter::Adapter& board, PortOptions options, ServerOptions server_options = {});
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Listens on host:port; port 0 lets the system choose (see tcp_port). False with a reason.
  bool ListenTcp(const std::string& host, int port, std::string* error);
  int tcp_port() const { return tcp_port_; }
  // The listening address reaches this machine only (127.0.0.0/8, ::1).
  bool tcp_loopback() const { return tcp_loopback_; }
  // Opens a pseudo-terminal whose slave side a host opens as serial:PATH. False with a reason.
  bool OpenPty(std::string* error);
  const std::string& pty_path() const { return pty_path_; }
  // Serves the USB host of a HID gadget node (/dev/hidgN, made by scripts/usb-gadget): reports in,
  // reports out. The node is locked, so one server serves it. False with a reason (always on
  // Windows).
  bool OpenUsbGadget(const std::string& path, std::string* error);

  // Serves until `stop` is set (looked at at least every kStopLookMs) or the stop descriptor is
  // readable. Between packets it sleeps
  // until a host writes, the paced adapter answers or a held answer falls due.
  void Run(const std::atomic<bool>& stop);
  EmulatedPort& port() { return *port_; }

  // Counters, for tests and the log.
  uint64_t hosts_refused() const { return hosts_refused_.load(); }
  uint64_t answer_bytes_dropped() const { return answer_bytes_dropped_.load(); }

 private:
  // One side a host talks through: the TCP connection or the pty master.
  struct Host {
    int fd = kNoHandle;
    bool tcp = false;
    bool read_closed = false;          // the host half-closed: answer what it sent, then close
    bool leaving = false;              // its end of stream has arrived, maybe behind unread bytes
    std::vector<uint8_t> pending;      // answers not yet taken by the host
    size_t pending_at = 0;
    uint64_t stalled_since_ms = 0;     // when the host last took bytes, while answers wait
    uint64_t last_input_ms = 0;
    bool reports = false;              // a HID gadget node: the stream in 64-byte reports
    bool active = false;               // reports: the host has sent since it was last taken as gone
    link::usb::ReportCutter cutter;    // reports: what was read, cut into whole reports
    link::usb::Report report{};        // reports: the one being written
    size_t report_at = sizeof report;  // reports: how much of it is written
  };

  WaitFor WhatToWaitFor(bool room) const;
  bool WantsInput(const Host& host, bool room) const;
  bool SuccessorWaits() const;
  void Accept(uint64_t now);
  bool NewcomerWaitsForTheHost(uint64_t now);
  void ReadFrom(Host& host, uint64_t now);
  void Queue(Host& host, const std::vector<uint8_t>& packet, uint64_t now);
  void Flush(Host& host, uint64_t now);
  void ReadReports(Host& host, uint64_t now);
  void FlushReports(Host& host, uint64_t now);
  void NoteQuietGadget(uint64_t now);
  void DropStalled(Host& host, uint64_t now);
  void CloseIfDone(uint64_t now);
  void CloseClient(const char* why);
  void Log(const std::string& line);
  Host* ReplyHost();
  // Everything the hosts sent so far has been carried out (at scale 0 always).
  bool LastHostCarriedOut() const;
  // Readies the adapter for a new TCP host: no part of the last host's input or answers remains.
  void StartAfresh();

  ServerOptions options_;
  std::unique_ptr<ServerIo> io_;
  std::unique_ptr<EmulatedPort> port_;
  Host client_;
  Host pty_;
  Host gadget_;
  Host* reply_ = nullptr;  // the host that wrote last gets the answers
  int tcp_port_ = 0;
  bool tcp_loopback_ = true;
  uint64_t successor_since_ms_ = 0;  // since when a newcomer waits for the host to leave
  std::string pty_path_;
  std::atomic<uint64_t> hosts_refused_{0};
  std::atomic<uint64_t> answer_bytes_dropped_{0};
};

}  // namespace velto::emu
