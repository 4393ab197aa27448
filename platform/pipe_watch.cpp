// PipeWatch over poll: one read per readable pipe and Wait.
#include "platform/pipe_watch.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace velto::platform {
namespace {

constexpr size_t kReadChunk = 4096;

struct Watched {
  int fd;
  size_t tag;
};

}  // namespace

struct PipeWatch::State {
  std::vector<Watched> pipes;
};

PipeWatch::PipeWatch() : state_(std::make_shared<State>()) {}

PipeWatch::~PipeWatch() {
  for (const Watched& pipe : state_->pipes) ::close(pipe.fd);
}

void PipeWatch::Add(int fd, size_t tag) { state_->pipes.push_back({fd, tag}); }

size_t PipeWatch::watching() const { return state_->pipes.size(); }

std::vector<PipeOutput> PipeWatch::Wait(int timeout_ms) {
  std::vector<PipeOutput> outputs;
  std::vector<Watched>& pipes = state_->pipes;
  if (pipes.empty()) return outputs;
  std::vector<pollfd> fds;
  for (const Watched& pipe : pipes) fds.push_back({pipe.fd, POLLIN, 0});
  if (::poll(fds.data(), fds.size(), timeout_ms) <= 0) return outputs;
  std::vector<Watched> open;
  for (size_t k = 0; k < fds.size(); ++k) {
    // poll sets revents for a hang-up or an error without being asked, so a pipe whose writer is
    // gone reaches the read even with no data left.
    if (fds[k].revents == 0) {
      open.push_back(pipes[k]);
      continue;
    }
    char buffer[kReadChunk];
    // One read per Wait: 10000 bytes waiting can take three calls (4096, 4096, 1808), as poll
    // reports the pipe again while some remain.
    const ssize_t n = ::read(fds[k].fd, buffer, sizeof buffer);
    if (n > 0 || (n < 0 && errno == EINTR)) {
      if (n > 0) outputs.push_back({pipes[k].tag, std::string(buffer, static_cast<size_t>(n))});
      open.push_back(pipes[k]);
      continue;
    }
    ::close(fds[k].fd);
    // A read of 0, or a failure other than EINTR, ends the pipe; left out of open, its descriptor
    // is not closed again by the destructor.
    outputs.push_back({pipes[k].tag, {}, true});
  }
  pipes = std::move(open);
  return outputs;
}

}  // namespace velto::platform
