// The emulator server and the raw answerer as child processes of a benchmark.
#include "bench/child_process.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace velto::bench {
namespace {

// Ends a child the way the benchmarks end their servers: SIGTERM, then reaped.
void EndChild(platform::Child& child) {
  child.Signal(SIGTERM);
  child.Wait();
}

}  // namespace

EmulatorServer::EmulatorServer(const std::string& binary, const std::vector<std::string>& extra) {
  std::vector<std::string> args = {"--listen", "127.0.0.1:0"};
  args.insert(args.end(), extra.begin(), extra.end());
  platform::ChildOptions options;
  options.out = platform::ChildStream::Pipe();
  child_ = platform::Child::Start(binary, args, options);
  // "listening on 127.0.0.1:PORT"
  const std::string line = platform::ReadLine(child_.out());
  ::close(child_.TakeOut());
  if (size_t colon = line.rfind(':'); colon != std::string::npos) port_ = std::atoi(line.c_str() + colon + 1);
}

EmulatorServer::~EmulatorServer() { EndChild(child_); }

RawAnswerer::RawAnswerer(int request, int answer) {
  int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listener, 1) != 0 || ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    if (listener >= 0) ::close(listener);
    return;
  }
  port_ = ntohs(addr.sin_port);
  child_ = platform::Child::Fork([listener, request, answer] {
    int fd = ::accept(listener, nullptr, nullptr);
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    std::vector<char> in(static_cast<size_t>(request)), out(static_cast<size_t>(answer), 0x41);
    while (ReadAll(fd, in.data(), request) && (in[0] == 0 || WriteAll(fd, out.data(), answer))) {
    }
    return 0;
  });
  ::close(listener);
}

RawAnswerer::~RawAnswerer() { EndChild(child_); }

int ConnectLoopback(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(port));
  if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    if (fd >= 0) ::close(fd);
    return -1;
  }
  int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return fd;
}

bool WriteAll(int fd, const void* bytes, int count) {
  const char* p = static_cast<const char*>(bytes);
  while (count > 0) {
    ssize_t n = ::write(fd, p, static_cast<size_t>(count));
    if (n <= 0) return false;
    p += n;
    count -= static_cast<int>(n);
  }
  return true;
}

bool ReadAll(int fd, void* bytes, int count) {
  char* p = static_cast<char*>(bytes);
  while (count > 0) {
    // TCP may split an 11-byte answer into 4 and 7, hence the loop; 0 means the peer closed.
    ssize_t n = ::read(fd, p, static_cast<size_t>(count));
    if (n <= 0) return false;
    p += n;
    count -= static_cast<int>(n);
  }
  return true;
}

}  // namespace velto::bench
