// The process's one control connection, shared by every veltorw::Control: the control instance
// exists while at least one Control does (the last to end destroys it, which closes the board),
// and calls are taken one at a time across the process (the apartment model of the COM control).
#pragma once

#include <mutex>

namespace velto::control {
class CVeltoRWCtrl;
}

namespace velto::api {

// A Control's membership: the first member makes the instance (and hands the link layer the
// driver library), the last one destroys it.
void JoinConnection();
void LeaveConnection();

// The right to make one call, held for its whole length. REQUIRES: a member exists.
class ConnectionCall {
 public:
  ConnectionCall(std::unique_lock<std::mutex> lock, velto::control::CVeltoRWCtrl& control)
      : lock_(std::move(lock)), control_(&control) {}
  velto::control::CVeltoRWCtrl& control() const { return *control_; }

 private:
  std::unique_lock<std::mutex> lock_;
  velto::control::CVeltoRWCtrl* control_;
};

// Waits for the call in progress, if any. A call from a progress callback (whose run holds the
// right) is a fault of the caller's program: std::logic_error.
ConnectionCall BeginConnectionCall();

}  // namespace velto::api
