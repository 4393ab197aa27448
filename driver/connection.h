// The library's one adapter connection: open/close, puts, reassembled gets under the time-out.
//
// Threads: Put and FlushTransmit take tx_mutex_; Get, SetTimeout and FlushReceive belong to the
// reading side (rx_mutex_, atomic time-out); Open/Close take open_mutex_ and swap the transport,
// which the other calls hold by shared_ptr for their duration.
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
  std::shared_ptr<Transport> Current();

 private:
  std::mutex open_mutex_;
  std::shared_ptr<Transport> transport_;  // guarded by open_mutex_
  std::string open_name_;                 // guarded by open_mutex_
  std::mutex tx_mutex_;
  std::mutex rx_mutex_;
  Framer framer_;                         // guarded by rx_mutex_
  std::atomic<int> timeout_ms_{1};
};

}  // namespace velto::driver
