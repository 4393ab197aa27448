// The server's rules, for every platform: one TCP host at a time (a newcomer refused at once, or
// kept in the backlog while the host leaves), writes that never block and answers dropped for a
// host that takes none, a half-closed host answered and then closed, an idle host dropped, and the
// state saved after each host goes, before its connection closes; a USB gadget's host served in
// reports. The system's calls are ServerIo's (server_io.h).
#include "emu/server.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace velto::emu {
namespace {

constexpr int kStopLookMs = 20;  // the longest the loop sleeps: how soon it sees `stop`
constexpr int kRoomLookMs = 1;   // how soon a full adapter input buffer is looked at again
constexpr size_t kChunk = 4096;
constexpr size_t kPendingCap = 64 * 1024;  // answers held for one host before its input waits
// Where the system cannot see a host's end behind bytes it has not read yet (Windows), a newcomer
// waits this long for the host to leave before it is refused: enough for the loop to read the
// host's last bytes and then its end, and well within the time a host looks for the refusal after
// it connects (the driver's 100 ms), so a refused host still learns it at connect time.
constexpr int kSuccessorWaitMs = 40;
// A USB host says nothing when it closes the adapter: one quiet this long is taken to have gone.
constexpr int kGadgetQuietMs = 1000;

uint64_t NowMs() {
  using namespace std::chrono;
  return static_cast<uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// At scale 0 the port answers on the server's own thread, inside ReadFrom, and the loop sends what
// is ready after each pass; a paced port's worker answers on its own, so it wakes the loop.
PortOptions WithWake(PortOptions options, std::function<void()> wake) {
  if (options.scale > 0 && wake) options.on_readable = std::move(wake);
  return options;
}

}  // namespace

Server::Server(adapter::Adapter& board, PortOptions options, ServerOptions server_options)
    : options_(std::move(server_options)),
      io_(std::make_unique<ServerIo>(options_.stop_fd, [this](const std::string& line) { Log(line); })),
      port_(std::make_unique<EmulatedPort>(board, WithWake(std::move(options), io_->Waker()))) {
  client_.tcp = true;
}

Server::~Server() {
  port_.reset();  // its worker may still wake the loop
  for (Host* h : {&client_, &pty_, &gadget_}) {
    if (h->fd != kNoHandle) io_->Close(h->fd);
  }
}

bool Server::ListenTcp(const std::string& host, int port, std::string* error) {
  return io_->Listen(host, port, tcp_port_, tcp_loopback_, error);
}

bool Server::OpenPty(std::string* error) { return io_->OpenPty(pty_.fd, pty_path_, error); }

bool Server::OpenUsbGadget(const std::string& path, std::string* error) {
  if (!io_->OpenUsbGadget(path, gadget_.fd, error)) return false;
  gadget_.reports = true;
  return true;
}

void Server::Log(const std::string& line) {
  if (options_.log) {
    options_.log(line);
  } else {
    std::fprintf(stderr, "qd5140-emu: %s\n", line.c_str());
  }
}

bool Server::WantsInput(const Host& host, bool room) const {
  return room && !host.read_closed && host.pending.size() - host.pending_at < kPendingCap;
}

// A newcomer stays in the backlog while the host leaves, or while it is given time to; with no
// host, while the adapter still carries out what the last one sent.
bool Server::SuccessorWaits() const {
  if (client_.fd != kNoHandle) return client_.leaving || successor_since_ms_ != 0;
  return !LastHostCarriedOut();
}

WaitFor Server::WhatToWaitFor(bool room) const {
  WaitFor what;
  const Host* hosts[kWatchedHosts] = {&client_, &pty_, &gadget_};
  for (int i = 0; i < kWatchedHosts; ++i) {
    const Host& h = *hosts[i];
    const bool output = h.pending_at < h.pending.size() || h.report_at < h.report.size();
    what.hosts[i] = {h.fd, h.tcp, h.fd != kNoHandle && WantsInput(h, room), output};
  }
  what.accept = !SuccessorWaits();
  // Nothing pending: sleep until a host or the worker wakes the loop; a held answer: until it
  // falls due; a full adapter input: a moment.
  what.timeout_ms = kStopLookMs;
  if (const int due_ms = port_->MsUntilReadable(); due_ms >= 0) what.timeout_ms = std::min(what.timeout_ms, due_ms);
  if (!room) what.timeout_ms = std::min(what.timeout_ms, kRoomLookMs);
  return what;
}

// True while a newcomer is to stay in the backlog because a host is served: the host is leaving
// (its successor is served next), or, where the system cannot see that behind unread bytes, the
// newcomer has not yet waited kSuccessorWaitMs for it.
bool Server::NewcomerWaitsForTheHost(uint64_t now) {
  if (client_.fd == kNoHandle) return false;
  if (!client_.leaving && io_->PeerLeaving(client_.fd)) client_.leaving = true;
  if (client_.leaving || io_->SeesEndBehindUnread()) return client_.leaving;
  if (successor_since_ms_ == 0) successor_since_ms_ = now;
  return now - successor_since_ms_ < static_cast<uint64_t>(kSuccessorWaitMs);
}

void Server::Accept(uint64_t now) {
  if (NewcomerWaitsForTheHost(now)) return;
  successor_since_ms_ = 0;
  if (client_.fd == kNoHandle && !LastHostCarriedOut()) return;
  const int handle = io_->Accept();
  if (handle == kNoHandle) return;
  if (client_.fd != kNoHandle) {
    // Taken in and closed at once, so the new host learns at connect time, and the host being
    // served never sees it. Counted first: a host that has seen the close finds itself counted.
    ++hosts_refused_;
    io_->Refuse(handle);
    Log("refused a TCP host: the board is in use by another");
    return;
  }
  client_ = Host{};
  client_.fd = handle;
  client_.tcp = true;
  client_.last_input_ms = now;
  StartAfresh();
}

bool Server::LastHostCarriedOut() const { return port_->WaitIdleFor(0); }

void Server::StartAfresh() {
  // The last host may have left in the middle of a packet: its cut frame is not the start of the
  // new host's first request. Nor are the last host's answers the new one's.
  port_->FlushInput();
  port_->FlushOutput();
}

void Server::CloseClient(const char* why) {
  if (client_.fd == kNoHandle) return;
  // Saved before the close: a host that sees the server close finds its work in the state file.
  if (options_.on_host_gone) options_.on_host_gone();
  io_->Close(client_.fd);
  if (reply_ == &client_) reply_ = nullptr;
  if (client_.pending.size() > client_.pending_at) answer_bytes_dropped_ += client_.pending.size() - client_.pending_at;
  client_ = Host{};
  client_.tcp = true;
  if (why) Log(why);
}

void Server::ReadFrom(Host& host, uint64_t now) {
  if (host.reports) return ReadReports(host, now);
  uint8_t chunk[kChunk];
  const size_t room = std::min(kChunk, port_->InputRoom());
  if (room == 0) return;
  const IoResult read = io_->Read(host.fd, host.tcp, chunk, room);
  switch (read.status) {
    case IoStatus::kMoved:
      host.last_input_ms = now;
      reply_ = &host;
      port_->Put(chunk, static_cast<int>(read.bytes));
      return;
    case IoStatus::kEnd:
      host.read_closed = true;  // a half-close: what it sent is still answered
      host.leaving = true;
      return;
    case IoStatus::kFailed:
      if (host.tcp) CloseClient(nullptr);
      return;
    case IoStatus::kWouldBlock: return;
  }
}

void Server::Queue(Host& host, const std::vector<uint8_t>& packet, uint64_t now) {
  if (host.pending_at == host.pending.size()) {
    host.pending.clear();
    host.pending_at = 0;
    host.stalled_since_ms = now;
  }
  host.pending.insert(host.pending.end(), packet.begin(), packet.end());
}

Server::Host* Server::ReplyHost() {
  if (reply_ == &client_ && client_.fd == kNoHandle) reply_ = nullptr;  // the host that wrote last has gone
  return reply_;
}

// One report at a time, and only while the adapter has room for all it may carry: a full input
// leaves the reports in the node, whose host's writes then wait.
void Server::ReadReports(Host& host, uint64_t now) {
  if (port_->InputRoom() < link::usb::kMaxStreamBytes) return;
  uint8_t report[link::usb::kReportBytes];
  const IoResult read = io_->Read(host.fd, false, report, sizeof report);
  if (read.status != IoStatus::kMoved) return;  // nothing, or no host attached: the next report wakes it again
  std::vector<uint8_t> stream;
  host.cutter.Push(std::span<const uint8_t>(report, read.bytes), stream);
  host.last_input_ms = now;
  host.active = true;
  reply_ = &host;
  if (!stream.empty()) port_->Put(stream.data(), static_cast<int>(stream.size()));
}

// Answers go out packed 63 bytes to a report, several answers to a report when they wait together.
// A gadget node takes a report whole; a stream stand-in may take part of one, and gets the rest next.
void Server::FlushReports(Host& host, uint64_t now) {
  for (;;) {
    if (host.report_at == host.report.size()) {
      if (host.pending_at == host.pending.size()) return;
      host.pending_at += link::usb::PackReport(std::span<const uint8_t>(host.pending).subspan(host.pending_at), host.report);
      host.report_at = 0;
    }
    const IoResult wrote = io_->Write(host.fd, false, host.report.data() + host.report_at, host.report.size() - host.report_at);
    if (wrote.status == IoStatus::kMoved) {
      host.report_at += wrote.bytes;
      host.stalled_since_ms = now;
      continue;
    }
    if (wrote.status == IoStatus::kWouldBlock) return;  // the host has not taken the last one
    host.pending_at = host.pending.size();  // no host configured (ESHUTDOWN): nobody to answer
    host.report_at = host.report.size();
    return;
  }
}

void Server::Flush(Host& host, uint64_t now) {
  if (host.fd != kNoHandle && host.reports) return FlushReports(host, now);
  while (host.fd != kNoHandle && host.pending_at < host.pending.size()) {
    const IoResult wrote =
        io_->Write(host.fd, host.tcp, host.pending.data() + host.pending_at, host.pending.size() - host.pending_at);
    if (wrote.status == IoStatus::kMoved) {
      host.pending_at += wrote.bytes;
      host.stalled_since_ms = now;
      continue;
    }
    if (wrote.status == IoStatus::kWouldBlock) return;
    if (host.tcp) {
      CloseClient(nullptr);  // the host has gone
    } else {
      host.pending_at = host.pending.size();  // no host on the pty: nobody to answer
    }
    return;
  }
}

void Server::DropStalled(Host& host, uint64_t now) {
  if (host.fd == kNoHandle || host.pending_at == host.pending.size()) return;
  if (now - host.stalled_since_ms < static_cast<uint64_t>(options_.write_stall_ms)) return;
  const size_t dropped = host.pending.size() - host.pending_at;
  answer_bytes_dropped_ += dropped;
  host.pending.clear();
  host.pending_at = 0;
  if (!host.tcp && !host.reports) io_->DiscardPtyUnread();  // and what waits unread in the host's tty
  Log(std::string(host.tcp ? "the TCP host" : host.reports ? "the USB host" : "the pty host") + " took no answers for " +
      std::to_string(options_.write_stall_ms) + " ms: dropped " + std::to_string(dropped) + " bytes (" +
      std::to_string(answer_bytes_dropped_.load()) + " in all)");
}

// A USB host that has been quiet for a while, with its work done, is taken as gone: saved, as after
// a TCP host.
void Server::NoteQuietGadget(uint64_t now) {
  if (!gadget_.active || now - gadget_.last_input_ms < static_cast<uint64_t>(kGadgetQuietMs) || !port_->Idle()) return;
  gadget_.active = false;
  if (options_.on_host_gone) options_.on_host_gone();
}

// A half-closed host that has had every answer is closed; a host that sent nothing for the idle
// time-out is dropped.
void Server::CloseIfDone(uint64_t now) {
  if (client_.fd == kNoHandle) return;
  if (client_.read_closed && client_.pending_at == client_.pending.size() && port_->Idle()) {
    CloseClient(nullptr);
  } else if (options_.idle_timeout_ms > 0 &&
             now - client_.last_input_ms >= static_cast<uint64_t>(options_.idle_timeout_ms)) {
    CloseClient(("dropped the TCP host: it sent nothing for " + std::to_string(options_.idle_timeout_ms) + " ms").c_str());
  }
}

void Server::Run(const std::atomic<bool>& stop) {
  while (!stop.load()) {
    // A gadget takes a report only when there is room for all it may carry.
    const bool room = port_->InputRoom() >= (gadget_.fd != kNoHandle ? link::usb::kMaxStreamBytes : 1);
    const WaitResult ready = io_->Wait(WhatToWaitFor(room));
    const uint64_t after = NowMs();
    // The hosts first, so a host's end is seen before a newcomer is judged.
    Host* hosts[kWatchedHosts] = {&client_, &pty_, &gadget_};
    for (int i = 0; i < kWatchedHosts; ++i) {
      Host& host = *hosts[i];
      if (ready.host_readable[i] && host.fd != kNoHandle && WantsInput(host, room)) ReadFrom(host, after);
    }
    if (client_.fd == kNoHandle || client_.leaving) successor_since_ms_ = 0;
    if (ready.accept || successor_since_ms_ != 0) Accept(after);
    if (ready.stop) return;
    std::vector<uint8_t> packet;
    while (port_->TakeReady(packet)) {
      if (Host* host = ReplyHost()) Queue(*host, packet, after);
    }
    for (Host* h : hosts) {
      Flush(*h, after);
      DropStalled(*h, after);
    }
    NoteQuietGadget(after);
    CloseIfDone(after);
  }
}

}  // namespace velto::emu
