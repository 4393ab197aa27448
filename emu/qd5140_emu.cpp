// qd5140-emu: serves an emulated QD5140 board over TCP and/or a pseudo-terminal.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>

#include "emu/server.h"
#include "emu/state_file.h"
#include "emu/stop_signals.h"

namespace {

constexpr int kExitUsage = 2;
constexpr int kExitFailed = 1;
constexpr int kMaxPort = 65535;

constexpr char kUsage[] =
    "usage: qd5140-emu [--listen HOST:PORT] [--pty] [--state FILE] [--scale S] [--faults LIST]\n"
    "                  [--idle-timeout S] [--lock-wait S]\n"
    "  --listen HOST:PORT  serve over TCP (default 127.0.0.1:0 when no --pty; port 0 picks one,\n"
    "                      printed as 'listening on HOST:PORT'; an IPv6 host as [::1]:PORT)\n"
    "  --pty               serve over a pseudo-terminal (prints 'pty PATH'; open it as serial:PATH)\n"
    "  --state FILE        load the board from FILE if it exists; save it there after each host\n"
    "                      and on exit; FILE is locked (FILE.lock) while the server runs\n"
    "  --scale S           wall seconds per modelled second (default 1, 0 = instant)\n"
    "  --faults LIST       arm faults, e.g. 'drop@3;error:0x93@tag=5' (see docs/emulator.md)\n"
    "  --idle-timeout S    drop a TCP host that sends nothing for S seconds (default: never)\n"
    "  --lock-wait S       how long to wait for another process to let go of FILE (default 10)\n";

std::atomic<bool> g_stop{false};
void OnSignal(int) { g_stop.store(true); }

int Usage(const std::string& message) {
  std::fprintf(stderr, "qd5140-emu: %s\n", message.c_str());
  std::fputs(kUsage, stderr);
  return kExitUsage;
}

int Failed(const std::string& message) {
  std::fprintf(stderr, "qd5140-emu: %s\n", message.c_str());
  return kExitFailed;
}

// Seconds as a number of 0 or more (fractions allowed), in milliseconds.
std::optional<int> Seconds(const char* text) {
  char* end = nullptr;
  const double seconds = std::strtod(text, &end);
  if (end == text || *end != '\0' || !(seconds >= 0) || seconds > 1e6) return std::nullopt;
  return static_cast<int>(seconds * 1000);
}

struct Endpoint {
  std::string host;
  int port = 0;
};

// HOST:PORT or [IPV6]:PORT, the port a decimal number of at most 65535.
std::optional<Endpoint> ParseListen(const std::string& text, std::string& error) {
  const size_t colon = text.rfind(':');
  if (colon == std::string::npos) {
    error = "--listen needs HOST:PORT";
    return std::nullopt;
  }
  Endpoint endpoint;
  endpoint.host = text.substr(0, colon);
  if (endpoint.host.size() >= 2 && endpoint.host.front() == '[' && endpoint.host.back() == ']') {
    endpoint.host = endpoint.host.substr(1, endpoint.host.size() - 2);
  }
  const std::string port = text.substr(colon + 1);
  const bool digits = !port.empty() && port.size() <= 5 && port.find_first_not_of("0123456789") == std::string::npos;
  if (endpoint.host.empty() || !digits || std::atoi(port.c_str()) > kMaxPort) {
    error = "--listen " + text + ": needs HOST:PORT with a port from 0 to 65535";
    return std::nullopt;
  }
  endpoint.port = std::atoi(port.c_str());
  return endpoint;
}

std::string Shown(const std::string& host) { return host.find(':') != std::string::npos ? "[" + host + "]" : host; }

struct Options {
  std::string listen;
  std::string state;
  std::string faults;
  bool pty = false;
  double scale = 1.0;
  int idle_timeout_ms = 0;
  int lock_wait_ms = velto::emu::kStateLockWaitMs;
};

// 0 when the arguments are good; otherwise the exit code (after printing why).
int ParseArguments(int argc, char** argv, Options& o, bool& help) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      help = true;
      return 0;
    }
    if (arg == "--pty") {
      o.pty = true;
      continue;
    }
    if (arg != "--listen" && arg != "--state" && arg != "--scale" && arg != "--faults" && arg != "--idle-timeout" &&
        arg != "--lock-wait") {
      return Usage("unknown argument " + arg);
    }
    if (i + 1 >= argc) return Usage(arg + " needs a value");
    const char* v = argv[++i];
    if (arg == "--listen") o.listen = v;
    if (arg == "--state") o.state = v;
    if (arg == "--faults") o.faults = v;
    if (arg == "--scale") {
      char* end = nullptr;
      o.scale = std::strtod(v, &end);
      if (end == v || *end != '\0' || !(o.scale >= 0)) return Usage("--scale needs a number of 0 or more");
    }
    if (arg == "--idle-timeout" || arg == "--lock-wait") {
      const std::optional<int> ms = Seconds(v);
      if (!ms) return Usage(arg + " needs a number of seconds");
      (arg == "--idle-timeout" ? o.idle_timeout_ms : o.lock_wait_ms) = *ms;
    }
  }
  if (o.listen.empty() && !o.pty) o.listen = "127.0.0.1:0";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  bool help = false;
  if (int rc = ParseArguments(argc, argv, o, help); rc != 0) return rc;
  if (help) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  std::string error;
  std::optional<Endpoint> endpoint;
  if (!o.listen.empty() && !(endpoint = ParseListen(o.listen, error))) return Usage(error);

  velto::emu::Board board;
  velto::emu::StateFile state;
  if (!o.state.empty()) {
    const velto::emu::StateOpen opened = state.Open(o.state, o.lock_wait_ms, board, &error);
    if (opened != velto::emu::StateOpen::kOpened) return Failed(error);
  }
  if (!board.faults().Arm(o.faults, &error)) return Usage("--faults: " + error);

  // Saved after every host, so a server that is killed keeps what the hosts before were told.
  bool saved = true;
  auto save = [&] {
    if (!state.is_open()) return;
    std::string why;
    std::lock_guard<std::mutex> lock(board.mutex());
    saved = state.Save(board, &why);
    if (!saved) std::fprintf(stderr, "qd5140-emu: %s\n", why.c_str());
  };
  // Before the server and its port's worker thread exist, which inherit the blocked signals.
  velto::emu::StopSignals stop_signals;
  velto::emu::PortOptions options;
  options.scale = o.scale;
  velto::emu::ServerOptions server_options;
  server_options.idle_timeout_ms = o.idle_timeout_ms;
  server_options.on_host_gone = save;
  server_options.stop_fd = stop_signals.fd();
  velto::emu::Server server(board, options, server_options);
  // Before the port is printed: a SIGTERM that comes as soon as a caller knows the port still
  // saves. The handler serves only when the stop signals could not be had as a descriptor.
  std::signal(SIGINT, OnSignal);
  std::signal(SIGTERM, OnSignal);
  std::signal(SIGPIPE, SIG_IGN);
  if (endpoint) {
    if (!server.ListenTcp(endpoint->host, endpoint->port, &error)) return Failed(error);
    if (!server.tcp_loopback()) {
      std::fprintf(stderr,
                   "qd5140-emu: warning: listening on %s, beyond this machine; the server has no "
                   "authentication and any peer that reaches it can drive the board\n",
                   Shown(endpoint->host).c_str());
    }
    std::printf("listening on %s:%d\n", Shown(endpoint->host).c_str(), server.tcp_port());
  }
  if (o.pty) {
    if (!server.OpenPty(&error)) return Failed(error);
    std::printf("pty %s\n", server.pty_path().c_str());
  }
  std::fflush(stdout);
  server.Run(g_stop);
  save();
  return saved ? 0 : kExitFailed;
}
