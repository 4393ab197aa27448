// Loopback TCP ends for tests that play a server or a host by hand.
#pragma once

namespace velto::testing {

// A listening IPv4 loopback socket on a free port, written to `port`; -1 on failure.
int ListenLoopback(int& port);
// A blocking loopback TCP connection (IPv4) with TCP_NODELAY; -1 on failure.
int ConnectLoopback(int port);

}  // namespace velto::testing
