// What the server's rules (server.cpp) need of the system, and nothing more: a listening TCP
// socket, non-blocking reads and writes on a host's connection, one wait over all of them with a
// wake-up from other threads, and on POSIX a pseudo-terminal and a USB gadget node. One form per platform:
// server_io_posix.cpp (poll, eventfd, signalfd, inotify on the pty, the USB gadget node) and
// server_io_win.cpp (Winsock select, a loopback UDP socket as the wake-up; no pty, no gadget).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace velto::emu {

// A host's connection as the rules hold it: a descriptor, or a Winsock socket (socket handles
// fit 32 bits on 64-bit Windows too, as they are kept for 32-bit processes).
inline constexpr int kNoHandle = -1;

// How a read or a write on a host's connection went.
enum class IoStatus {
  kMoved,       // `bytes` bytes were read or written
  kWouldBlock,  // nothing now; the connection is fine
  kEnd,         // read: the host shut its sending side (a TCP end of stream)
  kFailed,      // the host has gone (a reset, a hard error)
};
struct IoResult {
  IoStatus status = IoStatus::kWouldBlock;
  size_t bytes = 0;
};

// One host's part of a wait: its handle and what it wants watched.
struct HostWatch {
  int handle = kNoHandle;
  bool tcp = false;
  bool read = false;
  bool write = false;
};

inline constexpr int kWatchedHosts = 3;  // the TCP host, the pty host and the USB gadget's host

struct WaitFor {
  HostWatch hosts[kWatchedHosts];
  bool accept = false;  // look at the listening socket for a newcomer
  int timeout_ms = 0;
};

struct WaitResult {
  bool host_readable[kWatchedHosts] = {};  // readable, or hung up or failed (a read tells which)
  bool accept = false;                     // a newcomer waits in the backlog
  bool stop = false;                       // the stop descriptor became readable
};

class ServerIo {
 public:
  // `stop_fd`: readable when the server must stop, or -1. `log`: where the back end says what it
  // saw (a second host on the pty).
  ServerIo(int stop_fd, std::function<void(const std::string&)> log);
  ~ServerIo();
  ServerIo(const ServerIo&) = delete;
  ServerIo& operator=(const ServerIo&) = delete;

  // Makes a running Wait return; callable from any thread. Empty when there is no wake-up.
  std::function<void()> Waker();

  // Listens on host:port; the port it got and whether it reaches this machine only are written
  // back. False with the system's reason.
  bool Listen(const std::string& host, int port, int& bound_port, bool& loopback, std::string* error);
  // Opens a pseudo-terminal in raw mode whose slave a host opens; its master is the pty host's
  // handle. False with a reason (always on Windows).
  bool OpenPty(int& master, std::string& slave_path, std::string* error);
  // Opens a HID gadget node, locked so that one server serves it; its descriptor is the USB host's
  // handle. False with a reason (always on Windows).
  bool OpenUsbGadget(const std::string& path, int& node, std::string* error);

  // Waits up to what.timeout_ms for any of what is asked; drains the wake-up and handles the
  // pty's opens itself.
  WaitResult Wait(const WaitFor& what);

  // Takes the next newcomer in (non-blocking, TCP_NODELAY); kNoHandle when none is there.
  int Accept();
  // Tells a newcomer the board is in use and closes it.
  void Refuse(int handle);
  IoResult Read(int handle, bool tcp, uint8_t* buffer, size_t max);
  IoResult Write(int handle, bool tcp, const uint8_t* bytes, size_t count);
  // The host has closed or half-closed its end, even while bytes it sent wait unread. Only where
  // the system shows that (SeesEndBehindUnread); elsewhere false.
  bool PeerLeaving(int handle);
  bool SeesEndBehindUnread() const;
  void Close(int handle);
  // Drops answers that wait unread on the host's side of the pty.
  void DiscardPtyUnread();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace velto::emu
