// The shared control connection of the process's front ends (see shared_control.h).
#include "api/src/shared_control.h"

#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <memory>
#include <stdexcept>
#include <string>

#include "api/src/run_progress.h"
#include "bus/adapter.h"
#include "control/control.h"
#include "driver/install.h"

namespace velto::api {
namespace {

// Lock order: `calls` before `members`. A member that ends takes only `members`, so it never
// waits for a call (it may end inside a progress callback, while a run holds `calls`); the last
// one cannot end during a call, as a call keeps its own member alive.
struct Connection {
  std::mutex calls;    // one control call at a time; an explicit close waits for the one in progress
  std::mutex members;  // joins and leaves in turn, so a closing last member is not overtaken by a join
  size_t count = 0;    // guarded by `members`
  // Exists while count > 0. Made and destroyed under `members`; a joined member uses it under
  // `calls`, which no destruction overlaps, as the last member is not in a call.
  std::unique_ptr<velto::control::CVeltoRWCtrl> control;
  // The process that made `control` while it exists, else 0; read without a lock. A child made by
  // fork inherits the instance, but not the threads or the exclusive link behind it, and its
  // locks may be held by a thread it lacks.
  std::atomic<pid_t> owner{0};
};

Connection& TheConnection() {
  // Lives for the process: a member may end in another static object's destructor or during an
  // interpreter's shutdown.
  static auto* connection = new Connection;
  return *connection;
}

// REQUIRES: `members` held.
void DropMember(Connection& c) {
  if (--c.count == 0) {
    c.control.reset();  // the control's destructor closes the board
    c.owner = 0;
  }
}

void RefuseInForkedChild() {
  if (!ConnectionInForkedChild()) return;
  throw std::runtime_error("the board was opened by process " + std::to_string(TheConnection().owner.load()) +
                           ", which this process was forked from: its connection cannot be used here "
                           "(use the board in that process, or in one started afresh)");
}

}  // namespace

bool ConnectionInForkedChild() {
  const pid_t owner = TheConnection().owner.load();
  return owner != 0 && owner != ::getpid();
}

void JoinConnection() {
  if (ConnectionInForkedChild()) return;  // of the parent's instance, whose calls are refused here
  Connection& c = TheConnection();
  std::lock_guard<std::mutex> members(c.members);
  if (c.count++ == 0) {
    velto::driver::InstallAsDefault();
    c.control = std::make_unique<velto::control::CVeltoRWCtrl>();
    c.owner = ::getpid();
  }
}

void LeaveConnection() {
  if (ConnectionInForkedChild()) return;  // the board is the parent's: left alone
  Connection& c = TheConnection();
  std::lock_guard<std::mutex> members(c.members);
  DropMember(c);
}

ConnectionCall BeginConnectionCall() {
  if (InProgressCallback()) {
    throw std::logic_error("veltorw: a control method called from a progress callback (its run holds the control)");
  }
  RefuseInForkedChild();
  Connection& c = TheConnection();
  std::unique_lock<std::mutex> calls(c.calls);
  std::lock_guard<std::mutex> members(c.members);
  return ConnectionCall(std::move(calls), c.control.get());
}

ConnectionMember::ConnectionMember() {
  JoinConnection();
  joined_ = true;
}

ConnectionMember::~ConnectionMember() {
  if (!joined_) return;
  if (ConnectionInForkedChild()) return;  // the board is the parent's: left alone
  Connection& c = TheConnection();
  std::lock_guard<std::mutex> members(c.members);
  joined_ = false;
  DropMember(c);
}

void ConnectionMember::Close() {
  if (ConnectionInForkedChild()) {
    joined_ = false;  // the board is the parent's: neither closed nor waited for
    return;
  }
  Connection& c = TheConnection();
  std::lock_guard<std::mutex> calls(c.calls);
  std::lock_guard<std::mutex> members(c.members);
  if (!joined_) return;
  joined_ = false;
  if (c.count > 1) (void)velto::bus::CloseDevice();  // as the control's destructor does: the result is not the caller's
  DropMember(c);
}

ConnectionCall ConnectionMember::BeginCall() {
  if (joined_) RefuseInForkedChild();
  Connection& c = TheConnection();
  std::unique_lock<std::mutex> calls(c.calls);
  return ConnectionCall(std::move(calls), joined_ ? c.control.get() : nullptr);
}

}  // namespace velto::api
