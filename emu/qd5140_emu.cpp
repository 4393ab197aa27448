// qd5140-emu: serves an emulated QD5140 board over TCP and/or a pseudo-terminal.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "emu/board_state.h"
#include "emu/server.h"

namespace {

constexpr char kUsage[] =
    "usage: qd5140-emu [--listen HOST:PORT] [--pty] [--state FILE] [--scale S] [--faults LIST]\n"
    "  --listen HOST:PORT  serve over TCP (default 127.0.0.1:0 when no --pty; port 0 picks one,\n"
    "                      printed as 'listening on HOST:PORT')\n"
    "  --pty               serve over a pseudo-terminal (prints 'pty PATH'; open it as serial:PATH)\n"
    "  --state FILE        load the board from FILE if it exists; save it there on exit\n"
    "  --scale S           wall seconds per modelled second (default 1, 0 = instant)\n"
    "  --faults LIST       arm faults, e.g. 'drop@3;error:0x93@tag=5' (see docs/emulator.md)\n";

std::atomic<bool> g_stop{false};
void OnSignal(int) { g_stop.store(true); }

int Usage(const char* message) {
  if (message) std::fprintf(stderr, "qd5140-emu: %s\n", message);
  std::fputs(kUsage, stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string listen;
  std::string state;
  std::string faults;
  bool pty = false;
  double scale = 1.0;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    auto value = [&](const char* option) -> const char* {
      if (i + 1 >= argc) return nullptr;
      (void)option;
      return argv[++i];
    };
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (arg == "--pty") {
      pty = true;
    } else if (arg == "--listen" || arg == "--state" || arg == "--scale" || arg == "--faults") {
      const char* v = value(arg.c_str());
      if (!v) return Usage((arg + " needs a value").c_str());
      if (arg == "--listen") listen = v;
      if (arg == "--state") state = v;
      if (arg == "--faults") faults = v;
      if (arg == "--scale") {
        char* end = nullptr;
        scale = std::strtod(v, &end);
        if (*end != '\0' || !(scale >= 0)) return Usage("--scale needs a number of 0 or more");
      }
    } else {
      return Usage(("unknown argument " + arg).c_str());
    }
  }
  if (listen.empty() && !pty) listen = "127.0.0.1:0";

  velto::emu::Board board;
  std::string error;
  if (!state.empty() && std::ifstream(state).good() && !velto::emu::LoadBoardState(board, state, &error)) {
    std::fprintf(stderr, "qd5140-emu: %s: %s\n", state.c_str(), error.c_str());
    return 1;
  }
  if (!board.faults().Arm(faults, &error)) return Usage(("--faults: " + error).c_str());

  velto::emu::PortOptions options;
  options.scale = scale;
  velto::emu::Server server(board, options);
  if (!listen.empty()) {
    size_t colon = listen.rfind(':');
    if (colon == std::string::npos) return Usage("--listen needs HOST:PORT");
    std::string host = listen.substr(0, colon);
    int port = std::atoi(listen.c_str() + colon + 1);
    if (!server.ListenTcp(host, port, &error)) {
      std::fprintf(stderr, "qd5140-emu: %s\n", error.c_str());
      return 1;
    }
    std::printf("listening on %s:%d\n", host.c_str(), server.tcp_port());
  }
  if (pty) {
    if (!server.OpenPty(&error)) {
      std::fprintf(stderr, "qd5140-emu: %s\n", error.c_str());
      return 1;
    }
    std::printf("pty %s\n", server.pty_path().c_str());
  }
  std::fflush(stdout);
  std::signal(SIGINT, OnSignal);
  std::signal(SIGTERM, OnSignal);
  std::signal(SIGPIPE, SIG_IGN);
  server.Run(g_stop);
  if (!state.empty() && !velto::emu::SaveBoardState(board, state, &error)) {
    std::fprintf(stderr, "qd5140-emu: %s\n", error.c_str());
    return 1;
  }
  return 0;
}
