// Byte-stream transports on Windows: a TCP connection over Winsock and a serial port (COMn) in
// raw mode. The same contracts as the POSIX stream transports.
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <atomic>
#include <chrono>
#include <string>

#include "driver/server_refusal.h"
#include "driver/transport.h"
#include "platform/system_error_win.h"

namespace velto::driver {
namespace {

constexpr int kConnectTimeoutMs = 2000;
constexpr int kWriteStallMs = 2000;  // a peer that takes nothing this long has gone
// How long a host's close waits for the server to close its end (kept within a second or two: a
// server that never closes costs each close this much).
constexpr int kServerCloseWaitMs = 2000;
constexpr int kCloseScratchBytes = 4096;

bool StartWinsock() {
  static const bool started = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  return started;
}

// Waits until the socket is readable (or writable); false on time-out or error.
bool WaitSocket(SOCKET s, bool for_write, int timeout_ms) {
  fd_set set;
  FD_ZERO(&set);
  FD_SET(s, &set);
  fd_set errors;
  FD_ZERO(&errors);
  FD_SET(s, &errors);
  timeval tv{timeout_ms / 1000, (timeout_ms % 1000) * 1000};
  int n = for_write ? select(0, nullptr, &set, &errors, &tv) : select(0, &set, nullptr, &errors, &tv);
  return n > 0 && FD_ISSET(s, &set);
}

class SocketTransport : public Transport {
 public:
  explicit SocketTransport(SOCKET s) : socket_(s) {}
  ~SocketTransport() override { Close(); }

  int Write(const uint8_t* bytes, int count) override {
    int done = 0;
    while (done < count) {
      int n = send(socket_, reinterpret_cast<const char*>(bytes + done), count - done, 0);
      if (n > 0) {
        done += n;
        continue;
      }
      if (n < 0 && WSAGetLastError() == WSAEWOULDBLOCK && WaitSocket(socket_, true, kWriteStallMs)) continue;
      break;
    }
    return done;
  }

  int ReadAvailable(uint8_t* buffer, int max) override {
    if (failed_) return -1;
    if (const int held = refusal_.Backlog(buffer, max); held > 0) return held;
    int n = recv(socket_, reinterpret_cast<char*>(buffer), max, 0);
    if (n > 0) return refusal_.Pass(buffer, n, max);
    if (n < 0 && WSAGetLastError() == WSAEWOULDBLOCK) return 0;
    // End of stream or a hard error: the adapter is gone, or its server never served this host.
    refusal_.NoteEnd();
    failed_ = true;
    return -1;
  }

  void WaitReadable(uint64_t wall_us) override {
    WaitSocket(socket_, false, static_cast<int>((wall_us + 999) / 1000));
  }

  // What a flush drops still passes the refusal filter: a refusal that arrives just before the
  // first request's flush is the answer to the open.
  void FlushReceive() override {
    uint8_t scratch[256];
    int n;
    while ((n = recv(socket_, reinterpret_cast<char*>(scratch), sizeof scratch, 0)) > 0) {
      refusal_.Pass(scratch, n, sizeof scratch);
    }
    refusal_.DropBacklog();
  }
  std::string TakeBusMessage() override { return refusal_.TakeMessage(); }

  int Close() override {
    if (socket_ != INVALID_SOCKET) AwaitServerClose();
    if (socket_ != INVALID_SOCKET) closesocket(socket_);
    socket_ = INVALID_SOCKET;
    return VELTOUSB_OK;
  }

 private:
  // An adapter server saves what a host did before it closes the host's connection (qd5140-emu
  // does): the host says it has finished (a half-close) and waits, briefly, for that close,
  // dropping answers that still come. A caller that ends the server once the host has returned
  // then loses nothing the host was told was done.
  void AwaitServerClose() {
    if (failed_ || shutdown(socket_, SD_SEND) != 0) return;
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(kServerCloseWaitMs);
    char scratch[kCloseScratchBytes];
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0 || !WaitSocket(socket_, false, static_cast<int>(left))) return;
      const int n = recv(socket_, scratch, sizeof scratch, 0);
      if (n == 0 || (n < 0 && WSAGetLastError() != WSAEWOULDBLOCK)) return;  // closed
    }
  }

  SOCKET socket_;
  std::atomic<bool> failed_{false};  // set by either side, each under its own lock
  RefusalFilter refusal_;  // fed by the receive side
};

// INVALID_SOCKET with the system's error in `error` when the connection is not made.
SOCKET ConnectWithTimeout(const addrinfo* ai, int& error) {
  SOCKET s = socket(ai->ai_family, ai->ai_socktype, ai->ai_protocol);
  if (s == INVALID_SOCKET) {
    error = WSAGetLastError();
    return s;
  }
  u_long non_blocking = 1;
  ioctlsocket(s, FIONBIO, &non_blocking);
  if (connect(s, ai->ai_addr, static_cast<int>(ai->ai_addrlen)) != 0) {
    if (WSAGetLastError() != WSAEWOULDBLOCK) {
      error = WSAGetLastError();
      closesocket(s);
      return INVALID_SOCKET;
    }
    // A refused connection shows as an error on the socket, not as writable.
    const bool writable = WaitSocket(s, true, kConnectTimeoutMs);
    int err = 0;
    int len = sizeof err;
    const bool read = getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&err), &len) == 0;
    if (!writable || !read || err != 0) {
      error = !read ? WSAGetLastError() : err != 0 ? err : WSAETIMEDOUT;
      closesocket(s);
      return INVALID_SOCKET;
    }
  }
  BOOL one = TRUE;
  setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one), sizeof one);
  return s;
}

class SerialTransport : public Transport {
 public:
  explicit SerialTransport(HANDLE port) : port_(port) {}
  ~SerialTransport() override { Close(); }

  int Write(const uint8_t* bytes, int count) override {
    DWORD put = 0;
    if (!WriteFile(port_, bytes, static_cast<DWORD>(count), &put, nullptr)) return 0;
    return static_cast<int>(put);
  }

  int ReadAvailable(uint8_t* buffer, int max) override {
    DWORD got = 0;
    if (!ReadFile(port_, buffer, static_cast<DWORD>(max), &got, nullptr)) return -1;
    return static_cast<int>(got);
  }

  void WaitReadable(uint64_t wall_us) override {
    // The port has no readiness wait without overlapped I/O: look again after a short sleep.
    DWORD errors = 0;
    COMSTAT status{};
    if (ClearCommError(port_, &errors, &status) && status.cbInQue > 0) return;
    Sleep(static_cast<DWORD>(wall_us < 1000 ? 1 : wall_us / 1000 > 5 ? 5 : wall_us / 1000));
  }

  void FlushTransmit() override { PurgeComm(port_, PURGE_TXCLEAR | PURGE_TXABORT); }
  void FlushReceive() override { PurgeComm(port_, PURGE_RXCLEAR | PURGE_RXABORT); }

  int Close() override {
    if (port_ != INVALID_HANDLE_VALUE) CloseHandle(port_);
    port_ = INVALID_HANDLE_VALUE;
    return VELTOUSB_OK;
  }

 private:
  HANDLE port_;
};

}  // namespace

std::unique_ptr<Transport> OpenTcpTransport(const std::string& host, const std::string& port, int& result,
                                            std::string& reason) {
  result = VELTOUSB_CANNOT_CONNECT;
  if (!StartWinsock()) return nullptr;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(host.c_str(), port.c_str(), &hints, &found) != 0) {
    reason = "cannot find host '" + host + "'";
    return nullptr;
  }
  SOCKET s = INVALID_SOCKET;
  int error = 0;
  for (addrinfo* ai = found; ai && s == INVALID_SOCKET; ai = ai->ai_next) s = ConnectWithTimeout(ai, error);
  freeaddrinfo(found);
  if (s == INVALID_SOCKET) {
    reason = "cannot connect: " + platform::SystemErrorText(error);
    return nullptr;
  }
  result = VELTOUSB_OK;
  return std::make_unique<SocketTransport>(s);
}

// `path` names the port as Windows does ("COM3", or "\\.\COM10").
std::unique_ptr<Transport> OpenSerialTransport(const std::string& path, int& result, std::string& reason, int baud) {
  result = VELTOUSB_CANNOT_CONNECT;
  std::string device = path.rfind("\\\\.\\", 0) == 0 ? path : "\\\\.\\" + path;
  HANDLE port = CreateFileA(device.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (port == INVALID_HANDLE_VALUE) {
    reason = "cannot open";
    return nullptr;
  }
  DCB dcb{};
  dcb.DCBlength = sizeof dcb;
  COMMTIMEOUTS timeouts{};
  timeouts.ReadIntervalTimeout = MAXDWORD;  // reads return at once with what has arrived
  bool ok = GetCommState(port, &dcb);
  if (ok) {
    dcb.fBinary = TRUE;  // raw bytes: no parity, no flow control, no translation
    dcb.fParity = FALSE;
    dcb.fOutxCtsFlow = dcb.fOutxDsrFlow = FALSE;
    dcb.fOutX = dcb.fInX = FALSE;
    dcb.fNull = FALSE;
    dcb.ByteSize = 8;
    dcb.Parity = NOPARITY;
    dcb.StopBits = ONESTOPBIT;
    if (baud != 0) dcb.BaudRate = static_cast<DWORD>(baud);
    ok = SetCommState(port, &dcb) && SetCommTimeouts(port, &timeouts);
  }
  if (!ok) {
    CloseHandle(port);
    return nullptr;
  }
  result = VELTOUSB_OK;
  return std::make_unique<SerialTransport>(port);
}

}  // namespace velto::driver
