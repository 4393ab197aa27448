// The process's one control connection, shared by every front end's control object (a C++
// veltorw::Control, a Python veltorw.Control): the control instance exists while at least one
// member does (the last to leave destroys it, which closes the board, as destroying a COM instance
// does), and calls are taken one at a time across the process (the apartment model of the COM
// control). In a process forked from the one that made the instance, the instance is the parent's:
// joins, leaves and closes there leave it alone, and a member's call is refused.
#pragma once

#include <sys/types.h>

#include <mutex>

namespace velto::control {
class CVeltoRWCtrl;
}

namespace velto::api {

// The right to make one call, held for its whole length. `control` is null once the caller has
// left the connection.
class ConnectionCall {
 public:
  ConnectionCall(std::unique_lock<std::mutex> lock, velto::control::CVeltoRWCtrl* control)
      : lock_(std::move(lock)), control_(control) {}
  velto::control::CVeltoRWCtrl* control() const { return control_; }

 private:
  std::unique_lock<std::mutex> lock_;
  velto::control::CVeltoRWCtrl* control_;
};

// A Control's membership: the first member makes the instance (and hands the link layer the
// driver library), the last one destroys it. A member that leaves while others remain leaves the
// board open for them. Leaving takes no call's lock, so it may happen inside a progress callback.
void JoinConnection();
void LeaveConnection();

// One member of the connection with its own state: joined from construction until it leaves
// (Close, or its end). Every function may wait for a lock; a front end with a global interpreter
// lock releases it around them.
class ConnectionMember {
 public:
  ConnectionMember();   // joins
  ~ConnectionMember();  // leaves, if Close has not
  ConnectionMember(const ConnectionMember&) = delete;
  ConnectionMember& operator=(const ConnectionMember&) = delete;

  // Leaves and closes the board for every member, whether or not others remain (as CloseDevice
  // does; the others may open one again). Waits for a call in progress. Later calls do nothing.
  void Close();

  // The right to call; its control is null once this member has left. In a forked child:
  // std::runtime_error, as the parent's connection cannot serve this process.
  ConnectionCall BeginCall();

 private:
  // Set at construction; cleared under both locks of the connection (BeginCall reads it under
  // one), or at the end, when no other thread holds the object.
  bool joined_ = false;
};

// Waits for the call in progress, if any. A call from a progress callback (whose run holds the
// right) is a fault of the caller's program: std::logic_error. In a forked child:
// std::runtime_error. REQUIRES: a member exists (the control is then never null).
ConnectionCall BeginConnectionCall();

// True in a process forked from the one that made the instance (while it exists).
bool ConnectionInForkedChild();

}  // namespace velto::api
