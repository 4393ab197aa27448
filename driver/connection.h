// The library's one adapter connection: open/close, puts, reassembled gets under the time-out.
//
// Threads: Put and FlushTransmit take tx_mutex_; Get, SetTimeout and FlushReceive belong to the
// reading side (rx_mutex_, atomic time-out); Open/Close take open_mutex_ and swap the transport.
// Every call that uses the transport (Put, Get and the two flushes) reaches it through `live_`
// under its own side's mutex: Close clears it first and then takes both mutexes before it ends
// the transport, so such a call either sees it cleared or finishes before the transport goes. The two sides keep to cache lines of their own,
// so a put and a get on two threads do not evict each other's state.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "driver/framer.h"
#include "driver/transport.h"

namespace velto::driver {

class Connection {
 public:
  static Connection& Instance();

  int Open(const char* name);
  int Close();
  int Put(int count, const uint8_t* bytes);
  int Get(int count, uint8_t* buffer);
  void SetTimeout(int ms) { timeout_ms_.store(ms < 0 ? 1 : ms); }
  void FlushTransmit();
  void FlushReceive();
  std::string OpenName();
  // Why the last Open that failed could not open its board ("cannot connect: Connection
  // refused"); "" when it gave no reason beyond its code, or after an Open that succeeded.
  std::string LastOpenFailure();
  // Why the last Close could not close the board cleanly ("board.json: cannot write: File too
  // large"); "" after a Close that did.
  std::string LastCloseFailure();
  std::shared_ptr<Transport> Current();
  // The open board's last word on a refused or failed transfer (Transport::TakeBusMessage).
  std::string TakeBusMessage();

 private:
  static constexpr size_t kCacheLineBytes = 64;

  std::mutex open_mutex_;
  std::shared_ptr<Transport> transport_;  // guarded by open_mutex_
  std::string open_name_;                 // guarded by open_mutex_
  std::string open_failure_;              // guarded by open_mutex_
  std::string close_failure_;             // guarded by open_mutex_
  std::atomic<Transport*> live_{nullptr};  // transport_.get() while open; read under tx/rx_mutex_
  alignas(kCacheLineBytes) std::mutex tx_mutex_;
  alignas(kCacheLineBytes) std::mutex rx_mutex_;
  Framer framer_;                         // guarded by rx_mutex_
  std::atomic<int> timeout_ms_{1};
};

}  // namespace velto::driver
