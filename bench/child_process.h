// Child processes for the benchmarks: the emulator server started from its binary, and a raw TCP
// answerer forked from the benchmark itself. Each is ended by its own pid when the object goes.
#pragma once

#include <string>
#include <vector>

#include "platform/child_process.h"

namespace velto::bench {

// `qd5140-emu --listen 127.0.0.1:0 ARGS...`, its port read from its first line.
class EmulatorServer {
 public:
  EmulatorServer(const std::string& binary, const std::vector<std::string>& args);
  ~EmulatorServer();
  EmulatorServer(const EmulatorServer&) = delete;
  EmulatorServer& operator=(const EmulatorServer&) = delete;
  int port() const { return port_; }  // 0 when it did not start

 private:
  platform::Child child_;
  int port_ = 0;
};

// A loopback TCP peer that reads `request` bytes and, unless the first of them is 0, writes
// `answer` bytes back, over and over, for one connection: the floor a request/answer over loopback
// can reach.
class RawAnswerer {
 public:
  RawAnswerer(int request, int answer);
  ~RawAnswerer();
  RawAnswerer(const RawAnswerer&) = delete;
  RawAnswerer& operator=(const RawAnswerer&) = delete;
  int port() const { return port_; }

 private:
  platform::Child child_;
  int port_ = 0;
};

// A blocking loopback connection with TCP_NODELAY; -1 on failure.
int ConnectLoopback(int port);
// Writes or reads exactly `count` bytes; false when the peer went away.
bool WriteAll(int fd, const void* bytes, int count);
bool ReadAll(int fd, void* bytes, int count);

}  // namespace velto::bench
