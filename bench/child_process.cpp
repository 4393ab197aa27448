// The emulator server and the raw answerer as child processes of a benchmark.
#include "bench/child_process.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

// Starts and stops the peer processes of the benchmarks and moves exact byte counts over sockets.
// One peer is a spawned program that reports its port on its first output line. The other is a
// fork of the benchmark, serving one connection on a port the kernel picks. Both destructors stop
// and reap their child through the same helper.
extern char** environ;

namespace velto::bench {
namespace {

void EndChild(pid_t pid) {
  // A pid of -1 marks a child that never started; passed to kill, it would signal every process
  // this user may signal.
  if (pid <= 0) return;
  ::kill(pid, SIGTERM);
  int status = 0;
  ::waitpid(pid, &status, 0);
}

}  // namespace

EmulatorServer::EmulatorServer(const std::string& binary, const std::vector<std::string>& extra) {
  int out[2];
  if (::pipe(out) != 0) return;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  std::vector<std::string> args = {binary, "--listen", "127.0.0.1:0"};
  args.insert(args.end(), extra.begin(), extra.end());
  // The pointers refer into args, which must stay unchanged until the spawn.
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  if (posix_spawn(&pid_, binary.c_str(), &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  // "listening on 127.0.0.1:PORT"
  std::string line;
  // The parent's write end is closed by now, so a child that exits before its newline ends the
  // loop at end of file.
  char c;
  while (pid_ > 0 && ::read(out[0], &c, 1) == 1 && c != '\n') line += c;
  ::close(out[0]);
  if (size_t colon = line.rfind(':'); colon != std::string::npos) port_ = std::atoi(line.c_str() + colon + 1);
}

EmulatorServer::~EmulatorServer() { EndChild(pid_); }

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
  // The socket already listens, so a connection made before the child reaches accept waits in the
  // backlog.
  pid_ = ::fork();
  if (pid_ == 0) {
    int fd = ::accept(listener, nullptr, nullptr);
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    std::vector<char> in(static_cast<size_t>(request)), out(static_cast<size_t>(answer), 0x41);
    // A request starting with 0 skips the write and the loop reads on; a failed read or write ends
    // it.
    while (ReadAll(fd, in.data(), request) && (in[0] == 0 || WriteAll(fd, out.data(), answer))) {
    }
    ::_exit(0);
  }
  ::close(listener);
}

RawAnswerer::~RawAnswerer() { EndChild(pid_); }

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
