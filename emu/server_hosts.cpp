// The parts of the server that do not touch the system, for both of its forms (server.cpp on
// POSIX, server_win.cpp on Windows): the log, the answers held for a host, and who gets them.
#include <cstdio>

#include "emu/server.h"

namespace velto::emu {

void Server::Log(const std::string& line) {
  if (options_.log) {
    options_.log(line);
  } else {
    std::fprintf(stderr, "qd5140-emu: %s\n", line.c_str());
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

bool Server::LastHostCarriedOut() { return port_->WaitIdleFor(0); }

void Server::StartAfresh() {
  // The last host may have left in the middle of a packet: its cut frame is not the start of the
  // new host's first request. Nor are the last host's answers the new one's.
  port_->FlushInput();
  port_->FlushOutput();
}

Server::Host* Server::ReplyHost() {
  if (reply_ == &client_ && client_.fd < 0) reply_ = nullptr;  // the host that wrote last has gone
  return reply_;
}

}  // namespace velto::emu
